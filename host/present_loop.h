// A run with a window: the machine runs on a thread of its own, and the
// calling thread shows what the VGA hands over, paced by PresentPacer, and
// passes the window's events on. A present that waits for the screen never
// holds up the program.
#pragma once

#include <functional>

#include "host/present_pacer.h"
#include "pc/host_interfaces.h"

namespace host {

// Runs `machine` on its own thread and presents until it has returned; the
// last picture it left is shown once more. What `machine` threw is thrown
// here, after the thread has been joined. `close` is the window's close
// button, called on this thread; `shown` counts the pictures presented.
void presentWhileRunning(pc::Display& window, pc::HostInterfaces& interfaces, ShownPictures& shown,
                         const std::function<void()>& close, const std::function<void()>& machine);

}  // namespace host
