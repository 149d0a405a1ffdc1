#include "host/display_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "host/keys.h"
#include "host/signals.h"
#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"
#include "pc/vga.h"

namespace host {

struct SdlDisplay::Sdl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::array<uint32_t, 640 * 480> argb{};
  ~Sdl() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

bool displayAvailable() {
  if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver && *driver) {
    const std::string name = driver;
    return name != "dummy" && name != "offscreen";
  }
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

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
  sdl->window = SDL_CreateWindow("Echovane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * s, 480 * s, 0);
  if (!sdl->window) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  sdl->renderer = SDL_CreateRenderer(sdl->window, -1, 0);
  if (!sdl->renderer) {
    error = std::string("cannot draw into the window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_RenderSetLogicalSize(sdl->renderer, 640, 480);
  SDL_RenderSetIntegerScale(sdl->renderer, SDL_TRUE);
  sdl->texture = SDL_CreateTexture(sdl->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
  if (!sdl->texture) {
    error = std::string("cannot draw into the window: ") + SDL_GetError();
    return nullptr;
  }
  // The pointer is the program's own, drawn into the picture.
  SDL_ShowCursor(SDL_DISABLE);
  return std::unique_ptr<SdlDisplay>(new SdlDisplay(std::move(sdl)));
}

SdlDisplay::SdlDisplay(std::unique_ptr<Sdl> sdl) : sdl_(std::move(sdl)) {}
SdlDisplay::~SdlDisplay() = default;

void SdlDisplay::present(const pc::Frame& frame) {
  const auto& colours = pc::Vga::defaultColours();
  const size_t count = size_t(frame.width) * frame.height;
  for (size_t i = 0; i < count; ++i) sdl_->argb[i] = 0xFF000000u | colours[frame.pixels[i] & 0x0F];
  if (frame.height != frameHeight_) {
    // A 400-line text mode fills the window's height as a monitor would.
    frameHeight_ = frame.height;
    SDL_RenderSetLogicalSize(sdl_->renderer, 640, frameHeight_);
  }
  const SDL_Rect source{0, 0, frame.width, frame.height};
  SDL_UpdateTexture(sdl_->texture, &source, sdl_->argb.data(), frame.width * 4);
  SDL_RenderClear(sdl_->renderer);
  SDL_RenderCopy(sdl_->renderer, sdl_->texture, &source, nullptr);
  SDL_RenderPresent(sdl_->renderer);
}

void SdlDisplay::onKey(const void* e) {
  const SDL_KeyboardEvent& key = *static_cast<const SDL_KeyboardEvent*>(e);
  const SDL_Keycode sym = key.keysym.sym;
  const uint16_t mod = key.keysym.mod;
  std::optional<uint16_t> code;
  switch (sym) {
    case SDLK_ESCAPE: code = keyCodeForName("Esc"); break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: code = keyCodeForName("Enter"); break;
    case SDLK_BACKSPACE: code = keyCodeForName("Backspace"); break;
    case SDLK_TAB: code = keyCodeForName("Tab"); break;
    case SDLK_UP: code = keyCodeForName("Up"); break;
    case SDLK_DOWN: code = keyCodeForName("Down"); break;
    case SDLK_LEFT: code = keyCodeForName("Left"); break;
    case SDLK_RIGHT: code = keyCodeForName("Right"); break;
    case SDLK_PAGEUP: code = keyCodeForName("PgUp"); break;
    case SDLK_PAGEDOWN: code = keyCodeForName("PgDn"); break;
    case SDLK_HOME: code = keyCodeForName("Home"); break;
    case SDLK_END: code = keyCodeForName("End"); break;
    default:
      if (sym >= SDLK_F1 && sym <= SDLK_F12) {
        static const char* const kFunctionKeys[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                    "F7", "F8", "F9", "F10", "F11", "F12"};
        code = keyCodeForName(kFunctionKeys[sym - SDLK_F1]);
      } else if (sym >= 0x20 && sym < 0x7F) {
        char c = static_cast<char>(sym);
        if (mod & KMOD_CTRL) {
          code = keyCodeForControl(c);
        } else if (mod & KMOD_ALT) {
          // Alt combinations are not keys the program knows.
        } else {
          const bool shift = (mod & KMOD_SHIFT) != 0;
          const bool caps = (mod & KMOD_CAPS) != 0;
          if (c >= 'a' && c <= 'z') {
            if (shift != caps) c = static_cast<char>(c - 'a' + 'A');
          } else if (shift) {
            static const std::string plain = "1234567890-=[];'`\\,./", shifted = "!@#$%^&*()_+{}:\"~|<>?";
            const size_t at = plain.find(c);
            if (at != std::string::npos) c = shifted[at];
          }
          code = keyCodeForChar(c);
        }
      }
      break;
  }
  if (code) machine_->keyboard().pressKey(*code);
}

void SdlDisplay::pollEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (machine_ == nullptr) continue;
    switch (event.type) {
      case SDL_QUIT:
        if (!requestQuitByWindow()) machine_->requestQuit();
        break;
      case SDL_KEYDOWN: onKey(&event.key); break;
      case SDL_MOUSEMOTION:
        machine_->mouse().hostMove(static_cast<uint16_t>(std::clamp(event.motion.x, 0, 639)),
                                   static_cast<uint16_t>(std::clamp(event.motion.y, 0, frameHeight_ - 1)));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) {
          machine_->mouse().hostMove(static_cast<uint16_t>(std::clamp(event.button.x, 0, 639)),
                                     static_cast<uint16_t>(std::clamp(event.button.y, 0, frameHeight_ - 1)));
          machine_->mouse().hostButton(event.type == SDL_MOUSEBUTTONDOWN);
        }
        break;
      default: break;
    }
  }
}

}  // namespace host
