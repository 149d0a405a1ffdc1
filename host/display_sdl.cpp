#include "host/display_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "host/keys.h"
#include "pc/vga.h"

namespace host {

struct SdlDisplay::Sdl {
  SDL_Window* window = nullptr;
  // The GPU path: a streaming texture drawn by the renderer.
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::array<uint32_t, 640 * 480> argb{};
  std::array<uint8_t, 640 * 480> shown{};  // the palette indices in the texture
  // The software path: the window's surface, and the picture scaled into it.
  SDL_Surface* surface = nullptr;
  WindowPicture picture;
  std::vector<SDL_Rect> rects;  // the changed ones of a picture, for SDL
  WindowKeys keys;              // the window's key presses and text, paired
  uint32_t wakeEvent = 0;
  // Torn down in reverse order of creation, since the texture belongs to the renderer and the
  // renderer to the window. The null checks let open give up halfway and leave the cleanup to this
  // destructor.
  ~Sdl() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

// A non-empty SDL_VIDEODRIVER decides alone, whatever the display variables say; "dummy" and
// "offscreen" are drivers that show no window. An empty variable counts as unset.
bool displayAvailable() {
  if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver && *driver) {
    const std::string name = driver;
    return name != "dummy" && name != "offscreen";
  }
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

bool softwareRenderer(uint32_t flags, const char* glRenderer) {
  if (flags & SDL_RENDERER_SOFTWARE) return true;
  if (!glRenderer) return false;
  const std::string_view name(glRenderer);
  return name.find("llvmpipe") != name.npos || name.find("softpipe") != name.npos;
}

namespace {

// The renderer's OpenGL GL_RENDERER, null when it is no OpenGL renderer. Its
// context is current on this thread once the renderer exists.
const char* glRendererName(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 ||
      !std::string_view(info.name).starts_with("opengl"))
    return nullptr;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned kGlRenderer = 0x1F01;
  return getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
}

bool drawsInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  return softwareRenderer(info.flags, glRendererName(renderer));
}

}  // namespace

std::unique_ptr<SdlDisplay> SdlDisplay::open(std::optional<int> scale, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display for a window: ") + SDL_GetError();
    return nullptr;
  }
  auto sdl = std::make_unique<Sdl>();
  int s = scale.value_or(1);
  if (!scale) {
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) == 0)
      s = std::clamp(std::min(bounds.w / 640, bounds.h / 480), 1, 16);
  }
  sdl->window = SDL_CreateWindow("Echovane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 640 * s, 480 * s, SDL_WINDOW_RESIZABLE);
  if (!sdl->window) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(sdl->window, 320, 240);
  sdl->renderer = SDL_CreateRenderer(sdl->window, -1, 0);
  if (!sdl->renderer) {
    error = std::string("cannot draw into the window: ") + SDL_GetError();
    return nullptr;
  }
  // A renderer on the processor would scale and draw the whole window for
  // every picture: the window's own surface takes the changed rectangles
  // alone, scaled here (SDL is told not to put that surface on OpenGL again).
  if (drawsInSoftware(sdl->renderer)) {
    SDL_DestroyRenderer(sdl->renderer);
    sdl->renderer = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl->surface = SDL_GetWindowSurface(sdl->window);
    if (!sdl->surface || sdl->surface->format->BytesPerPixel != 4) {
      sdl->surface = nullptr;
      sdl->renderer = SDL_CreateRenderer(sdl->window, -1, 0);
      if (!sdl->renderer) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        return nullptr;
      }
    }
  }
  if (sdl->renderer) {
    sdl->texture = SDL_CreateTexture(sdl->renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, 640, 480);
    if (!sdl->texture) {
      error = std::string("cannot draw into the window: ") + SDL_GetError();
      return nullptr;
    }
  }
  sdl->wakeEvent = SDL_RegisterEvents(1);
  // The pointer is the program's own, drawn into the picture.
  SDL_ShowCursor(SDL_DISABLE);
  // Printable characters come as the text of the person's layout.
  SDL_StartTextInput();
  auto display = std::unique_ptr<SdlDisplay>(new SdlDisplay(std::move(sdl)));
  display->resized();
  return display;
}

SdlDisplay::SdlDisplay(std::unique_ptr<Sdl> sdl) : sdl_(std::move(sdl)) {}
SdlDisplay::~SdlDisplay() = default;

