// Every way out of the program. Each entry undoes what the program changed
// in the machine, in a fixed order, and ends in terminate(code).
#pragma once

#include <cstdint>
#include <string_view>

#include "library/pattern_number.h"

struct Program;

// Why the program ends, as the machine's event port is told just before the
// exit: one reason for each way out.
enum class ExitReason : uint8_t {
  AutoExit,        // the first coincidence with auto-exit on
  User,            // the main menu's exit command
  Quit,            // a quit request (window, signal, the input's end)
  FileError,       // a failed or short file operation
  Usage,           // a refused command line
  NoCard,          // no card answers at the probed ports
  OldDsp,          // a DSP older than 4.xx
  IrqNotSet,       // the card reports no usable interrupt line
  DmaNotSet,       // the card reports no usable DMA channels
  MissingPattern,  // a /p pattern does not load, or /i finds none selected
  Refused,         // a quit or the menu's exit after a run that refused a pattern
};
// The reason's name in the event record ("auto-exit", "user", ...).
const char* exitReasonName(ExitReason reason);
// `option`: the refused option of a usage exit; `pattern`: the missing one
// /p named.
void reportExit(Program& p, ExitReason reason, std::string_view option = {},
                PatternNumber pattern = 0);

// Before the vector and the mixer are saved: releases the mouse event
// handler, discards waiting keys, terminates.
[[noreturn]] void exitEarly(Program& p, uint8_t code);
// From then on: restores the mixer and the card's vector, then exitEarly.
[[noreturn]] void exitRestoring(Program& p, uint8_t code);
// A failed or short file operation: stops the card and the precise timer,
// shows the file error in text mode, waits for a key, then exitRestoring(0).
[[noreturn]] void exitAfterFileError(Program& p);
// The main menu's exit command (and its answer to a quit request).
[[noreturn]] void userExit(Program& p);
// The first coincidence with auto-exit on: the exit code is the pattern's
// number, and the mixer keeps the run's settings.
[[noreturn]] void autoExit(Program& p, uint8_t pattern);
