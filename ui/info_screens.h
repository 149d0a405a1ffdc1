// The help page and the performance screen, opened from the main menu.
#pragma once

struct Program;

// Returns after the user's key or click; the pointer stays hidden.
void showHelpScreen(Program& p);
// Runs the performance test, shows its table, and returns like the help.
void showPerformanceScreen(Program& p);
