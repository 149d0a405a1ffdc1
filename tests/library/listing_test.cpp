// The listing log byte for byte, the time stamps from the clock, check files,
// and the log's failures, real and injected.
#include "library/listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <set>

#include "library/check_files.h"
#include "library/library_files.h"
#include "library/pattern_file.h"
#include "library/pattern_library.h"
#include "pc/dos.h"
#include "pc/time_bios.h"
#include "tests/library/library_fixture.h"

namespace {

class ListingTest : public LibraryTest {
 protected:
  // The worked example: pattern 3 "Door bell", pattern 17 with its default
  // remark, check files on.
  void runExample() {
    p().library.patterns.remark(3) = makeRemark("Door bell");
    p().settings.checkFiles = true;
    p().library.startTime = makeStamp(" 9:05   7 Mar 2000");
    const PatternNumber compared[] = {3, 17};
    logRunStart(p(), compared);
    p().library.currentTime = makeStamp(" 9:07   7 Mar 2000");
    logCoincidence(p(), 3, CheckFileName{'0', '3', '0', '7', '0', '9', '0', '7'});
    p().library.currentTime = makeStamp(" 9:12   7 Mar 2000");
    logRunFinish(p());
  }
  // Sets the machine's local time, as the real-time clock reads it.
  void setClock(int year, int month, int day, int hour, int minute) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    machine().timeBios().setLocalTime(std::mktime(&local));
  }
};

const std::string kExample =
    "\r\n\r\n\r\nStart at   9:05   7 Mar 2000"
    "\r\n The Compared Patterns are:"
    "\r\n  Door bell"
    "\r\n  Pattern-017"
    "\r\n           9:07   7 Mar 2000   Door bell  ( \\checks\\check003\\03070907.wav )"
    "\r\nFinish at  9:12   7 Mar 2000";

TEST_F(ListingTest, WorkedExampleByteForByte) {
  runExample();
  EXPECT_EQ(readHostText("listing.lst"), kExample);
  // The next run's record ends the last line and leaves two empty ones.
  runExample();
  EXPECT_EQ(readHostText("listing.lst"), kExample + kExample);
}

TEST_F(ListingTest, EmptyRemarkAndNoCheckFiles) {
  p().library.patterns.remark(4) = Remark{};
  p().library.startTime = makeStamp("16:13  27 May 2000");
  p().library.currentTime = makeStamp("16:14  27 May 2000");
  const PatternNumber compared[] = {4};
  logRunStart(p(), compared);
  logCoincidence(p(), 4, CheckFileName{});
  EXPECT_EQ(readHostText("listing.lst"),
            "\r\n\r\n\r\nStart at  16:13  27 May 2000\r\n The Compared Patterns are:\r\n  "
            "\r\n          16:14  27 May 2000");
}

TEST_F(ListingTest, CoincidenceAndFinishDoNotCreateTheListing) {
  expectFileError([&] { logCoincidence(p(), 1, CheckFileName{}); });
  expectFileError([&] { logRunFinish(p()); });
  EXPECT_FALSE(hostExists("listing.lst"));
}

TEST_F(ListingTest, TimeStampFromTheClock) {
  setClock(2001, 10, 1, 0, 5);
  EXPECT_EQ(readTimeStamp(p()).view(), " 0:05   1 Oct 2001");
  setClock(2000, 5, 27, 16, 13);
  EXPECT_EQ(readTimeStamp(p()).view(), "16:13  27 May 2000");
}

TEST_F(ListingTest, BusyClockIsReadAgainWithinABound) {
  setClock(2001, 12, 24, 9, 30);
  machine().timeBios().reportBusy(3);
  EXPECT_EQ(readTimeStamp(p()).view(), " 9:30  24 Dec 2001");
  machine().timeBios().reportBusy(1000000);
  EXPECT_EQ(readTimeStamp(p()).view(), "--:--  -- --- ----");
}

TEST_F(ListingTest, ListingOnAFullDeviceIsAFileError) {
  symlink("/dev/full", hostPath("listing.lst").c_str());
  p().library.startTime = makeStamp(" 9:05   7 Mar 2000");
  const PatternNumber compared[] = {1};
  expectFileError([&] { logRunStart(p(), compared); });
}

