// The 255 slots: the start-up scan, the /p selection, marks, erasing and
// remarks, and the removal of check directories.
#include "library/pattern_library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <vector>

#include "library/library_files.h"
#include "library/pattern_file.h"
#include "pc/dos.h"
#include "tests/library/library_fixture.h"

namespace {

// Drives the slot table in memory together with the files on disk. Most tests plant files, let
// scanLibrary fill in which slots exist, their texts and the marks, and then change marks, remarks
// or files and check both sides. The scan has to come first, because marking, erasing and saving
// go by what it found. At most twelve slots can be marked at once, so the scan's own marks decide
// what the later calls in a test may do.
class PatternLibraryTest : public LibraryTest {
 protected:
  std::vector<int> marked() {
    std::vector<int> numbers;
    // Counts in an int and converts for the lookup; a counter of 8 bits would wrap from 255 to 0
    // and never end the loop.
    for (int n = 1; n <= 255; ++n) {
      if (p().library.patterns.selected.test(static_cast<PatternNumber>(n))) numbers.push_back(n);
    }
    return numbers;
  }
  // Both ends are included, so range(2, 13) has twelve numbers.
  std::vector<int> range(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
  }
  PatternLibrary& library() { return p().library.patterns; }
};

TEST_F(PatternLibraryTest, ScanWithoutPatternsFolderCreatesItAndFindsNothing) {
  scanLibrary(p());
  EXPECT_TRUE(std::filesystem::is_directory(hostPath("patterns")));
  EXPECT_EQ(library().exists.count(), 0);
  EXPECT_EQ(library().selected.count(), 0);
  // A slot without a file still has texts: a remark made from its number and a creation text of 18
  // spaces.
  EXPECT_EQ(library().remark(9).view(), "Pattern-009");
  EXPECT_EQ(library().creationText(9).view(), std::string(18, ' '));
}

// Slot 20 is found and its texts are read although the twelve marks are used up by then; the limit
// applies to marks only.
TEST_F(PatternLibraryTest, ScanMarksTheTwelveLowest) {
  for (int n = 1; n <= 20; ++n) plantPattern(static_cast<PatternNumber>(n), makeRemark("r"));
  scanLibrary(p());
  EXPECT_EQ(library().exists.count(), 20);
  EXPECT_EQ(marked(), range(1, 12));
  EXPECT_EQ(library().creationText(20).view(), "12:34   5 Jun 2024");
  EXPECT_EQ(library().remark(20).view(), "r");
}

// A replacement cut short after the old file was deleted: the complete
// temporary file takes the slot's place at the next start. Every other
// temporary file is a leftover and goes: one beside its slot's file, and
// partial ones of the sizes an end was seen to leave.
TEST_F(PatternLibraryTest, StartUpCompletesOnlyAnInterruptedRename) {
  plantPattern(1, makeRemark("old one"));
  int16_t* samples = transferPattern(p());
  for (size_t i = 0; i < kPatternSamples; ++i) samples[i] = static_cast<int16_t>(i);
  machine().dos().faults().failNextRename = true;
  expectFileError(
      [&] { writePatternFile(p(), "patterns\\patt001.wav", TimeStamp{}, makeRemark("new one")); });
  EXPECT_FALSE(hostExists("patterns\\patt001.wav"));
  const std::vector<uint8_t> recorded = readHostFile("patterns\\patt001.tmp");

  plantPattern(2, makeRemark("kept"));
  writeHostFile("patterns\\patt002.tmp",
                patternBytes(TimeStamp{}, makeRemark("stale"), [](size_t) { return int16_t{0}; }));
  const std::vector<uint8_t> whole =
      patternBytes(TimeStamp{}, makeRemark("cut"), [](size_t) { return int16_t{5}; });
  const struct {
    const char* name;
    size_t size;
  } partial[] = {{"patterns\\PATT003.TMP", 0},
                 {"patterns\\patt004.tmp", 44},
                 {"patterns\\patt005.tmp", 36908},
                 {"patterns\\patt006.tmp", kPatternFileSize - 1}};
  for (const auto& c : partial) {
    writeHostFile(c.name, std::vector<uint8_t>(whole.begin(), whole.begin() + c.size));
  }

  scanLibrary(p());
  EXPECT_EQ(readHostFile("patterns\\patt001.wav"), recorded);
  EXPECT_FALSE(hostExists("patterns\\patt001.tmp"));
  EXPECT_EQ(library().remark(1).view(), "new one");
  EXPECT_EQ(library().remark(2).view(), "kept");
  EXPECT_FALSE(hostExists("patterns\\patt002.tmp"));
  for (const auto& c : partial) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(hostExists(c.name));
  }
  for (int n = 3; n <= 6; ++n) EXPECT_FALSE(library().exists.test(static_cast<PatternNumber>(n)));
  EXPECT_EQ(marked(), (std::vector<int>{1, 2}));
}

