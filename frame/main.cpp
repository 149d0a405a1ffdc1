// The executable: the host session runs the program on the virtual PC, and
// the program's exit code becomes the process's exit status.
#include <memory>

#include "frame/program.h"
#include "host/session.h"

int main(int argc, char** argv) {
  return host::runEchovane(argc, argv, [](pc::Machine& machine) {
    // The program's records hold its buffers and images: they live on the
    // heap, not on the host's stack.
    auto program = std::make_unique<Program>(machine);
    runProgram(*program);
  });
}
