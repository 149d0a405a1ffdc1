#include "library/listing.h"

#include <string_view>

#include "frame/exits.h"
#include "frame/program.h"
#include "library/library_files.h"
#include "library/pattern_library.h"
#include "pc/dos.h"

namespace {

constexpr const char* kListingPath = "listing.lst";
constexpr std::string_view kMonths = " Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";

char digit(uint8_t bcd, int nibble) {
  return static_cast<char>('0' + ((bcd >> (4 * nibble)) & 0x0F));
}
char digitOrSpace(uint8_t bcd) {
  return (bcd >> 4) == 0 ? ' ' : digit(bcd, 1);
}

void append(Program& p, uint16_t handle, std::string_view text) {
  writeOrFail(p, handle, text.data(), text.size());
}

void writeStamp(Program& p, uint16_t handle, const TimeStamp& stamp) {
  writeOrFail(p, handle, stamp.text.data(), stamp.text.size());
}

void writeRemark(Program& p, uint16_t handle, const Remark& remark) {
  if (remark.length > 0) writeOrFail(p, handle, remark.cells.data(), remark.length);
}

// Opens the listing for appending; it is created only at a run's start, so a
// listing deleted during a run is a file error, not a fresh file.
uint16_t openListing(Program& p, bool createMissing) {
  pc::Dos& dos = p.pc.dos();
  pc::DosResult opened = dos.open(kListingPath, pc::OpenMode::Write);
  if (!opened.ok() && createMissing) opened = dos.create(kListingPath, 0);
  if (!opened.ok()) exitAfterFileError(p);
  seekOrFail(p, opened.value, pc::SeekOrigin::End, 0);
  return opened.value;
}

}  // namespace

TimeStamp readTimeStamp(Program& p) {
  const std::optional<pc::RtcTime> time = readClockTime(p);
  return formatTimeStamp(time, readClockDate(p));
}

TimeStamp formatTimeStamp(const std::optional<pc::RtcTime>& time,
                          const std::optional<pc::RtcDate>& date) {
  TimeStamp stamp;
  auto& t = stamp.text;
  if (time) {
    t[0] = static_cast<uint8_t>(digitOrSpace(time->hours));
    t[1] = static_cast<uint8_t>(digit(time->hours, 0));
    t[2] = ':';
    t[3] = static_cast<uint8_t>(digit(time->minutes, 1));
    t[4] = static_cast<uint8_t>(digit(time->minutes, 0));
  } else {
    std::copy_n("--:--", 5, t.begin());
  }
  if (date) {
    t[7] = static_cast<uint8_t>(digitOrSpace(date->day));
    t[8] = static_cast<uint8_t>(digit(date->day, 0));
    const unsigned month = (date->month & 0x0F) + ((date->month >> 4) != 0 ? 10u : 0u);
    // A clock with a month outside 1..12 would index past the month table.
    const std::string_view name =
        month >= 1 && month <= 12 ? kMonths.substr((month - 1) * 4, 4) : " ???";
    std::copy(name.begin(), name.end(), t.begin() + 9);
    t[14] = static_cast<uint8_t>(digit(date->century, 1));
    t[15] = static_cast<uint8_t>(digit(date->century, 0));
    t[16] = static_cast<uint8_t>(digit(date->year, 1));
    t[17] = static_cast<uint8_t>(digit(date->year, 0));
  } else {
    std::copy_n("-- --- ----", 11, t.begin() + 7);
  }
  return stamp;
}

void logRunStart(Program& p, std::span<const PatternNumber> compared) {
  const uint16_t handle = openListing(p, true);
  append(p, handle, "\r\n\r\n\r\nStart at  ");
  writeStamp(p, handle, p.library.startTime);
  append(p, handle, "\r\n The Compared Patterns are:");
  for (const PatternNumber n : compared) {
    append(p, handle, "\r\n  ");
    writeRemark(p, handle, p.library.patterns.remark(n));
  }
  closeOrFail(p, handle);
}

void logCoincidence(Program& p, PatternNumber n, const CheckFileName& checkName) {
  const uint16_t handle = openListing(p, false);
  append(p, handle, "\r\n          ");
  writeStamp(p, handle, p.library.currentTime);
  const Remark& remark = p.library.patterns.remark(n);
  if (remark.length > 0) {
    append(p, handle, "   ");
    writeRemark(p, handle, remark);
  }
  if (p.settings.checkFiles) {
    const std::array<char, 3> digits = threeDigits(n);
    std::array<char, 33> reference{};
    std::copy_n("  ( \\checks\\check", 17, reference.begin());
    std::copy(digits.begin(), digits.end(), reference.begin() + 17);
    reference[20] = '\\';
    std::copy(checkName.begin(), checkName.end(), reference.begin() + 21);
    std::copy_n(".wav", 4, reference.begin() + 29);
    append(p, handle, std::string_view(reference.data(), reference.size()));
    append(p, handle, " )");
  }
  closeOrFail(p, handle);
}

void logRunFinish(Program& p) {
  const uint16_t handle = openListing(p, false);
  append(p, handle, "\r\nFinish at ");
  writeStamp(p, handle, p.library.currentTime);
  closeOrFail(p, handle);
}