// A re-record that ended after its temporary file was closed leaves it
// beside the old pattern; erasing the slot takes it along, so the erased
// pattern does not come back at the next start.
TEST_F(PatternLibraryTest, AnErasedPatternStaysErased) {
  plantPattern(3, makeRemark("old"));
  scanLibrary(p());
  writeHostFile("patterns\\patt003.tmp", patternBytes(TimeStamp{}, makeRemark("re-recorded"),
                                                      [](size_t) { return int16_t{1}; }));
  keepPressingEnter();
  ASSERT_TRUE(erasePattern(p(), 3));
  EXPECT_FALSE(hostExists("patterns\\patt003.tmp"));
  scanLibrary(p());
  EXPECT_FALSE(library().exists.test(3));
  EXPECT_FALSE(hostExists("patterns\\patt003.wav"));
}

// Check files of an empty slot are left from the pattern it held; they go at
// start-up. A pattern's own check files stay.
TEST_F(PatternLibraryTest, StartUpRemovesCheckFilesOfEmptySlots) {
  plantPattern(1, makeRemark("here"));
  writeHostFile("checks\\check001\\03070907.wav", {1});
  writeHostFile("checks\\check002\\03070907.wav", {2});
  writeHostFile("checks\\check002\\A0070907.wav", {3});
  scanLibrary(p());
  EXPECT_TRUE(hostExists("checks\\check001\\03070907.wav"));
  EXPECT_FALSE(hostExists("checks\\check002"));
}

// A recording's new file is complete before the old check files go, and they
// are gone before it takes the slot: an end between the steps never leaves the
// new pattern with the old pattern's check files.
TEST_F(PatternLibraryTest, ReRecordingRemovesOldCheckFilesBeforeTheRename) {
  plantPattern(4, makeRemark("old"));
  writeHostFile("checks\\check004\\03070907.wav", {1});
  machine().dos().faults().failNextRename = true;
  expectFileError([&] {
    writePatternFile(p(), "patterns\\patt004.wav", TimeStamp{}, makeRemark("new"), removeCheckFiles,
                     4);
  });
  EXPECT_FALSE(hostExists("checks\\check004"));
  scanLibrary(p());
  EXPECT_EQ(library().remark(4).view(), "new");
  EXPECT_FALSE(hostExists("checks\\check004"));

  // Old check files that resist: the recording fails whole, and its new file
  // does not turn up in the slot at the next start.
  machine().dos().mkdir("checks\\check007");
  machine().dos().mkdir("checks\\check007\\inner");
  expectFileError([&] {
    writePatternFile(p(), "patterns\\patt007.wav", TimeStamp{}, makeRemark("new"), removeCheckFiles,
                     7);
  });
  EXPECT_FALSE(hostExists("patterns\\patt007.tmp"));
  scanLibrary(p());
  EXPECT_FALSE(library().exists.test(7));
}