// Injected faults at each step; what earlier records wrote stays in the file,
// and a record, written with one write, reaches it whole or not at all (a
// short write leaves its byte count).
TEST_F(ListingTest, InjectedFaultsKeepWhatWasWritten) {
  runExample();
  struct Case {
    const char* name;
    std::function<void(pc::DosFaults&)> inject;
    size_t kept;  // bytes of the failed record that reach the file
  };
  const Case cases[] = {
      {"failed write", [](pc::DosFaults& f) { f.failWriteNumber = 1; }, 0},
      {"short write", [](pc::DosFaults& f) { f.shortWriteNumber = 1; }, 12 + 17},
      {"failed close", [](pc::DosFaults& f) { f.failNextClose = true; }, 12 + 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = readHostText("listing.lst");
    c.inject(machine().dos().faults());
    expectFileError([&] { logRunFinish(p()); });
    machine().dos().faults() = {};
    const std::string after = readHostText("listing.lst");
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(after.substr(before.size()),
              std::string("\r\nFinish at  9:12   7 Mar 2000").substr(0, c.kept));
  }
}

// A remark from a file that the program did not write cannot forge a line:
// each byte below 20h is a blank in the listing, the others stand as stored.
TEST_F(ListingTest, ControlCodesInARemarkAreBlanks) {
  Remark forged = makeRemark("Bell\r\nFinish at  9:99\x01\x1f\x7f\x80");
  forged.cells[forged.length++] = 0;  // a NUL inside the length, too
  p().library.patterns.remark(4) = forged;
  p().settings.checkFiles = false;
  p().library.startTime = makeStamp(" 9:05   7 Mar 2000");
  p().library.currentTime = makeStamp(" 9:07   7 Mar 2000");
  const PatternNumber compared[] = {4};
  logRunStart(p(), compared);
  logCoincidence(p(), 4, CheckFileName{});
  const std::string shown = "Bell  Finish at  9:99  \x7f\x80 ";
  EXPECT_EQ(readHostText("listing.lst"),
            "\r\n\r\n\r\nStart at   9:05   7 Mar 2000\r\n The Compared Patterns are:\r\n  " +
                shown + "\r\n           9:07   7 Mar 2000   " + shown);
  EXPECT_EQ(p().library.patterns.remark(4), forged) << "the remark itself stays as it is";
}

// An append-only listing (chattr +a), which the host lets be opened for
// writing only to append: every record goes to its end as before.
TEST_F(ListingTest, AppendOnlyListingTakesEveryRecord) {
  runExample();
  machine().dos().faults().appendOnlyFiles = true;
  keepPressingEnter();
  try {
    runExample();
  } catch (const pc::Terminated&) {
    ADD_FAILURE() << "a record ended the program through the file error";
  }
  EXPECT_EQ(readHostText("listing.lst"), kExample + kExample);
}

TEST_F(ListingTest, FailedCreateOfTheListing) {
  machine().dos().faults().failNextCreate = true;
  const PatternNumber compared[] = {1};
  expectFileError([&] { logRunStart(p(), compared); });
  EXPECT_FALSE(hostExists("listing.lst"));
}

class CheckFileTest : public ListingTest {
 protected:
  void fillRing(size_t position) {
    int16_t* ring = const_cast<int16_t*>(ringSamples(p()));
    for (size_t i = 0; i < kRingSamples; ++i) ring[i] = static_cast<int16_t>(i);
    p().sound.ringWritePos = static_cast<uint16_t>(position * 2);
  }
  int16_t sampleAt(const std::vector<uint8_t>& file, size_t i) {
    return static_cast<int16_t>(file[44 + 2 * i] | file[45 + 2 * i] << 8);
  }
};

TEST_F(CheckFileTest, HoldsTheRingOldestFirst) {
  setClock(2023, 11, 5, 14, 9);
  const PatternNumber compared[] = {12};
  prepareCheckDirectories(p(), compared);
  EXPECT_TRUE(hostExists("checks\\check012"));
  // The second file of the same minute takes the first counter's name.
  for (const auto& [position, expected] :
       {std::pair{size_t{0}, "11051409"}, std::pair{size_t{256 * 5}, "A0051409"}}) {
    SCOPED_TRACE(position);
    fillRing(position);
    const CheckFileName name = writeCheckFile(p(), 12);
    ASSERT_EQ(std::string(name.data(), 8), expected);
    const std::vector<uint8_t> file =
        readHostFile("checks\\check012\\" + std::string(expected) + ".wav");
    ASSERT_EQ(file.size(), kPatternFileSize);
    for (size_t i = 0; i < kRingSamples; ++i) {
      ASSERT_EQ(sampleAt(file, i), static_cast<int16_t>((position + i) % kRingSamples)) << i;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[kCreationTextOffset]), 18),
              "14:09   5 Nov 2023");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[kRemarkOffset]), 25),
              "Check-file to Pattern-012");
  }
  // Placed under a pattern's name, it loads as a pattern without remark.
  writeHostFile("patterns\\patt001.wav", readHostFile("checks\\check012\\11051409.wav"));
  const std::optional<SlotInfo> info = readSlotInfo(p(), "patterns\\patt001.wav");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->remark.length, 0);
}

