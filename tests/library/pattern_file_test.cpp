// Pattern files through the DOS services: what is accepted, what is read, and
// what a rewrite leaves alone.
#include "library/pattern_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "library/library_files.h"
#include "library/pattern_library.h"
#include "pc/dos.h"
#include "tests/library/library_fixture.h"

namespace {

// Checks how one pattern file is read, recorded and given a new remark, comparing the bytes on the
// host side with an image built by patternBytes. The samples are not passed as arguments:
// transferPattern gives the place in the program's memory that writePatternFile takes them from
// and readPatternSamples puts them in. Recording goes to a temporary file first, and only then is
// the old file deleted and the new one renamed. The fault tests arm a failure through faults()
// just before the action and expect the file error.
const char* kSlot = "patterns\\patt007.wav";

class PatternFileTest : public LibraryTest {};

// The step 7 is odd, so the values, taken modulo 65536, do not repeat within the 18,432 samples
// and a shifted or swapped sample shows. Sample 0 is -30000, sample 8966 is 32762, and sample 8967
// wraps from 32769 to -32767.
int16_t ramp(size_t i) {
  return static_cast<int16_t>(i * 7 - 30000);
}

TEST_F(PatternFileTest, OnlyTheExactSizeIsAPattern) {
  std::vector<uint8_t> valid =
      patternBytes(makeStamp("16:13  27 May 2000"), makeRemark("Door bell"), ramp);
  for (const int delta : {-1, 0, 1}) {
    SCOPED_TRACE(delta);
    std::vector<uint8_t> bytes = valid;
    if (delta < 0) bytes.pop_back();
    if (delta > 0) bytes.push_back(9);
    writeHostFile(kSlot, bytes);
    // A wrong size gives an empty result, not a file error; the missing file below is answered the
    // same way.
    EXPECT_EQ(readSlotInfo(p(), kSlot).has_value(), delta == 0);
  }
  EXPECT_FALSE(readSlotInfo(p(), "patterns\\patt008.wav").has_value());
}

// Nothing but the size is examined: the fields come from their offsets even
// when the chunk ids are nonsense.
TEST_F(PatternFileTest, FieldsAreTakenFromTheirOffsets) {
  std::vector<uint8_t> bytes(kPatternFileSize, 'Z');
  // Only the 18 characters are copied, without a NUL. The byte after them stays 'Z', so the view
  // must end by its fixed length, not at a terminator.
  std::memcpy(&bytes[kCreationTextOffset], " 0:05   1 Oct 2001", 18);
  std::memcpy(&bytes[kRemarkOffset], "abc", 3);
  // The last byte of the file is the remark's length. Left as 'Z', which is 90, it would make the
  // view run on past "abc".
  bytes.back() = 3;
  writeHostFile(kSlot, bytes);
  const std::optional<SlotInfo> info = readSlotInfo(p(), kSlot);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->creationText.view(), " 0:05   1 Oct 2001");
  EXPECT_EQ(info->remark.view(), "abc");
  EXPECT_EQ(info->remark.cells[3], 'Z');  // all 32 cells are taken as they stand
}

// The remark has 32 cells, so a length byte of 200 taken as it stands would let the view reach
// beyond them.
TEST_F(PatternFileTest, StoredLengthAbove32ReadsAs32) {
  std::vector<uint8_t> bytes = patternBytes(TimeStamp{}, makeRemark(std::string(32, 'q')), ramp);
  bytes.back() = 200;
  writeHostFile(kSlot, bytes);
  EXPECT_EQ(readSlotInfo(p(), kSlot)->remark.length, 32);
}

