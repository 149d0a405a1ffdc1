// A program stuck in a wait that nothing ends, for the quit safety net's
// tests: it says "waiting" on standard error once the host is set up, then
// idles for ever and never looks at a quit request. With
// EV_STUCK_CLOSE_WINDOW set it first asks to quit as the window's close
// button does.
#include <cstdio>
#include <cstdlib>

#include "host/session.h"
#include "host/signals.h"

int main(int argc, char** argv) {
  return host::runEchovane(argc, argv, [](pc::Machine& machine) {
    std::fputs("waiting\n", stderr);
    std::fflush(stderr);
    if (std::getenv("EV_STUCK_CLOSE_WINDOW")) host::requestQuitByWindow();
    for (;;) machine.idle();
  });
}
