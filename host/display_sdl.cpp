/*
 * Shows the machine's palette pictures in an SDL window and turns the window's events into input
 * for the machine. present converts the changed lines into a texture, and draw paints that
 * texture, also when the window itself needs repainting. waitEvents sleeps until something arrives
 * and passes each event to handle, which sends keys, text and pointer moves on to the input queue
 * or acts on the window. wake ends that sleep early through an event type registered in open.
 */
#include "host/display_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/keys.h"
#include "pc/vga.h"

namespace host {

struct SdlDisplay::Sdl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::array<uint32_t, 640 * 480> argb{};
  std::array<uint8_t, 640 * 480> shown{};  // the palette indices in the texture
  WindowKeys keys;                         // the window's key presses and text, paired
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

std::unique_ptr<SdlDisplay> SdlDisplay::open(std::optional<int> scale, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display for a window: ") + SDL_GetError();
    return nullptr;
  }
  // Made only after the video subsystem has started, so its destructor's SDL_QuitSubSystem matches
  // one successful start.
  auto sdl = std::make_unique<Sdl>();
  int s = scale.value_or(1);
  if (!scale) {
    // The largest whole multiple that fits is taken: usable bounds of 1920x1050 allow 3 across but
    // 2 down, so the window is 1280x960. A smaller screen still gets 1, as it does when the bounds
    // are unknown.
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
  // The picture is 4:3 whatever its lines: the 400 of text mode are drawn
  // over the same 480 as a monitor stretches them. The renderer keeps that
  // shape in any window, with black bars, and maps the pointer back.
  SDL_RenderSetLogicalSize(sdl->renderer, 640, 480);
  // The pixel format matches the words present builds: opaque alpha on top, then the colour.
  sdl->texture = SDL_CreateTexture(sdl->renderer, SDL_PIXELFORMAT_ARGB8888,
                                   SDL_TEXTUREACCESS_STREAMING, 640, 480);
  if (!sdl->texture) {
    error = std::string("cannot draw into the window: ") + SDL_GetError();
    return nullptr;
  }
  sdl->wakeEvent = SDL_RegisterEvents(1);
  // The pointer is the program's own, drawn into the picture.
  SDL_ShowCursor(SDL_DISABLE);
  // Printable characters come as the text of the person's layout.
  SDL_StartTextInput();
  // Paints the window black before the first picture comes. The colour stays set, so the clears in
  // draw use it too.
  SDL_SetRenderDrawColor(sdl->renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl->renderer);
  SDL_RenderPresent(sdl->renderer);
  return std::unique_ptr<SdlDisplay>(new SdlDisplay(std::move(sdl)));
}

SdlDisplay::SdlDisplay(std::unique_ptr<Sdl> sdl) : sdl_(std::move(sdl)) {}
SdlDisplay::~SdlDisplay() = default;

void SdlDisplay::present(const pc::Frame& frame) {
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
  // The mask keeps the index within sixteen colours, whatever the upper bits of the pixel hold.
  for (size_t i = begin; i < end; ++i) sdl_->argb[i] = 0xFF000000u | colours[in[i] & 0x0F];
  // shown must follow the texture line for line, or a later comparison would skip a line whose old
  // picture is still on the screen.
  std::memcpy(shown + begin, in + begin, end - begin);
  frameHeight_ = frame.height;
  hasPicture_ = true;
  if (last > first) {
    const SDL_Rect lines{0, first, frame.width, last - first};
    // The last argument is the length of a row in bytes, at four bytes to a pixel.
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

// Repaints everything each time, because the contents of the back buffer are not kept after a
// present. Only the picture's own lines are taken from the texture; with no target rectangle they
// stretch over the whole logical area, so 400 lines fill 480.
void SdlDisplay::draw() {
  SDL_RenderClear(sdl_->renderer);
  if (hasPicture_) {
    const SDL_Rect source{0, 0, 640, frameHeight_};
    SDL_RenderCopy(sdl_->renderer, sdl_->texture, &source, nullptr);
  }
  SDL_RenderPresent(sdl_->renderer);
}

bool SdlDisplay::fullscreen() const {
  // The desktop flag includes the bit of ordinary full screen, so either mode counts.
  return (SDL_GetWindowFlags(sdl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlDisplay::toggleFullscreen() {
  SDL_SetWindowFullscreen(sdl_->window, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  draw();
}

void SdlDisplay::pointerAt(int x, int y, uint16_t& px, uint16_t& py) const {
  // Event positions come in the renderer's 640x480; the bars clamp to the edge.
  px = static_cast<uint16_t>(std::clamp(x, 0, 639));
  // Scales from the 480 logical lines to the picture's own: with 400 lines, 240 becomes 200 and
  // 479 becomes 399.
  py = static_cast<uint16_t>(std::clamp(y * frameHeight_ / 480, 0, frameHeight_ - 1));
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

// Waits at most timeoutMs for the first event, then empties the queue without waiting, so a burst
// is handled in one call.
void SdlDisplay::waitEvents(int timeoutMs, pc::HostInputQueue& input,
                            const std::function<void()>& close) {
  SDL_Event event;
  if (!SDL_WaitEventTimeout(&event, timeoutMs)) return;
  handle(&event, input, close);
  while (SDL_PollEvent(&event)) handle(&event, input, close);
}

void SdlDisplay::handle(const void* e, pc::HostInputQueue& input,
                        const std::function<void()>& close) {
  const SDL_Event& event = *static_cast<const SDL_Event*>(e);
  // Kept in a member because onKey and pressKey are not passed the queue.
  input_ = &input;
  uint16_t x = 0, y = 0;
  // The number is assigned at run time, so it cannot be a case label below.
  if (event.type == sdl_->wakeEvent) {
    // Cleared as the event leaves the queue, so the next wake posts a new one.
    wakePending_ = false;
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      close();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        draw();
      break;
    case SDL_KEYDOWN:
      // Alt+Enter is the window's own: full screen and back.
      if ((event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) &&
          (event.key.keysym.mod & KMOD_ALT)) {
        // Holding the keys sends repeats, which would flip the window back and forth. They are
        // swallowed along with the first press, so the machine sees none of them.
        if (!event.key.repeat) toggleFullscreen();
        break;
      }
      onKey(&event.key);
      break;
    case SDL_TEXTINPUT:
      // One text event can carry several characters, and each code made from it is a press of its
      // own.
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
        // The position travels with the button, so a click lands correctly even if no move came
        // before it.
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
