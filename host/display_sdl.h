// The window: an SDL2 window showing the VGA's picture scaled to fit with its
// 4:3 shape kept (a whole-number scale where the window allows it, black bars
// around it), resizable, Alt+Enter for full screen, with the host's keys,
// pointer and close button going into the machine. It lives on the process's
// main thread (SDL's video wants that); the machine runs on a thread of its
// own (host/session.cpp).
// A picture costs what changed in it: with a renderer that draws in software
// the changed rectangles alone, already scaled, are copied to the window's
// surface; with a GPU only the changed rows are uploaded to its texture.
// Without a window the machine runs headless: HostInterfaces::display stays
// null and nothing is rendered until a screenshot or the end asks for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/window_picture.h"
#include "pc/host_interfaces.h"

namespace host {

// Whether SDL's renderer draws on the processor: SDL says so (`flags` of its
// renderer), or it is OpenGL on Mesa's llvmpipe or softpipe (`glRenderer`,
// OpenGL's GL_RENDERER; null when the renderer is no OpenGL one).
bool softwareRenderer(uint32_t flags, const char* glRenderer);

class SdlDisplay : public pc::Display {
 public:
  // Opens the window, `scale` times 640x480 to start with; unset fits the
  // largest integer scale on the screen. Returns null with `error` set when
  // no display is available.
  static std::unique_ptr<SdlDisplay> open(std::optional<int> scale, std::string& error);
  ~SdlDisplay() override;

  void present(const pc::Frame& frame) override;
  void waitEvents(int timeoutMs, pc::HostInputQueue& input,
                  const std::function<void()>& close) override;
  void wake() override;
  bool live() const override { return true; }
  int refreshRate() const override;

  bool fullscreen() const;
  // Whether pictures go through the window's surface (the software path).
  bool drawsOnSurface() const;

 private:
  struct Sdl;
  explicit SdlDisplay(std::unique_ptr<Sdl> sdl);
  void handle(const void* event, pc::HostInputQueue& input, const std::function<void()>& close);
  void onKey(const void* event);
  void pressKey(uint16_t code) { input_->push({.kind = pc::HostInput::Kind::Key, .key = code}); }
  // A pointer position in the window as a pixel of the picture.
  void pointerAt(int x, int y, uint16_t& px, uint16_t& py) const;
  // Where the picture lies in the window's pixels.
  PixelRect placed() const;
  void draw();
  void resized();
  void toggleFullscreen();
  std::unique_ptr<Sdl> sdl_;
  pc::HostInputQueue* input_ = nullptr;  // during waitEvents
  int frameHeight_ = 480;
  bool hasPicture_ = false;
  bool maximisedBeforeFullscreen_ = false;
  bool resizePending_ = false, exposePending_ = false;  // within one batch of events
  std::atomic<bool> wakePending_{false};
};

// Whether the environment offers a display a window could open on.
bool displayAvailable();

}  // namespace host
