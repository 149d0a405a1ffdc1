// The compare screen: a scrolling score diagram per compared pattern above a
// split line, and below it the run's text area with the fields that the run
// rewrites while it goes on.
#pragma once

#include <cstdint>

struct Program;

// The diagrams start at memory line 143 and run through two copies of their
// area; the picture moves by the start address alone.
inline constexpr uint32_t kScrollFirstPhaseStart = 91520;  // line 143
inline constexpr uint32_t kScrollFirstPhaseEnd = 92160;
inline constexpr uint32_t kScrollSecondPhaseStart = 307840;  // line 481
inline constexpr uint32_t kScrollSecondPhaseEnd = 308480;

// Field positions in the lower area (display memory rows 0..13).
struct FieldPlace {
  uint8_t row;
  uint8_t column;
};
inline constexpr FieldPlace kCurrentTimeField{10, 13};
inline constexpr FieldPlace kStartTimeField{9, 13};
inline constexpr FieldPlace kVolumeField{9, 48};
inline constexpr FieldPlace kThresholdField{10, 48};
inline constexpr FieldPlace kCheckFilesField{9, 72};
inline constexpr FieldPlace kAutoExitField{10, 72};
inline constexpr FieldPlace kPerformanceField{12, 19};
inline constexpr FieldPlace kSourceField{13, 20};
// The count field of compared pattern k (0..11).
constexpr FieldPlace countField(uint8_t k) {
  return {static_cast<uint8_t>(1 + k % 6), static_cast<uint8_t>(k < 6 ? 36 : 74)};
}
constexpr FieldPlace remarkField(uint8_t k) {
  return {static_cast<uint8_t>(1 + k % 6), static_cast<uint8_t>(k < 6 ? 3 : 41)};
}

// The whole screen for the run's compared patterns; scrollPos restarts.
void drawCompareScreen(Program& p);
// Advances scrollPos by one and draws every place's newest column from the
// current scores and the threshold.
void drawDiagramColumn(Program& p);
// Paints the lower area's right-most pixel column black.
void refreshCompareScreen(Program& p);

// Field writers shared by the drawing and the run's keys.
void writeVolumeField(Program& p);
void writeThresholdField(Program& p);
void writeCheckFilesField(Program& p);
void writeAutoExitField(Program& p);
void writeCurrentTimeField(Program& p);
void writeCountField(Program& p, uint8_t k, uint8_t colour);
void writePerformanceField(Program& p, uint16_t percent);