TEST_F(PatternFileTest, WrittenFileRoundTrips) {
  int16_t* samples = transferPattern(p());
  for (size_t i = 0; i < kPatternSamples; ++i) samples[i] = ramp(i);
  // Creating a file does not create its directory, so the folder has to be there before the
  // recording.
  machine().dos().mkdir("patterns");
  const Remark remark = makeRemark("Door bell");
  writePatternFile(p(), kSlot, makeStamp("16:13  27 May 2000"), remark);

  EXPECT_EQ(readHostFile(kSlot), patternBytes(makeStamp("16:13  27 May 2000"), remark, ramp));
  const std::optional<SlotInfo> info = readSlotInfo(p(), kSlot);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->remark, remark);
  EXPECT_EQ(info->creationText.view(), "16:13  27 May 2000");

  // Clears the recorded samples and the 128 before them, so that what is compared below can only
  // have come from the file.
  std::fill_n(samples - kPatternFirstSample, kPatternFirstSample + kPatternSamples, int16_t{0});
  readPatternSamples(p(), kSlot);
  for (size_t i = 0; i < kPatternSamples; ++i) ASSERT_EQ(samples[i], ramp(i)) << i;
  EXPECT_EQ(samples[-1], 0);  // the 128 samples before the pattern are not touched
}

// The old remark fills all 32 characters, so any part of it that the shorter "new" failed to
// overwrite would be seen.
TEST_F(PatternFileTest, RewrittenRemarkLeavesTheRestAlone) {
  const std::vector<uint8_t> before =
      patternBytes(makeStamp("16:13  27 May 2000"), makeRemark(std::string(32, 'w')), ramp);
  writeHostFile(kSlot, before);
  rewriteRemark(p(), kSlot, makeRemark("new"));
  const std::vector<uint8_t> after = readHostFile(kSlot);
  ASSERT_EQ(after.size(), kPatternFileSize);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + kRemarkOffset, after.begin()));
  // The ending runs from the remark to the end of the file: 3 letters, 48 NULs and the length
  // byte, 52 bytes in all.
  std::vector<uint8_t> ending(52, 0);
  std::memcpy(ending.data(), "new", 3);
  ending.back() = 3;
  EXPECT_TRUE(std::equal(ending.begin(), ending.end(), after.begin() + kRemarkOffset));
}

// After the 44-byte header only 19,956 of the 36,864 sample bytes are left. The read must notice
// the short count itself, as no size check comes before it here.
TEST_F(PatternFileTest, ShrunkenFileIsAFailedRead) {
  std::vector<uint8_t> bytes = patternBytes(TimeStamp{}, Remark{}, ramp);
  bytes.resize(20000);
  writeHostFile(kSlot, bytes);
  expectFileError([&] { readPatternSamples(p(), kSlot); });
}

TEST_F(PatternFileTest, MissingFileCannotBeReadOrRewritten) {
  expectFileError([&] { readPatternSamples(p(), kSlot); });
  expectFileError([&] { rewriteRemark(p(), kSlot, Remark{}); });
  EXPECT_FALSE(hostExists(kSlot));  // a rewrite never creates the file
}

