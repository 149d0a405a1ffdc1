// The event word and the two prompts shared by the screens.
#include "ui/event_word.h"

#include <array>

#include "frame/program.h"
#include "pc/key_codes.h"
#include "ui/screen.h"

namespace {

using pc::kCharEnter, pc::kCharEsc, pc::kKeyLeft, pc::kKeyRight;

constexpr uint8_t kBoxRow = 45;
constexpr uint8_t kBoxColumn = 53;
constexpr uint8_t kBoxWidth = 14;
// The frame covers columns 53..66 and the buttons 54..58 and 62..65, so inverting a button leaves
// the border as it is.
static_assert(kYesButton.row == kBoxRow + 1 && kNoButton.row == kYesButton.row &&
              kYesButton.column > kBoxColumn &&
              kNoButton.column + kNoButton.width < kBoxColumn + kBoxWidth);

// Code page 866 box pieces.
constexpr uint8_t kTopLeft = 0xDA, kTopRight = 0xBF, kBottomLeft = 0xC0, kBottomRight = 0xD9;
constexpr uint8_t kHorizontal = 0xC4, kVertical = 0xB3;

using BoxLine = std::array<uint8_t, kBoxWidth>;
constexpr std::array<BoxLine, 3> kYesNoBox = {{
    {kTopLeft, kHorizontal, kHorizontal, kHorizontal, kHorizontal, kHorizontal, kTopRight, ' ',
     kTopLeft, kHorizontal, kHorizontal, kHorizontal, kHorizontal, kTopRight},
    {kVertical, ' ', 'Y', 'e', 's', ' ', kVertical, ' ', kVertical, ' ', 'N', 'o', ' ', kVertical},
    {kBottomLeft, kHorizontal, kHorizontal, kHorizontal, kHorizontal, kHorizontal, kBottomRight,
     ' ', kBottomLeft, kHorizontal, kHorizontal, kHorizontal, kHorizontal, kBottomRight},
}};

constexpr uint8_t kHighlightBits = kYesHighlighted | kNoHighlighted;
constexpr uint8_t kClickBits = kYesClicked | kNoClicked;

// The whole box is written again before one button is inverted, so the same call serves the first
// showing and each move of the highlight.
void drawYesNoBox(Program& p) {
  for (uint8_t i = 0; i < kYesNoBox.size(); ++i)
    writeText(p, kYesNoBox[i].data(), kBoxWidth, kBoxRow + i, kBoxColumn, kLightRed);
  if (p.ui.yesNoState & kYesHighlighted)
    invertCells(p, kYesButton.row, kYesButton.column, kYesButton.width);
  else
    invertCells(p, kNoButton.row, kNoButton.column, kNoButton.width);
}

// askYesNo returns only through here. The answer is worked out as the argument, before yesNoState
// is cleared; the waiting event and typed keys are dropped too, so that nothing left over from the
// question reaches the next screen.
Answer closeYesNo(Program& p, Answer answer) {
  constexpr std::string_view kBlank = "              ";
  static_assert(kBlank.size() == kBoxWidth);
  for (uint8_t i = 0; i < kYesNoBox.size(); ++i)
    writeText(p, kBlank, kBoxRow + i, kBoxColumn, kLightGrey);
  p.ui.pendingKey = 0;
  p.ui.yesNoState = 0;
  discardKeys(p);
  return answer;
}

Answer highlighted(const Program& p) {
  return (p.ui.yesNoState & kYesHighlighted) ? Answer::Yes : Answer::No;
}

// Flipping both bits swaps the highlight only while exactly one is set, which askYesNo ensures by
// starting with Yes alone.
void swapHighlight(Program& p) {
  p.ui.yesNoState ^= kHighlightBits;
}

}  // namespace

uint16_t takePendingKey(Program& p) {
  // No call into the machine between the read and the write, so no handler
  // can post in between.
  const uint16_t event = p.ui.pendingKey;
  p.ui.pendingKey = 0;
  return event;
}

void postKey(Program& p, uint16_t code) {
  const uint8_t character = code & 0xFF;
  if (character >= kEventHotspot && character <= kEventScrollArrow) return;
  p.ui.pendingKey = code;
}

void postMouseEvent(Program& p, uint8_t kind, uint8_t value) {
  p.ui.pendingKey = static_cast<uint16_t>(value << 8 | kind);
}

// With 0x1E61 waiting, character 0x0D leaves 0x1E0D, so the high byte says nothing about the new
// key.
void postKeyEvent(Program& p, uint8_t character) {
  p.ui.pendingKey = static_cast<uint16_t>((p.ui.pendingKey & 0xFF00) | character);
}

Answer askYesNo(Program& p) {
  p.ui.yesNoState = kYesNoOpen | kYesHighlighted;
  drawYesNoBox(p);
  for (;;) {
    if (p.pc.quitRequested()) return closeYesNo(p, Answer::No);

    const uint8_t state = p.ui.yesNoState;
    if (state & kClickBits) {
      const bool onYes = (state & kYesClicked) != 0;
      // With Yes highlighted, a click on No gives false against true and falls through to move the
      // highlight; a second click on No then matches and answers No.
      if (onYes == (highlighted(p) == Answer::Yes)) return closeYesNo(p, highlighted(p));
      // The first click on the other button only moves the highlight there.
      p.ui.yesNoState &= ~kClickBits;
      swapHighlight(p);
      drawYesNoBox(p);
      continue;
    }

    if (const auto key = peekKey(p)) {
      discardKeys(p);
      const uint8_t character = *key & 0xFF;
      // Arrows are compared as whole words, high byte included, while the other keys go by
      // character; with two buttons, left and right do the same.
      if (*key == kKeyLeft || *key == kKeyRight) {
        swapHighlight(p);
        drawYesNoBox(p);
      } else if (character == kCharEsc) {
        return closeYesNo(p, Answer::No);
      } else if (character == kCharEnter) {
        return closeYesNo(p, highlighted(p));
      } else if (character == 'y' || character == 'Y') {
        return closeYesNo(p, Answer::Yes);
      } else if (character == 'n' || character == 'N') {
        return closeYesNo(p, Answer::No);
      }
      continue;
    }
    p.pc.idle();
  }
}

void waitKeyOrClick(Program& p) {
  // A click ends the wait by clearing clickWait from outside this loop, so it must be set before
  // the loop starts.
  p.ui.clickWait = 1;
  discardKeys(p);
  while (p.ui.clickWait != 0) {
    if (peekKey(p) || p.pc.quitRequested()) {
      p.ui.clickWait = 0;
      break;
    }
    p.pc.idle();
  }
  // Drops the key that ended the wait, so that the caller does not take it as a command.
  discardKeys(p);
}
