// The window's side: host keys, pointer and close going into the machine.
// SDL's dummy video driver stands in for a display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/display_sdl.h"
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

  // A key press as SDL reports it: the key, then the text it brings, if any.
  void pushKey(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod, const char* text) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    if (text) {
      SDL_Event t{};
      t.type = SDL_TEXTINPUT;
      SDL_strlcpy(t.text.text, text, sizeof t.text.text);
      SDL_PushEvent(&t);
    }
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

// Each press reaches the machine once: a printable one as the layout's text
// with the scan code of its US place, the others by key.
TEST_F(WindowTest, KeysBecomeBiosCodesOnce) {
  const struct {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    uint16_t mod;
    const char* text;
    std::optional<uint16_t> code;
  } cases[] = {
      {SDL_SCANCODE_A, SDLK_a, KMOD_NONE, "a", 0x1E61},
      {SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, "A", 0x1E41},
      {SDL_SCANCODE_2, SDLK_2, KMOD_RSHIFT, "@", 0x0340},
      {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, KMOD_LSHIFT, ">", 0x563E},  // German
      {SDL_SCANCODE_G, 0x43F, KMOD_NONE, "\xD0\xBF", 0x22AF},              // Russian
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, nullptr, 0x011B},
      {SDL_SCANCODE_F9, SDLK_F9, KMOD_NONE, nullptr, 0x4300},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, nullptr, 0x1C0D},
      {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, nullptr, 0x2E03},
      {SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL, "1", std::nullopt},
      {SDL_SCANCODE_X, SDLK_x, KMOD_LALT, "x", std::nullopt},
      {SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, nullptr, 0x4800},
  };
  for (const auto& c : cases) {
    pushKey(c.scancode, c.sym, c.mod, c.text);
    pump();
    m.interruptPoint();
    EXPECT_EQ(takeKey(), c.code) << SDL_GetScancodeName(c.scancode);
    for (int i = 0; i < 4; ++i) m.interruptPoint();
    EXPECT_EQ(takeKey(), std::nullopt) << SDL_GetScancodeName(c.scancode) << " came twice";
    EXPECT_EQ(m.keyboard().keysQueued(), 0u);
  }
}

TEST_F(WindowTest, PointerAndCloseReachTheMachine) {
  m.video().setMode(0x12);
  uint16_t buttons;
  m.mouse().reset(buttons);
  std::vector<uint16_t> events;
  m.mouse().setEventHandler(0x07,
                            [&](uint16_t e, uint16_t, uint16_t, uint16_t) { events.push_back(e); });
  // The window is twice the picture: its pixel (400, 200) shows (200, 100).
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.button = SDL_BUTTON_LEFT;
  press.button.x = 400;
  press.button.y = 200;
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