// The counters run A0..A9, B0 .. Z9 in place of the month, then the other
// pairs with a letter, then widen over the day, the hour and the minute; a
// file already there from an earlier run, under either form and in any
// letter case, is skipped and kept as it was.
TEST_F(CheckFileTest, LaterFilesOfAMinuteTakeTheNextFreeCounter) {
  const CheckFileName minute = {'0', '8', '2', '4', '0', '8', '2', '8'};
  const struct {
    uint64_t k;
    const char* name;
  } names[] = {{0, "08240828"},    {1, "A0240828"},    {2, "A1240828"},
               {10, "A9240828"},   {11, "B0240828"},   {260, "Z9240828"},
               {261, "0A240828"},  {521, "AA240828"},  {1196, "ZZ240828"},
               {1197, "00A00828"}, {1198, "10A00828"}, {kCheckFileNames - 1, "ZZZZZZZZ"}};
  std::set<std::string> seen;
  for (const auto& c : names) {
    const std::optional<CheckFileName> name = checkFileVariant(minute, c.k);
    ASSERT_TRUE(name) << c.k;
    EXPECT_EQ(std::string(name->data(), 8), c.name) << c.k;
  }
  // Each name of the first width and the start of the second is its own, an
  // 8.3 name of digits and capitals.
  for (uint64_t k = 0; k < 1197 + 1296 * 50; ++k) {
    const std::string name(checkFileVariant(minute, k)->data(), 8);
    ASSERT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
      return std::isdigit(c) || std::isupper(c);
    })) << name;
    ASSERT_TRUE(seen.insert(name).second) << k << " " << name;
  }
  EXPECT_FALSE(checkFileVariant(minute, kCheckFileNames));
  EXPECT_GT(kCheckFileNames, uint64_t{1} << 40);

  setClock(2024, 8, 24, 8, 28);
  const PatternNumber compared[] = {5};
  prepareCheckDirectories(p(), compared);
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  writeHostFile("checks\\check005\\08240828.wav", earlier);
  writeHostFile("checks\\check005\\a1240828.WAV", earlier);
  fillRing(0);
  std::vector<std::string> written;
  for (int i = 0; i < 3; ++i) {
    const CheckFileName name = writeCheckFile(p(), 5);
    written.emplace_back(name.data(), 8);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"A0240828", "A2240828", "A3240828"}));
  EXPECT_EQ(readHostFile("checks\\check005\\08240828.wav"), earlier);
  EXPECT_EQ(readHostFile("checks\\check005\\a1240828.WAV"), earlier);
  for (const std::string& name : written) {
    EXPECT_EQ(readHostFile("checks\\check005\\" + name + ".wav").size(), kPatternFileSize) << name;
  }
  // The next minute starts again from its own first name.
  setClock(2024, 8, 24, 8, 29);
  EXPECT_EQ(std::string(writeCheckFile(p(), 5).data(), 8), "08240829");
}

// Repeated fast scans all start at the host's minute, so one minute's names
// can be used up many times over: past the first 261 the coincidences still
// get names of their own, and nothing is overwritten.
TEST_F(CheckFileTest, AMinuteNeverRunsOutOfNames) {
  setClock(2024, 8, 24, 8, 28);
  const PatternNumber compared[] = {5};
  prepareCheckDirectories(p(), compared);
  const CheckFileName minute = {'0', '8', '2', '4', '0', '8', '2', '8'};
  constexpr uint64_t kEarlier = 1500;
  for (uint64_t k = 0; k < kEarlier; ++k) {
    const CheckFileName name = *checkFileVariant(minute, k);
    writeHostFile("checks\\check005\\" + std::string(name.data(), 8) + ".wav", {'x'});
  }
  fillRing(0);
  for (uint64_t k = kEarlier; k < kEarlier + 3; ++k) {
    const CheckFileName name = writeCheckFile(p(), 5);
    EXPECT_EQ(name, *checkFileVariant(minute, k));
    EXPECT_EQ(readHostFile("checks\\check005\\" + std::string(name.data(), 8) + ".wav").size(),
              kPatternFileSize);
  }
  EXPECT_EQ(readHostFile("checks\\check005\\Z9240828.wav"), std::vector<uint8_t>{'x'});
  EXPECT_EQ(readHostFile("checks\\check005\\ZZ240828.wav"), std::vector<uint8_t>{'x'});
}

TEST_F(CheckFileTest, MissingDirectoryIsAFileError) {
  fillRing(0);
  expectFileError([&] { writeCheckFile(p(), 3); });
}

}  // namespace
