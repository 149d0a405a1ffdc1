#include "frame/program.h"

#include "frame/startup.h"
#include "soundcard/sound_state.h"

void runProgram(Program& p) {
  // The buffers have the program's lifetime: placed once, before anything
  // can start a transfer into them.
  allocateSoundBuffers(p);
  runStartup(p);
}
