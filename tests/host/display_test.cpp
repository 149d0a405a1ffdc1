// The window's side: host keys, pointer and close going into the machine.
// SDL's dummy video driver stands in for a display.
#include "host/display_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "pc/keyboard_bios.h"
#include "pc/mouse_driver.h"
#include "pc/vga.h"
#include "pc/video_bios.h"

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    display = host::SdlDisplay::open(2, error);
    if (!display) GTEST_SKIP() << error;
  }
  // What the display thread and then the machine do with the host's events.
  void pump() {
    display->waitEvents(0, interfaces.input, [this] { m.requestQuit(); });
    m.takeHostInput();
  }
  void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }

  void pushKey(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  std::optional<uint16_t> takeKey() {
    auto key = m.keyboard().keyWaiting();
    if (key) m.keyboard().readKey();
    return key;
  }

  pc::MachineConfig config = [] {
    pc::MachineConfig c;
    c.clockMode = pc::ClockMode::Manual;
    return c;
  }();
  pc::HostInterfaces interfaces;
  pc::Machine m{config, interfaces};
  std::unique_ptr<host::SdlDisplay> display;
};

TEST_F(WindowTest, KeysBecomeUsKeyboardCodes) {
  const struct {
    SDL_Keycode sym;
    uint16_t mod;
    uint16_t code;
  } cases[] = {{SDLK_a, KMOD_NONE, 0x1E61},   {SDLK_a, KMOD_LSHIFT, 0x1E41}, {SDLK_2, KMOD_RSHIFT, 0x0340},
               {SDLK_SLASH, KMOD_NONE, 0x352F}, {SDLK_ESCAPE, KMOD_NONE, 0x011B}, {SDLK_F9, KMOD_NONE, 0x4300},
               {SDLK_KP_ENTER, KMOD_NONE, 0x1C0D}, {SDLK_c, KMOD_LCTRL, 0x2E03}, {SDLK_UP, KMOD_NONE, 0x4800}};
  for (const auto& c : cases) {
    pushKey(c.sym, c.mod);
    pump();
    m.interruptPoint();
    EXPECT_EQ(takeKey(), c.code) << SDL_GetKeyName(c.sym);
  }
}

TEST_F(WindowTest, PointerAndCloseReachTheMachine) {
  m.video().setMode(0x12);
  uint16_t buttons;
  m.mouse().reset(buttons);
  std::vector<uint16_t> events;
  m.mouse().setEventHandler(0x07, [&](uint16_t e, uint16_t, uint16_t, uint16_t) { events.push_back(e); });
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.button = SDL_BUTTON_LEFT;
  press.button.x = 200;
  press.button.y = 100;
  SDL_PushEvent(&press);
  pump();
  m.interruptPoint();
  EXPECT_EQ(m.mouse().x(), 200);
  EXPECT_EQ(m.mouse().y(), 100);
  EXPECT_EQ(events, (std::vector<uint16_t>{1, 2}));
  EXPECT_FALSE(m.quitRequested());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  pump();
  EXPECT_TRUE(m.quitRequested());
  pc::Frame frame;
  m.vga().render(frame);
  display->present(frame);  // draws without complaint at the dummy display
}

}  // namespace
