// The program's entry sequence: banner, command line, the hardware report,
// what the exits restore, then the steps that lead into the main menu.
#pragma once

#include <array>
#include <cstdint>

struct Program;

// Runs the start-up sequence; it ends in the main menu, a comparison run or
// one of the exits, and never returns.
[[noreturn]] void runStartup(Program& p);

// The start-up report's detection of the processor's MMX instructions:
// 1 when CPUID exists and reports them, else 0.
uint8_t detectMmx(Program& p);

// Plays the start-up sound every 8 seconds until a key is waiting (or a quit
// is requested); the key stays in the buffer.
void startupSoundLoop(Program& p);

// The graphics pointer: an arrow with its hot spot at the upper left.
inline constexpr std::array<uint16_t, 16> kPointerScreenMask = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x003F, 0x01FF, 0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC7F};
inline constexpr std::array<uint16_t, 16> kPointerCursorMask = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};
