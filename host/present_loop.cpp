/*
 * Runs the machine on a second thread while the calling thread handles window events and shows
 * pictures from the mailbox. A posted picture or the machine's end wakes the window, and the pacer
 * decides whether a waiting picture may be taken yet.
 */
#include "host/present_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "host/present_pacer.h"

namespace host {

void presentWhileRunning(pc::Display& window, pc::HostInterfaces& interfaces, ShownPictures& shown,
                         const std::function<void()>& close, const std::function<void()>& machine) {
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  interfaces.frames.onPost([&window] { window.wake(); });
  std::thread machineThread([&] {
    try {
      machine();
    } catch (...) {
      failure = std::current_exception();
    }
    // Set before the wake, so that the woken loop sees it.
    done = true;
    window.wake();
  });
  auto frame = std::make_unique<pc::Frame>();
  PresentPacer pacer(window.refreshRate());
  while (!done) {
    // A picture waiting sets how long to wait for events; one that may not
    // be shown yet waits in the mailbox, where a newer one replaces it.
    int timeoutMs = 250;
    if (interfaces.frames.waiting()) {
      const auto now = PresentPacer::Clock::now();
      // Rounded up, so the loop does not wake just too early: at 60 Hz, 5 ms after a present,
      // about 7.5 ms remain and it waits 8.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(pacer.nextAllowed(now) - now);
      timeoutMs = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, timeoutMs));
    }
    window.waitEvents(timeoutMs, interfaces.input, close);
    const auto now = PresentPacer::Clock::now();
    if (now < pacer.nextAllowed(now)) continue;
    shown.taking();
    const bool taken = interfaces.frames.take(*frame);
    if (taken) {
      pacer.presented(now);
      window.present(*frame);
    }
    shown.taken(taken);
  }
  machineThread.join();
  interfaces.frames.onPost(nullptr);
  if (interfaces.frames.take(*frame)) window.present(*frame);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace host
