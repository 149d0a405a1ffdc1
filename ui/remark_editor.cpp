#include "ui/remark_editor.h"

#include "frame/program.h"
#include "library/pattern_library.h"
#include "pc/key_codes.h"
#include "ui/screen.h"

// The Russian typewriter arrangement on the positions of a US keyboard, with
// the Shift level of the digit row carrying the Russian punctuation.
// clang-format off
const std::array<uint8_t, 95> kRussianKeyMap = {
    0x20, 0x21, 0x9D, 0xFC, 0x3B, 0x25, 0x3F, 0xED, 0x28, 0x29, 0x2A, 0x2B, 0xA1, 0x2D, 0xEE, 0x2E,  //  !"#$%&'()*+,-./
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x86, 0xA6, 0x81, 0x3D, 0x9E, 0x2C,  // 0123456789:;<=>?
    0x22, 0x94, 0x88, 0x91, 0x82, 0x93, 0x80, 0x8F, 0x90, 0x98, 0x8E, 0x8B, 0x84, 0x9C, 0x92, 0x99,  // @ABCDEFGHIJKLMNO
    0x87, 0x89, 0x8A, 0x9B, 0x85, 0x83, 0x8C, 0x96, 0x97, 0x8D, 0x9F, 0xE5, 0x5C, 0xEA, 0x3A, 0x5F,  // PQRSTUVWXYZ[\]^_
    0xF1, 0xE4, 0xA8, 0xE1, 0xA2, 0xE3, 0xA0, 0xAF, 0xE0, 0xE8, 0xAE, 0xAB, 0xA4, 0xEC, 0xE2, 0xE9,  // `abcdefghijklmno
    0xA7, 0xA9, 0xAA, 0xEB, 0xA5, 0xA3, 0xAC, 0xE6, 0xE7, 0xAD, 0xEF, 0x95, 0x2F, 0x9A, 0xF0,        // pqrstuvwxyz{|}~
};
// clang-format on

namespace {

constexpr uint8_t kIndicatorRow = 45;
constexpr uint8_t kIndicatorColumn = 54;
constexpr uint8_t kRemarkColumn = 28;
using pc::kScanBackspace, pc::kScanEnter, pc::kScanF9;

bool russianMode(const Program& p) {
  return (p.ui.keyboardMode & 1u) != 0;
}

}  // namespace

uint8_t mapRemarkKey(uint8_t code, bool russian) {
  if (russian && code >= 0x20 && code <= 0x7E) return kRussianKeyMap[code - 0x20u];
  return code;
}

void drawKeyboardIndicator(Program& p) {
  writeText(p, "LAT/RUS {F9}", kIndicatorRow, kIndicatorColumn, kLightGrey);
  writeText(p, "F9", kIndicatorRow, kIndicatorColumn + 9, kYellow);
  if (russianMode(p)) {
    writeText(p, "RUS", kIndicatorRow, kIndicatorColumn + 4, kWhite);
  } else {
    writeText(p, "LAT", kIndicatorRow, kIndicatorColumn, kWhite);
  }
}

void editRemark(Program& p, PatternNumber n, uint8_t r) {
  Remark& remark = p.library.patterns.remark(n);
  hidePointer(p);
  drawKeyboardIndicator(p);
  setTextCursor(p, static_cast<uint8_t>(31 + r), kRemarkColumn);
  teletypeText(p, remark.cells.data(), remark.length);
  p.ui.clickWait = 1;
  invertCursorCell(p);

  for (;;) {
    std::optional<uint16_t> key;
    // A quit request ends the edit as Enter would, so that the text is kept;
    // the menu then takes the user exit.
    while (p.ui.clickWait != 0 && !p.pc.quitRequested() && !(key = peekKey(p))) p.pc.idle();
    if (!key) break;
    discardKeys(p);
    const auto character = static_cast<uint8_t>(*key & 0xFFu);
    const auto scan = static_cast<uint8_t>(*key >> 8);

    if (character == 0) {
      if (scan == kScanF9) {
        p.ui.keyboardMode ^= 1u;
        drawKeyboardIndicator(p);
      }
    } else if (character >= 32) {
      if (remark.length < kRemarkCells) {
        const uint8_t stored = mapRemarkKey(character, russianMode(p));
        remark.cells[remark.length] = stored;
        invertCursorCell(p);
        teletypeChar(p, stored);
        ++remark.length;
        invertCursorCell(p);
      }
    } else if (character == pc::kCharEnter && scan == kScanEnter) {
      break;
    } else if (scan == kScanBackspace) {
      if (remark.length > 0) {
        --remark.length;
        remark.cells[remark.length] = 0;
        invertCursorCell(p);
        teletypeChar(p, 8);
        teletypeChar(p, ' ');
        teletypeChar(p, 8);
        invertCursorCell(p);
      }
    }
  }

  p.ui.clickWait = 0;
  invertCursorCell(p);
  writeText(p, "            ", kIndicatorRow, kIndicatorColumn, kLightGrey);
  saveRemark(p, n);
  showPointer(p);
  // The capture handler may have copied the key that ended the edit into the
  // event word; the menu must not act on it a second time.
  p.ui.pendingKey = 0;
}
