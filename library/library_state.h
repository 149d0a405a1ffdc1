// The pattern library's records: the 255 slots with their marks, creation
// texts and remarks, and the two time stamps of a comparison run.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/pattern_number.h"
#include "soundcard/sound_state.h"

inline constexpr size_t kSlotCount = 255;
inline constexpr size_t kMaxSelected = 12;
inline constexpr size_t kRemarkCells = 32;
inline constexpr size_t kTimeStampLength = 18;

// 18 characters such as "16:13  27 May 2000"; 18 spaces until it is filled.
struct TimeStamp {
  std::array<uint8_t, kTimeStampLength> text = blank();

  std::string_view view() const {
    return {reinterpret_cast<const char*>(text.data()), text.size()};
  }
  static constexpr std::array<uint8_t, kTimeStampLength> blank() {
    std::array<uint8_t, kTimeStampLength> spaces{};
    spaces.fill(' ');
    return spaces;
  }
  friend bool operator==(const TimeStamp&, const TimeStamp&) = default;
};

// A remark: its length 0..32 and 32 code-page-866 character cells, the cells
// past the length NUL. The length is carried on its own and never inferred
// from the text.
struct Remark {
  uint8_t length = 0;
  std::array<uint8_t, kRemarkCells> cells{};

  std::string_view view() const { return {reinterpret_cast<const char*>(cells.data()), length}; }
  friend bool operator==(const Remark&, const Remark&) = default;
};

// "Pattern-XXX": the remark of a slot without a valid file.
Remark defaultRemark(PatternNumber n);

// A set of slots; element n - 1 stands for slot n, element 255 is never used.
class SlotSet {
 public:
  void set(PatternNumber n) { bits_.set(n - 1u); }
  void clear(PatternNumber n) { bits_.reset(n - 1u); }
  bool test(PatternNumber n) const { return n != 0 && bits_.test(n - 1u); }
  uint16_t count() const { return static_cast<uint16_t>(bits_.count()); }
  void clearAll() { bits_.reset(); }

 private:
  std::bitset<256> bits_;
};

// The in-memory picture of all slots. Invariants: selected is a subset of
// exists and never holds more than kMaxSelected slots.
struct PatternLibrary {
  PatternLibrary();

  SlotSet exists;
  SlotSet selected;
  std::array<TimeStamp, kSlotCount> creationTexts;  // index n - 1
  std::array<Remark, kSlotCount> remarks;           // index n - 1

  TimeStamp& creationText(PatternNumber n) { return creationTexts[n - 1u]; }
  const TimeStamp& creationText(PatternNumber n) const { return creationTexts[n - 1u]; }
  Remark& remark(PatternNumber n) { return remarks[n - 1u]; }
  const Remark& remark(PatternNumber n) const { return remarks[n - 1u]; }
};

// Up to 12 pattern numbers, as a run compares them or /p lists them.
struct PatternList {
  std::array<PatternNumber, kMaxSelected> numbers{};
  uint8_t count = 0;

  const PatternNumber* begin() const { return numbers.data(); }
  const PatternNumber* end() const { return numbers.data() + count; }
};

struct LibraryState {
  PatternLibrary patterns;
  TimeStamp startTime;    // taken when a comparison run starts ("Start at")
  TimeStamp currentTime;  // refreshed by the run now and then ("Current")
  // A check file's copy of the SampleRing, taken at one moment: the capture
  // goes on overwriting the ring while the file is written.
  std::array<int16_t, kRingSamples> ringSnapshot{};
  // The last run's refused pattern (0: the last run started, or none was
  // tried), so that a later exit says the program never compared.
  PatternNumber refused = 0;
  uint16_t refusedZeroBits = 0;
};
