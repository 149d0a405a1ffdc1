// The program's state: plain records with the program's lifetime, owned by
// one object built in main and passed by reference. No hidden globals, so a
// test can build a machine and a program of its own.
#pragma once

#include "engine/engine_state.h"
#include "frame/settings.h"
#include "library/library_state.h"
#include "pc/machine.h"
#include "soundcard/sound_state.h"
#include "ui/ui_state.h"

struct Program {
  explicit Program(pc::Machine& machine) : pc(machine) {}

  pc::Machine& pc;
  Settings settings;     // the user's choices for this run of the program
  HardwareConfig hw;     // what the card detection found, and what the exits restore
  SoundState sound;      // capture buffers, the sample ring, the card's flags
  EngineState engine;    // slope bits, window and images, scores, performance table
  LibraryState library;  // the 255 slots, the listing's times
  UiState ui;            // the event word, prompts, the menu's tables
};

// Entered once, as DOS starts the program; ends only through terminate().
[[noreturn]] void runProgram(Program& program);