bool SdlDisplay::drawsOnSurface() const {
  return sdl_->renderer == nullptr;
}

void SdlDisplay::present(const pc::Frame& frame) {
  if (drawsOnSurface()) {
    frameHeight_ = frame.height;
    hasPicture_ = true;
    // A surface lost to a resize that failed is asked for again.
    if (!sdl_->surface) resized();
    SDL_Surface* surface = sdl_->surface;
    if (!surface) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const std::vector<PixelRect>& rects = sdl_->picture.draw(frame);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    sdl_->rects.clear();
    for (const PixelRect& r : rects) sdl_->rects.push_back({r.x, r.y, r.w, r.h});
    if (!rects.empty())
      SDL_UpdateWindowSurfaceRects(sdl_->window, sdl_->rects.data(),
                                   static_cast<int>(sdl_->rects.size()));
    return;
  }
  const auto& colours = pc::Vga::defaultColours();
  const size_t width = frame.width;
  const uint8_t* in = frame.pixels.data();
  uint8_t* shown = sdl_->shown.data();
  // Only the lines from the first changed one to the last are converted and
  // uploaded: the oscilloscope's moving trace is a band of the picture.
  int first = 0, last = frame.height;
  if (hasPicture_ && frame.height == frameHeight_) {
    auto same = [&](int y) { return std::memcmp(in + y * width, shown + y * width, width) == 0; };
    while (first < last && same(first)) ++first;
    while (last > first && same(last - 1)) --last;
  }
  const size_t begin = size_t(first) * width, end = size_t(last) * width;
  for (size_t i = begin; i < end; ++i) sdl_->argb[i] = 0xFF000000u | colours[in[i] & 0x0F];
  std::memcpy(shown + begin, in + begin, end - begin);
  frameHeight_ = frame.height;
  hasPicture_ = true;
  if (last > first) {
    const SDL_Rect lines{0, first, frame.width, last - first};
    SDL_UpdateTexture(sdl_->texture, &lines, &sdl_->argb[begin], frame.width * 4);
  }
  draw();
}

// Returns 0 when the rate is not known, which is also what SDL itself reports for an unspecified
// rate.
int SdlDisplay::refreshRate() const {
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(sdl_->window, &mode) != 0) return 0;
  return mode.refresh_rate;
}

PixelRect SdlDisplay::placed() const {
  if (drawsOnSurface()) return sdl_->picture.placed();
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(sdl_->renderer, &w, &h);
  return fitPicture(w, h);
}

void SdlDisplay::draw() {
  if (drawsOnSurface()) {
    if (sdl_->surface) SDL_UpdateWindowSurface(sdl_->window);
    return;
  }
  SDL_SetRenderDrawColor(sdl_->renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl_->renderer);
  if (hasPicture_) {
    const SDL_Rect source{0, 0, 640, frameHeight_};
    const PixelRect p = placed();
    const SDL_Rect target{p.x, p.y, p.w, p.h};
    SDL_RenderCopy(sdl_->renderer, sdl_->texture, &source, &target);
  }
  SDL_RenderPresent(sdl_->renderer);
}

void SdlDisplay::resized() {
  if (sdl_->renderer) {
    draw();
    return;
  }
  // A new size is a new surface: the picture is drawn into it whole.
  sdl_->surface = SDL_GetWindowSurface(sdl_->window);
  if (!sdl_->surface) return;
  SDL_Surface* surface = sdl_->surface;
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint32_t rgb = pc::Vga::defaultColours()[i];
    colours[i] = SDL_MapRGB(surface->format, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
  }
  sdl_->picture.setTarget(static_cast<uint32_t*>(surface->pixels), surface->pitch / 4, surface->w,
                          surface->h, colours);
  if (hasPicture_) {
    present(sdl_->picture.last());
  } else {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(sdl_->window);
  }
}

