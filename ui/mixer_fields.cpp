/*
 * Sets the mixer from the current settings and then redraws the menu field that shows them, so a
 * caller changes the setting first and calls the matching function after.
 */
#include "ui/mixer_fields.h"

#include <array>

#include "frame/program.h"
#include "soundcard/mixer.h"
#include "ui/code_page.h"
#include "ui/screen.h"

namespace {

// The volume's two digits; the three sources, the chosen one bright.
constexpr uint8_t kVolumeRow = 25, kVolumeColumn = 70, kVolumeColour = kWhite;
// The order must follow SignalSource, whose value is the index of the bright label.
constexpr std::array<FixedText, 3> kSourceLabels = {{
    {15, 69, kLightGrey, "LineIn"},
    {16, 69, kLightGrey, "  CD  "},
    {17, 69, kLightGrey, " Mic. "},
}};
constexpr uint8_t kChosenSourceColour = kWhite;

}  // namespace

void showVolume(Program& p) {
  applyMixerSettings(p);
  std::array<uint8_t, 6> text{};
  // Two digits wide, for the menu's range 0 to 31.
  const uint8_t n = formatNumber(p.settings.volume, 2, false, text.data());
  writeText(p, text.data(), n, kVolumeRow, kVolumeColumn, kVolumeColour);
}

void showSource(Program& p) {
  applyMixerSettings(p);
  // All three are rewritten, which also dims the label chosen before.
  for (size_t i = 0; i < kSourceLabels.size(); ++i) {
    const FixedText& label = kSourceLabels[i];
    const bool chosen = i == static_cast<size_t>(p.settings.source);
    writeText(p, label.text, label.row, label.column, chosen ? kChosenSourceColour : label.colour);
  }
}
