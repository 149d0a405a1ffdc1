// The main menu's mixer fields: the volume and the three sources, each shown
// as the mixer is set to it.
#pragma once

struct Program;

// applyMixerSettings, then the main menu's volume field.
void showVolume(Program& p);
// applyMixerSettings, then the main menu's three source labels.
void showSource(Program& p);
