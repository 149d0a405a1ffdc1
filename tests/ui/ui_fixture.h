// A machine and a program of their own for the screen and prompt tests, on a
// manual clock so that every run is the same.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "frame/program.h"
#include "pc/clock.h"
#include "pc/host_interfaces.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "ui/font.h"

class UiTest : public ::testing::Test {
 protected:
  static pc::MachineConfig manualConfig() {
    pc::MachineConfig config;
    config.clockMode = pc::ClockMode::Manual;
    config.mmx = false;
    return config;
  }

  pc::HostInterfaces host;
  pc::Machine machine{manualConfig(), host};
  Program p{machine};
  std::vector<std::unique_ptr<pc::Clock::Event>> script;

  pc::Vga& vga() { return machine.vga(); }

  // The colour index of a pixel of the normally displayed picture.
  uint8_t pixel(int x, int y) const {
    const pc::Vga& v = const_cast<pc::Machine&>(machine).vga();
    return v.planePixel(static_cast<uint32_t>(y) * 80 + x / 8, 7 - x % 8);
  }

  // Whether cell (row, column) shows `code` with set pixels in `fore` and
  // clear pixels in `back`.
  ::testing::AssertionResult cellShows(int row, int column, uint8_t code, uint8_t fore,
                                       uint8_t back = 0) const {
    for (int line = 0; line < 10; ++line) {
      const uint8_t bits = ui::kFont8x10[code * 10 + line];
      for (int i = 0; i < 8; ++i) {
        const uint8_t want = (bits & (0x80 >> i)) ? fore : back;
        const uint8_t got = pixel(column * 8 + i, row * 10 + line);
        if (got != want)
          return ::testing::AssertionFailure()
                 << "cell (" << row << "," << column << ") line " << line << " pixel " << i
                 << " is " << int(got) << ", want " << int(want) << " for code " << int(code);
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Runs `action` at `ms` milliseconds of machine time from now, at an
  // interrupt point, as a key press or a mouse handler would arrive.
  void at(uint64_t ms, std::function<void()> action) {
    script.push_back(std::make_unique<pc::Clock::Event>(machine.clock(), std::move(action)));
    script.back()->schedule(machine.clock().now() + pc::ticksFromMilliseconds(ms));
  }
  void keyAt(uint64_t ms, uint16_t code) {
    at(ms, [this, code] { machine.keyboard().pressKey(code); });
  }
  // A wait that never ends would hang the suite: a quit request ends every
  // wait, and the test then sees that the expected event did not end it.
  void watchdog(uint64_t ms = 10000) {
    at(ms, [this] { machine.requestQuit(); });
  }
};
