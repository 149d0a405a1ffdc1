#include "library/listing.h"

#include <algorithm>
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

// One record, built whole in memory and written with one write, so that it
// reaches the file in one piece or not at all. The longest is a run start with
// twelve remarks: 16 + 18 + 29 + 12 x (4 + 32) bytes.
class Record {
 public:
  void add(std::string_view text) {
    for (const char c : text) put(static_cast<uint8_t>(c));
  }
  void add(const TimeStamp& stamp) {
    for (const uint8_t c : stamp.text) put(c);
  }
  // A remark from a file that the program did not write may hold line breaks
  // or other control codes; in the listing each of them becomes a blank, so
  // that no remark can make a line of its own.
  void addRemark(const Remark& remark) {
    for (size_t i = 0; i < std::min<size_t>(remark.length, kRemarkCells); ++i) {
      const uint8_t c = remark.cells[i];
      put(c < 0x20 ? uint8_t{' '} : c);
    }
  }
  void writeTo(Program& p, uint16_t handle) const { writeOrFail(p, handle, bytes_.data(), size_); }

 private:
  void put(uint8_t c) {
    if (size_ < bytes_.size()) bytes_[size_++] = c;
  }
  std::array<uint8_t, 16 + kTimeStampLength + 29 + kMaxSelected*(4 + kRemarkCells)> bytes_{};
  size_t size_ = 0;
};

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
  Record record;
  record.add("\r\n\r\n\r\nStart at  ");
  record.add(p.library.startTime);
  record.add("\r\n The Compared Patterns are:");
  for (const PatternNumber n : compared) {
    record.add("\r\n  ");
    record.addRemark(p.library.patterns.remark(n));
  }
  const uint16_t handle = openListing(p, true);
  record.writeTo(p, handle);
  closeOrFail(p, handle);
}

void logCoincidence(Program& p, PatternNumber n, const CheckFileName& checkName) {
  Record record;
  record.add("\r\n          ");
  record.add(p.library.currentTime);
  const Remark& remark = p.library.patterns.remark(n);
  if (remark.length > 0) {
    record.add("   ");
    record.addRemark(remark);
  }
  if (p.settings.checkFiles) {
    const std::array<char, 3> digits = threeDigits(n);
    std::array<char, 33> reference{};
    std::copy_n("  ( \\checks\\check", 17, reference.begin());
    std::copy(digits.begin(), digits.end(), reference.begin() + 17);
    reference[20] = '\\';
    std::copy(checkName.begin(), checkName.end(), reference.begin() + 21);
    std::copy_n(".wav", 4, reference.begin() + 29);
    record.add(std::string_view(reference.data(), reference.size()));
    record.add(" )");
  }
  const uint16_t handle = openListing(p, false);
  record.writeTo(p, handle);
  closeOrFail(p, handle);
}

void logRunFinish(Program& p) {
  Record record;
  record.add("\r\nFinish at ");
  record.add(p.library.currentTime);
  const uint16_t handle = openListing(p, false);
  record.writeTo(p, handle);
  closeOrFail(p, handle);
}