// A FIFO in a slot's place is no pattern, and the scan does not wait on it.
TEST_F(PatternLibraryTest, FifoInASlotIsAnEmptySlot) {
  // The folder is made by hand because the FIFO is created directly on the host, before any
  // pattern is planted.
  std::filesystem::create_directories(hostPath("patterns"));
  const std::string fifo = (hostPath("patterns") / "patt001.wav").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  plantPattern(2, makeRemark("two"));
  // Opening a FIFO to read can wait for a writer without end. The scan runs on its own thread so
  // that this becomes a failure after ten seconds instead of a test that hangs.
  auto scanning = std::async(std::launch::async, [&] { scanLibrary(p()); });
  if (scanning.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the scan is waiting on the FIFO";
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked open go on
  }
  // Waits for the thread to end before the marks are read, and passes on an exception thrown by
  // the scan.
  scanning.get();
  EXPECT_EQ(marked(), std::vector<int>{2});
  // Recording over it is refused like a write-protected file; the FIFO stays.
  expectFileError([&] { writePatternFile(p(), "patterns\\patt001.wav", TimeStamp{}, Remark{}); });
  // The type is checked as well, since a regular file put in the FIFO's place would also exist.
  struct stat st {};
  EXPECT_TRUE(::stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

TEST_F(PatternLibraryTest, SlotTwoHundredFiftyFiveIsFoundAndMarked) {
  plantPattern(255, Remark{});
  scanLibrary(p());
  EXPECT_EQ(marked(), std::vector<int>{255});
  // A stored length of 0 is kept as an empty remark; the default "Pattern-255" is not put in its
  // place.
  EXPECT_EQ(library().remark(255).length, 0);
}

TEST_F(PatternLibraryTest, OrderedListReplacesTheSelection) {
  for (int n = 1; n <= 6; ++n) plantPattern(static_cast<PatternNumber>(n), Remark{});
  scanLibrary(p());
  // The scan has marked all six. The list drops the marks it does not name, and its own order is
  // lost: 5, 3 comes back as 3, 5.
  const PatternNumber list[] = {5, 3};
  EXPECT_TRUE(selectOrdered(p(), list));
  EXPECT_EQ(marked(), (std::vector<int>{3, 5}));
  const PatternList run = selectedAscending(p());
  EXPECT_EQ(std::vector<int>(run.begin(), run.end()), (std::vector<int>{3, 5}));

  // One number without a file, here 7, is enough for a refusal, though 3 and 5 exist.
  const PatternNumber missing[] = {3, 7, 5};
  EXPECT_FALSE(selectOrdered(p(), missing));
}

TEST_F(PatternLibraryTest, WithoutMmxOnlyTheLowestMarkSurvives) {
  for (const int n : {4, 9, 12}) plantPattern(static_cast<PatternNumber>(n), Remark{});
  scanLibrary(p());
  p().hw.mmxPresent = 0;
  // The call does more than read: it also takes the marks of 9 and 12 out of the selection, as the
  // last check shows.
  const PatternList run = selectedAscending(p());
  EXPECT_EQ(std::vector<int>(run.begin(), run.end()), std::vector<int>{4});
  EXPECT_EQ(marked(), std::vector<int>{4});
}

TEST_F(PatternLibraryTest, ThirteenthMarkIsRefusedUnmarkingAlwaysWorks) {
  for (int n = 1; n <= 13; ++n) plantPattern(static_cast<PatternNumber>(n), Remark{});
  scanLibrary(p());
  keepPressingEnter();
  EXPECT_FALSE(toggleMark(p(), 13));
  EXPECT_EQ(marked(), range(1, 12));
  // Unmarking 1 leaves eleven marks, which makes room for 13 as the twelfth.
  EXPECT_TRUE(toggleMark(p(), 1));
  EXPECT_TRUE(toggleMark(p(), 13));
  EXPECT_EQ(marked(), range(2, 13));
  EXPECT_FALSE(toggleMark(p(), 14));  // an empty slot: nothing, and no question
  EXPECT_EQ(marked(), range(2, 13));
}

TEST_F(PatternLibraryTest, ErasingUnmarksAndResetsTheRemark) {
  plantPattern(3, makeRemark("Door bell"));
  machine().dos().mkdir("checks");
  writeHostFile("checks\\check003\\03070907.wav", {1, 2, 3});
  scanLibrary(p());
  // The key code has the scan code 01 in its high byte and the character 1B in its low byte.
  keepPressingEnter(0x011B);  // Esc answers No: nothing changes
  EXPECT_FALSE(erasePattern(p(), 3));
  EXPECT_TRUE(hostExists("patterns\\patt003.wav"));
  EXPECT_TRUE(library().selected.test(3));
  keepPressingEnter();  // Enter answers the preselected Yes
  // The check directory goes together with the pattern file, and the file in it does not prevent
  // that.
  EXPECT_TRUE(erasePattern(p(), 3));
  EXPECT_FALSE(hostExists("patterns\\patt003.wav"));
  EXPECT_FALSE(hostExists("checks\\check003"));
  EXPECT_FALSE(library().exists.test(3));
  EXPECT_FALSE(library().selected.test(3));
  EXPECT_EQ(library().remark(3).view(), "Pattern-003");
  EXPECT_FALSE(erasePattern(p(), 3));  // nothing left to erase, nothing asked
}

TEST_F(PatternLibraryTest, SavedRemarkMarksAnUnmarkedPattern) {
  plantPattern(2, makeRemark("old"));
  scanLibrary(p());
  // The scan has marked slot 2, so this takes the mark away and leaves it to saveRemark to set it
  // again.
  toggleMark(p(), 2);
  // The new text goes into the table first; saveRemark is given only the slot number and takes the
  // remark from there.
  library().remark(2) = makeRemark("new remark");
  saveRemark(p(), 2);
  EXPECT_TRUE(library().selected.test(2));
  EXPECT_EQ(readSlotInfo(p(), "patterns\\patt002.wav")->remark.view(), "new remark");

  library().remark(40) = makeRemark("kept for recording");
  saveRemark(p(), 40);  // no file: the remark stays in memory only
  EXPECT_FALSE(hostExists("patterns\\patt040.wav"));
  EXPECT_EQ(library().remark(40).view(), "kept for recording");
}

// The first call finds no "checks" folder at all, the second an empty one. Neither is a file
// error, and the parent folder is kept.
TEST_F(PatternLibraryTest, RemovingAMissingCheckDirectoryDoesNothing) {
  removeCheckDirectory(p(), 8);
  machine().dos().mkdir("checks");
  removeCheckDirectory(p(), 8);
  EXPECT_TRUE(std::filesystem::is_directory(hostPath("checks")));
}

// DOS does not remove a directory that still has something in it, so the inner one makes the
// removal fail. The files deleted before that are not brought back.
TEST_F(PatternLibraryTest, CheckDirectoryWithASubdirectoryIsAFileError) {
  machine().dos().mkdir("checks");
  machine().dos().mkdir("checks\\check005");
  machine().dos().mkdir("checks\\check005\\inner");
  writeHostFile("checks\\check005\\11051409.wav", {0});
  expectFileError([&] { removeCheckDirectory(p(), 5); });
  EXPECT_FALSE(hostExists("checks\\check005\\11051409.wav"));  // files go first
  EXPECT_TRUE(hostExists("checks\\check005\\inner"));
}

TEST_F(PatternLibraryTest, FailedDeletionsEndTheProgram) {
  plantPattern(6, Remark{});
  scanLibrary(p());
  // Armed after the scan, so that the deletion it hits is the one made by erasePattern.
  machine().dos().faults().failNextDelete = true;
  expectFileError([&] { erasePattern(p(), 6); });
  EXPECT_TRUE(hostExists("patterns\\patt006.wav"));

  machine().dos().mkdir("checks");
  machine().dos().mkdir("checks\\check006");
  writeHostFile("checks\\check006\\01010101.wav", {0});
  // The fault is for the next deletion only and has to be armed again for the second part.
  machine().dos().faults().failNextDelete = true;
  expectFileError([&] { removeCheckDirectory(p(), 6); });
  EXPECT_TRUE(hostExists("checks\\check006\\01010101.wav"));
}

}  // namespace