bool SdlDisplay::fullscreen() const {
  // The desktop flag includes the bit of ordinary full screen, so either mode counts.
  return (SDL_GetWindowFlags(sdl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlDisplay::toggleFullscreen() {
  if (fullscreen()) {
    SDL_SetWindowFullscreen(sdl_->window, 0);
    // SDL brings the window back at its earlier size; a maximised one is
    // maximised again.
    if (maximisedBeforeFullscreen_) SDL_MaximizeWindow(sdl_->window);
  } else {
    maximisedBeforeFullscreen_ = (SDL_GetWindowFlags(sdl_->window) & SDL_WINDOW_MAXIMIZED) != 0;
    SDL_SetWindowFullscreen(sdl_->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  resized();
}

void SdlDisplay::pointerAt(int x, int y, uint16_t& px, uint16_t& py) const {
  // Event positions come in window units, which a high-density screen
  // makes fewer than its pixels; the bars clamp to the picture's edge.
  int windowW = 0, windowH = 0, pixelsW = 0, pixelsH = 0;
  SDL_GetWindowSize(sdl_->window, &windowW, &windowH);
  if (drawsOnSurface()) {
    pixelsW = sdl_->surface ? sdl_->surface->w : windowW;
    pixelsH = sdl_->surface ? sdl_->surface->h : windowH;
  } else {
    SDL_GetRendererOutputSize(sdl_->renderer, &pixelsW, &pixelsH);
  }
  if (windowW > 0 && windowH > 0) {
    x = x * pixelsW / windowW;
    y = y * pixelsH / windowH;
  }
  const PixelRect p = placed();
  if (p.w <= 0 || p.h <= 0) return;
  px = static_cast<uint16_t>(std::clamp((x - p.x) * 640 / p.w, 0, 639));
  py = static_cast<uint16_t>(std::clamp((y - p.y) * frameHeight_ / p.h, 0, frameHeight_ - 1));
}

// The pointer must be to an SDL_KeyboardEvent. A press for which keyDown gives no code sends
// nothing here; text arrives separately through SDL_TEXTINPUT.
void SdlDisplay::onKey(const void* e) {
  const SDL_Keysym& key = static_cast<const SDL_KeyboardEvent*>(e)->keysym;
  if (auto code = sdl_->keys.keyDown(key.scancode, key.sym, key.mod)) pressKey(*code);
}

void SdlDisplay::wake() {
  // One wake-up waiting in SDL's queue is enough, however many pictures come.
  if (wakePending_.exchange(true)) return;
  SDL_Event event{};
  event.type = sdl_->wakeEvent;
  SDL_PushEvent(&event);
}

void SdlDisplay::waitEvents(int timeoutMs, pc::HostInputQueue& input,
                            const std::function<void()>& close) {
  SDL_Event event;
  if (!SDL_WaitEventTimeout(&event, timeoutMs)) return;
  handle(&event, input, close);
  while (SDL_PollEvent(&event)) handle(&event, input, close);
  // A window that is mapped, moved or resized brings several such events at
  // once: the picture is drawn whole once for all of them.
  if (std::exchange(resizePending_, false)) {
    exposePending_ = false;
    resized();
  } else if (std::exchange(exposePending_, false)) {
    draw();
  }
}

void SdlDisplay::handle(const void* e, pc::HostInputQueue& input,
                        const std::function<void()>& close) {
  const SDL_Event& event = *static_cast<const SDL_Event*>(e);
  input_ = &input;
  uint16_t x = 0, y = 0;
  if (event.type == sdl_->wakeEvent) {
    wakePending_ = false;
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      close();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        resizePending_ = true;
      else if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
        exposePending_ = true;
      break;
    case SDL_KEYDOWN:
      // Alt+Enter is the window's own: full screen and back.
      if ((event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) &&
          (event.key.keysym.mod & KMOD_ALT)) {
        if (!event.key.repeat) toggleFullscreen();
        break;
      }
      onKey(&event.key);
      break;
    case SDL_TEXTINPUT:
      for (uint16_t code : sdl_->keys.textInput(event.text.text)) pressKey(code);
      break;
    case SDL_MOUSEMOTION:
      pointerAt(event.motion.x, event.motion.y, x, y);
      input.push({.kind = pc::HostInput::Kind::PointerMove, .x = x, .y = y});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) {
        pointerAt(event.button.x, event.button.y, x, y);
        input.push({.kind = pc::HostInput::Kind::PointerButton,
                    .x = x,
                    .y = y,
                    .down = event.type == SDL_MOUSEBUTTONDOWN});
      }
      break;
    default:
      break;
  }
}

}  // namespace host