// Each of the three writes and the create and close can fail; the program
// ends through the file error every time.
TEST_F(PatternFileTest, InjectedWriteFaultsEndTheProgram) {
  machine().dos().mkdir("patterns");
  struct Case {
    const char* name;
    std::function<void(pc::DosFaults&)> inject;
  };
  const Case cases[] = {
      {"create", [](pc::DosFaults& f) { f.failNextCreate = true; }},
      {"header write", [](pc::DosFaults& f) { f.failWriteNumber = 1; }},
      {"short sample write", [](pc::DosFaults& f) { f.shortWriteNumber = 2; }},
      {"list write", [](pc::DosFaults& f) { f.failWriteNumber = 3; }},
      {"close", [](pc::DosFaults& f) { f.failNextClose = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with no faults armed, so that one left over from the case before cannot
    // fire in this one.
    machine().dos().faults() = {};
    c.inject(machine().dos().faults());
    expectFileError([&] { writePatternFile(p(), kSlot, TimeStamp{}, Remark{}); });
  }
}

// A failure anywhere while a pattern is recorded over, or its remark
// rewritten, leaves the old file as it was and no temporary file behind.
TEST_F(PatternFileTest, FailedReplacementKeepsTheOldFile) {
  const std::vector<uint8_t> old =
      patternBytes(makeStamp("16:13  27 May 2000"), makeRemark("Door bell"), ramp);
  const std::function<void()> record = [&] {
    writePatternFile(p(), kSlot, makeStamp(" 9:00   1 Jan 2001"), makeRemark("new"));
  };
  const std::function<void()> remark = [&] {
    rewriteRemark(p(), kSlot, makeRemark("Kitchen door"));
  };
  // The table refers to the two actions above and does not copy them, so they have to outlive it.
  struct Case {
    const char* name;
    const std::function<void()>& action;
    std::function<void(pc::DosFaults&)> inject;
  };
  // The writes are counted from 1: header, samples and list for a recording, and the ending as the
  // second write for a remark. A failed rename has no case here because the old file is already
  // deleted by then; the next scan completes such a replacement.
  const Case cases[] = {
      {"record: create", record, [](pc::DosFaults& f) { f.failNextCreate = true; }},
      {"record: header write", record, [](pc::DosFaults& f) { f.failWriteNumber = 1; }},
      {"record: sample write", record, [](pc::DosFaults& f) { f.failWriteNumber = 2; }},
      {"record: short sample write", record, [](pc::DosFaults& f) { f.shortWriteNumber = 2; }},
      {"record: list write", record, [](pc::DosFaults& f) { f.failWriteNumber = 3; }},
      {"record: close", record, [](pc::DosFaults& f) { f.failNextClose = true; }},
      {"record: deleting the old file", record, [](pc::DosFaults& f) { f.failNextDelete = true; }},
      {"remark: short write", remark, [](pc::DosFaults& f) { f.shortWriteNumber = 1; }},
      {"remark: failed write", remark, [](pc::DosFaults& f) { f.failWriteNumber = 1; }},
      {"remark: short ending", remark, [](pc::DosFaults& f) { f.shortWriteNumber = 2; }},
      {"remark: close", remark, [](pc::DosFaults& f) { f.failNextClose = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the old file back for each case, so that damage done in one does not show up as a
    // failure of the next.
    writeHostFile(kSlot, old);
    machine().dos().faults() = {};
    c.inject(machine().dos().faults());
    expectFileError(c.action);
    machine().dos().faults() = {};
    EXPECT_EQ(readHostFile(kSlot), old);
    EXPECT_FALSE(hostExists("patterns\\patt007.tmp"));
  }
}

// Without faults the new file takes the old one's place whole; its
// temporary name is the slot's with the extension ".tmp".
TEST_F(PatternFileTest, ReplacementLeavesOnlyTheNewFile) {
  EXPECT_EQ(std::string(temporaryPath(kSlot).data()), "patterns\\patt007.tmp");
  // Only a dot in the last part of the path counts as the start of an extension; the one in the
  // directory "a.b" is kept.
  EXPECT_EQ(std::string(temporaryPath("checks\\a.b\\name").data()), "checks\\a.b\\name.tmp");
  int16_t* samples = transferPattern(p());
  for (size_t i = 0; i < kPatternSamples; ++i) samples[i] = ramp(i);
  // The old samples are all 5, unlike the ramp, so a file mixed from old and new parts would not
  // match.
  writeHostFile(kSlot,
                patternBytes(TimeStamp{}, makeRemark("old"), [](size_t) { return int16_t{5}; }));
  writePatternFile(p(), kSlot, makeStamp(" 9:00   1 Jan 2001"), makeRemark("new"));
  EXPECT_EQ(readHostFile(kSlot),
            patternBytes(makeStamp(" 9:00   1 Jan 2001"), makeRemark("new"), ramp));
  EXPECT_FALSE(hostExists("patterns\\patt007.tmp"));
}

}  // namespace
