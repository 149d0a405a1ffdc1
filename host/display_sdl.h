// The window: an SDL2 window showing the VGA's picture at an integer scale,
// with the host's keys, pointer and close button going into the machine.
// Without a window the machine runs headless: HostInterfaces::display stays
// null and nothing is rendered until a screenshot or the end asks for it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pc/host_interfaces.h"
#include "pc/machine.h"

namespace host {

class SdlDisplay : public pc::Display {
 public:
  // Opens the window; `scale` unset fits the largest integer scale on the
  // screen. Returns null with `error` set when no display is available.
  static std::unique_ptr<SdlDisplay> open(std::optional<int> scale, std::string& error);
  ~SdlDisplay() override;

  // Where keys, pointer and close go; set once the machine exists.
  void attach(pc::Machine* machine) { machine_ = machine; }

  void present(const pc::Frame& frame) override;
  void pollEvents() override;
  bool live() const override { return true; }

 private:
  struct Sdl;
  explicit SdlDisplay(std::unique_ptr<Sdl> sdl);
  void onKey(const void* event);
  std::unique_ptr<Sdl> sdl_;
  pc::Machine* machine_ = nullptr;
  int frameHeight_ = 480;
};

// Whether the environment offers a display a window could open on.
bool displayAvailable();

}  // namespace host
