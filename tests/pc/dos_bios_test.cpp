// DOS's file services on a scratch directory, with injected faults; the
// BIOS clock services; CPUID; --machine parsing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "pc/dos.h"
#include "pc/time_bios.h"
#include "pc_rig.h"

namespace {

namespace fs = std::filesystem;

// Fixture giving each test a machine whose DOS drive is a fresh scratch directory. The working
// directory is set in host before the machine is built from it, and m is declared last so that it
// is destroyed before host.
struct DosTest : ::testing::Test {
  DosTest() {
    // mkdtemp writes the unique name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ev_dos_XXXXXX";
    root = ::mkdtemp(pattern);
    host.workingDirectory = root;
    m = std::make_unique<pc::Machine>(rig::manualConfig(), host);
  }
  // The body runs before the members are destroyed, so the machine still exists while its
  // directory is deleted. A handle a test left open does not stop that on a POSIX host.
  ~DosTest() override { fs::remove_all(root); }
  // Reads through the host and not through DOS, so the check does not depend on the layer under
  // test. A missing file also comes back as an empty string, so an empty result does not prove
  // that the file exists.
  std::string slurp(const std::string& name) {
    std::ifstream in(root + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  pc::Dos& dos() { return m->dos(); }
  std::string root;
  pc::HostInterfaces host;
  std::unique_ptr<pc::Machine> m;
};

TEST_F(DosTest, CreateWriteSeekReadAndCaseInsensitiveNames) {
  ASSERT_TRUE(dos().mkdir("patterns").ok());
  pc::DosResult h = dos().create("patterns\\patt001.wav");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos().write(h.value, "hello world", 11).value, 11);
  EXPECT_TRUE(dos().close(h.value).ok());
  EXPECT_EQ(slurp("patterns/patt001.wav"), "hello world");

  pc::DosResult r = dos().open("PATTERNS\\PATT001.WAV", pc::OpenMode::Read);
  ASSERT_TRUE(r.ok());
  // The file holds 11 bytes, so End with offset 0 reports 11. Going back to 6 leaves five bytes,
  // "world", which is what the 16-byte read below returns.
  EXPECT_EQ(dos().seek(r.value, pc::SeekOrigin::End, 0).position, 11u);
  EXPECT_EQ(dos().seek(r.value, pc::SeekOrigin::Start, 6).position, 6u);
  // Zeroed because read adds no terminator of its own to the five bytes; the string comparison
  // relies on the zeros behind them.
  char buffer[16] = {};
  EXPECT_EQ(dos().read(r.value, buffer, 16).value, 5);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(dos().read(r.value, buffer, 16).value, 0) << "at the end";
  dos().close(r.value);

  // Creating again truncates.
  h = dos().create("Patterns\\Patt001.wav");
  dos().close(h.value);
  EXPECT_EQ(slurp("patterns/patt001.wav"), "");
  EXPECT_FALSE(fs::exists(root + "/Patterns")) << "the existing directory was used";
}

TEST_F(DosTest, ErrorsHaveDosCodes) {
  EXPECT_EQ(dos().open("missing.txt", pc::OpenMode::Read).error, pc::kDosFileNotFound);
  // A missing folder on the way to the name gives "path not found", while a missing last part, as
  // in the line above, gives "file not found".
  EXPECT_EQ(dos().create("nodir\\file.txt").error, pc::kDosPathNotFound);
  EXPECT_EQ(dos().remove("missing.txt").error, pc::kDosFileNotFound);
  EXPECT_EQ(dos().close(42).error, pc::kDosInvalidHandle);
  ASSERT_TRUE(dos().mkdir("checks").ok());
  // Differs from the existing folder in case alone, so it counts as a duplicate, although a
  // case-sensitive host would gladly make a second directory.
  EXPECT_EQ(dos().mkdir("CHECKS").error, pc::kDosAccessDenied);
  pc::DosResult h = dos().create("checks\\a.wav");
  dos().close(h.value);
  EXPECT_EQ(dos().rmdir("checks").error, pc::kDosAccessDenied) << "not empty";
  EXPECT_TRUE(dos().remove("CHECKS\\A.WAV").ok());
  EXPECT_TRUE(dos().rmdir("checks").ok());
}

// A ".." at the top of the drive stays at the top, and a drive letter with a leading backslash
// also means the scratch directory. All three files therefore land directly under root.
TEST_F(DosTest, NamesStayInsideTheWorkingDirectory) {
  pc::DosResult h = dos().create("..\\..\\escape.txt");
  ASSERT_TRUE(h.ok());
  dos().close(h.value);
  EXPECT_TRUE(fs::exists(root + "/escape.txt"));
  h = dos().create("C:\\top.txt");
  ASSERT_TRUE(h.ok());
  dos().close(h.value);
  EXPECT_TRUE(fs::exists(root + "/top.txt"));
}

TEST_F(DosTest, FindListsOrdinaryFilesMatchingTheWildcard) {
  fs::create_directories(root + "/patterns/patt003.wav");  // a directory: never listed
  // Of these, notes.txt fails the wildcard and a-very-long-name.wav does not fit an 8.3 name. The
  // two left are created in reverse order and in mixed case, to show that results come sorted and
  // in upper case.
  for (const char* name : {"patt002.wav", "PATT001.WAV", "notes.txt", "a-very-long-name.wav"})
    std::ofstream(root + "/patterns/" + name) << "x";
  pc::FindData dta;
  std::vector<std::string> found;
  // The search state travels in dta, so the same structure must be passed to each findNext. The
  // call that ends the loop leaves the last match in place, which is why dta.size can still be
  // checked afterwards.
  for (pc::DosResult r = dos().findFirst("patterns\\*.wav", 0, dta); r.ok();
       r = dos().findNext(dta))
    found.push_back(dta.name);
  EXPECT_EQ(found, (std::vector<std::string>{"PATT001.WAV", "PATT002.WAV"}));
  EXPECT_EQ(dta.size, 1u);
  // An existing folder without a match reports "no more files"; a folder that does not exist
  // reports "path not found".
  EXPECT_EQ(dos().findFirst("patterns\\*.xyz", 0, dta).error, pc::kDosNoMoreFiles);
  EXPECT_EQ(dos().findFirst("nowhere\\*.*", 0, dta).error, pc::kDosPathNotFound);
}

TEST_F(DosTest, InjectedFaults) {
  pc::DosResult h = dos().create("out.bin");
  // Writes are counted from one: the first is whole, the second stores 3 of its 4 bytes and still
  // succeeds, the third fails and stores nothing, the fourth is whole again. The file thus holds
  // abcd + efg + mnop.
  dos().faults().shortWriteNumber = 2;
  dos().faults().failWriteNumber = 3;
  EXPECT_EQ(dos().write(h.value, "abcd", 4).value, 4);
  pc::DosResult shortWrite = dos().write(h.value, "efgh", 4);
  EXPECT_TRUE(shortWrite.ok());
  EXPECT_EQ(shortWrite.value, 3);
  EXPECT_FALSE(dos().write(h.value, "ijkl", 4).ok());
  EXPECT_EQ(dos().write(h.value, "mnop", 4).value, 4) << "one fault each";
  dos().faults().failNextClose = true;
  EXPECT_FALSE(dos().close(h.value).ok());
  EXPECT_EQ(slurp("out.bin"), "abcdefgmnop");

  dos().faults().failNextCreate = true;
  EXPECT_FALSE(dos().create("other.bin").ok());
  EXPECT_FALSE(fs::exists(root + "/other.bin"));
  dos().faults().failNextDelete = true;
  EXPECT_FALSE(dos().remove("out.bin").ok());
  EXPECT_TRUE(fs::exists(root + "/out.bin"));
  dos().mkdir("d");
  dos().faults().failNextRmdir = true;
  EXPECT_FALSE(dos().rmdir("d").ok());
  EXPECT_TRUE(fs::exists(root + "/d"));
  // The fault was used up by the failed call, so the same call now goes through.
  EXPECT_TRUE(dos().rmdir("d").ok());
}

// DOS's rename refuses a name that exists; it moves a file within the drive.
TEST_F(DosTest, RenameRefusesAnExistingName) {
  std::ofstream(root + "/a.tmp") << "new";
  std::ofstream(root + "/a.wav") << "old";
  ASSERT_TRUE(dos().mkdir("d").ok());
  // The target matches a.wav whatever its case. Without that match a case-sensitive host would see
  // a free name and perform the rename.
  EXPECT_EQ(dos().rename("a.tmp", "A.WAV").error, pc::kDosAccessDenied);
  EXPECT_EQ(slurp("a.wav"), "old");
  EXPECT_EQ(slurp("a.tmp"), "new");
  ASSERT_TRUE(dos().remove("a.wav").ok());
  EXPECT_TRUE(dos().rename("A.TMP", "a.wav").ok());
  EXPECT_EQ(slurp("a.wav"), "new");
  EXPECT_FALSE(fs::exists(root + "/a.tmp"));
  EXPECT_TRUE(dos().rename("a.wav", "D\\b.wav").ok());
  EXPECT_EQ(slurp("d/b.wav"), "new");

  EXPECT_EQ(dos().rename("missing", "x").error, pc::kDosFileNotFound);
  EXPECT_EQ(dos().rename("d\\b.wav", "nodir\\b.wav").error, pc::kDosPathNotFound);
  // A directory is refused although the target name is free.
  EXPECT_EQ(dos().rename("d", "e").error, pc::kDosAccessDenied) << "ordinary files only";
  dos().faults().failNextRename = true;
  EXPECT_EQ(dos().rename("d\\b.wav", "c.wav").error, pc::kDosAccessDenied);
  EXPECT_EQ(slurp("d/b.wav"), "new");
}

// A FIFO or a socket does not exist for the program, and no service waits on
// one; a character device is used as a file.
TEST_F(DosTest, FifosAndSocketsDoNotExistAndNothingWaits) {
  // The FIFO has the name of an ordinary pattern file, and the test asks for it in upper case, so
  // the lookup has to find it through case matching and then look at what kind of file it is.
  const std::string fifo = root + "/patt001.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Binding a Unix socket to a path creates a socket file there, the second kind of file to be
  // tried.
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/sock.wav", root.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::ofstream(root + "/other.wav") << "x";

  for (const char* name : {"PATT001.WAV", "sock.wav"}) {
    SCOPED_TRACE(name);
    // Run on a second thread because opening a FIFO normally blocks until the other end is opened;
    // a service that did so would otherwise hang the whole test run.
    auto tried = std::async(std::launch::async, [&] {
      std::vector<uint16_t> errors;
      for (pc::OpenMode mode : {pc::OpenMode::Read, pc::OpenMode::Write, pc::OpenMode::ReadWrite})
        errors.push_back(dos().open(name, mode).error);
      errors.push_back(dos().create(name).error);
      errors.push_back(dos().remove(name).error);
      errors.push_back(dos().rename(name, "moved.wav").error);
      errors.push_back(dos().rename("other.wav", name).error);
      return errors;
    });
    // get() below would wait for ever on a blocked service, so both ends of the FIFO are opened
    // briefly. The write end frees a blocked reader and the read end frees a blocked writer;
    // O_NONBLOCK keeps these opens from blocking themselves.
    if (tried.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "a service is waiting on the FIFO";
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked open go on
      ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    }
    using pc::kDosAccessDenied, pc::kDosFileNotFound;
    // In order: three opens, create, remove, rename from the name, rename onto it. Using the name
    // as an existing file gives "not found"; claiming it for a new file gives "access denied",
    // since the host still has something there.
    EXPECT_EQ(tried.get(),
              (std::vector<uint16_t>{kDosFileNotFound, kDosFileNotFound, kDosFileNotFound,
                                     kDosAccessDenied, kDosFileNotFound, kDosFileNotFound,
                                     kDosAccessDenied}));
  }
  ::close(server);
  struct stat st {};
  EXPECT_TRUE(::stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "left as it was";
  EXPECT_EQ(slurp("other.wav"), "x");

  // The link leads to a character device, which must not be caught by the rule for FIFOs and
  // sockets.
  ASSERT_EQ(::symlink("/dev/null", (root + "/null.lst").c_str()), 0);
  pc::DosResult h = dos().open("null.lst", pc::OpenMode::Write);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos().write(h.value, "line", 4).value, 4);
  EXPECT_TRUE(dos().close(h.value).ok());
}

// A file that the host lets be written only by appending (chattr +a) opens
// for writing all the same; writes at its end go through, others are refused,
// and it cannot be truncated.
TEST_F(DosTest, AppendOnlyFileOpensForAppending) {
  std::ofstream(root + "/listing.lst") << "abc";
  // Simulates the attribute, since setting the real one takes privileges and a file system that
  // supports it.
  dos().faults().appendOnlyFiles = true;
  EXPECT_EQ(dos().create("listing.lst").error, pc::kDosAccessDenied);
  pc::DosResult h = dos().open("listing.lst", pc::OpenMode::Write);
  ASSERT_TRUE(h.ok()) << h.error;
  EXPECT_EQ(dos().seek(h.value, pc::SeekOrigin::End, 0).position, 3u);
  EXPECT_EQ(dos().write(h.value, "def", 3).value, 3);
  // Moving the position succeeds; it is the write away from the end that is refused. The final
  // contents show that the refused byte changed nothing.
  ASSERT_TRUE(dos().seek(h.value, pc::SeekOrigin::Start, 1).ok());
  EXPECT_EQ(dos().write(h.value, "x", 1).error, pc::kDosAccessDenied);
  EXPECT_TRUE(dos().close(h.value).ok());
  EXPECT_EQ(slurp("listing.lst"), "abcdef");
}

// Names are matched whatever their case from a listing of the folder that is
// read again only when the folder has changed; the layer's own changes are
// applied to it.
TEST_F(DosTest, FolderIsListedOnceUntilItChanges) {
  const std::string folder = root + "/checks";
  fs::create_directories(folder);
  for (int i = 0; i < 200; ++i) std::ofstream(folder + "/F" + std::to_string(i) + ".WAV") << "x";
  // A folder that changed a while ago, so that its time stamp tells.
  const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), anHourAgo, 0), 0);

  const uint64_t before = dos().folderListings();
  // A name that is absent in one spelling may exist in another case, so a miss cannot be settled
  // without the listing. Fifty misses would show up as fifty listings if it were not kept.
  for (int i = 0; i < 50; ++i) {
    const std::string name = "checks\\new" + std::to_string(i) + ".wav";
    EXPECT_EQ(dos().open(name.c_str(), pc::OpenMode::Read).error, pc::kDosFileNotFound);
  }
  pc::DosResult h = dos().open("checks\\f7.wav", pc::OpenMode::Read);
  EXPECT_TRUE(h.ok());
  dos().close(h.value);
  for (const char* name : {"checks\\Made.wav", "checks\\gone.wav"}) {
    h = dos().create(name);
    ASSERT_TRUE(h.ok());
    dos().close(h.value);
  }
  EXPECT_TRUE(dos().remove("checks\\GONE.WAV").ok());
  EXPECT_TRUE(dos().rename("checks\\f8.wav", "checks\\Moved.wav").ok());
  h = dos().open("checks\\MADE.WAV", pc::OpenMode::Read);
  EXPECT_TRUE(h.ok()) << "a file the layer made is found in any case";
  dos().close(h.value);
  EXPECT_TRUE(fs::exists(folder + "/Moved.wav"));
  EXPECT_EQ(dos().open("checks\\gone.wav", pc::OpenMode::Read).error, pc::kDosFileNotFound);
  EXPECT_EQ(dos().open("checks\\f8.wav", pc::OpenMode::Read).error, pc::kDosFileNotFound);
  // The creates, the remove and the rename also changed the folder's time stamp, yet they must not
  // cause another listing, because the layer has already entered them in the one it holds.
  EXPECT_EQ(dos().folderListings() - before, 1u) << "listed once for 56 lookups";

  // Changes made beside the layer are seen.
  std::ofstream(folder + "/EXTRA.WAV") << "x";
  fs::remove(folder + "/F9.WAV");
  // The two changes above went straight to the host, so the kept listing is out of date. This
  // lookup has to notice the changed folder and read it again.
  h = dos().open("checks\\extra.wav", pc::OpenMode::Read);
  EXPECT_TRUE(h.ok());
  dos().close(h.value);
  EXPECT_EQ(dos().open("checks\\f9.wav", pc::OpenMode::Read).error, pc::kDosFileNotFound);
}

TEST_F(DosTest, AFullDeviceGivesAShortCount) {
  // /dev/full opens like any file, but writing to it fails with "no space left", which gives a
  // full disk without filling one.
  ASSERT_EQ(::symlink("/dev/full", (root + "/listing.lst").c_str()), 0);
  pc::DosResult h = dos().open("listing.lst", pc::OpenMode::Write);
  ASSERT_TRUE(h.ok());
  pc::DosResult w = dos().write(h.value, "line\r\n", 6);
  EXPECT_TRUE(!w.ok() || w.value < 6) << "reported as a failure or a short count";
  dos().close(h.value);
}

TEST_F(DosTest, VectorsThroughDos) {
  pc::FarPtr handler = m->codeAddress([] {});
  pc::FarPtr saved = dos().getVector(0x0D);
  dos().setVector(0x0D, handler);
  EXPECT_EQ(dos().getVector(0x0D), handler);
  // The vector table starts at 0:0 with four bytes for each interrupt, offset first and then
  // segment. Vector 0Dh is therefore at 34h, and setting it through DOS must change that memory.
  EXPECT_EQ(m->read16({0, 0x0D * 4}), handler.offset);
  dos().setVector(0x0D, saved);
  EXPECT_EQ(m->vector(0x0D), saved);
}

// terminate does not return: it throws Terminated with the exit code, so FAIL is reached only if
// it comes back.
TEST_F(DosTest, TerminateUnwindsWithTheCode) {
  try {
    dos().terminate(7);
    FAIL();
  } catch (const pc::Terminated& t) {
    EXPECT_EQ(t.code, 7);
  }
}

TEST(Bios, RealTimeClockInBcdAndTheBusyHook) {
  pc::HostInterfaces host;
  pc::Machine m(rig::manualConfig(), host);
  std::tm t{};
  // tm counts years from 1900 and months from 0, so month 4 is May and the clock should read 05.
  // The -1 in tm_isdst lets mktime work out daylight saving for the host's time zone.
  t.tm_year = 2000 - 1900;
  t.tm_mon = 4;
  t.tm_mday = 27;
  t.tm_hour = 16;
  t.tm_min = 13;
  t.tm_sec = 58;
  t.tm_isdst = -1;
  m.timeBios().setLocalTime(std::mktime(&t));
  // The count is shared by both services: one time read and one date read use it up, and the third
  // read returns a real time.
  m.timeBios().reportBusy(2);
  EXPECT_TRUE(m.timeBios().readTime().busy);
  EXPECT_TRUE(m.timeBios().readDate().busy);
  pc::RtcTime time = m.timeBios().readTime();
  ASSERT_FALSE(time.busy);
  // BCD keeps one decimal digit in each half byte, so 16 hours reads as 16h and not as 10h.
  EXPECT_EQ(time.hours, 0x16);
  EXPECT_EQ(time.minutes, 0x13);
  EXPECT_EQ(time.seconds, 0x58);
  pc::RtcDate date = m.timeBios().readDate();
  EXPECT_EQ(date.century, 0x20);
  EXPECT_EQ(date.year, 0x00);
  EXPECT_EQ(date.month, 0x05);
  EXPECT_EQ(date.day, 0x27);
  // 16:13:58 plus three seconds is 16:14:01, so the carry shows in the minutes.
  m.clock().advance(pc::ticksFromSeconds(3));  // the machine's time moves the clock
  EXPECT_EQ(m.timeBios().readTime().minutes, 0x14);
}

TEST(Bios, WaitServiceIdlesForItsTime) {
  pc::HostInterfaces host;
  pc::Machine m(rig::manualConfig(), host);
  uint64_t start = m.clock().now();
  // The argument is in microseconds, here a quarter of a second. The wait may not end early, and
  // may overshoot by less than a millisecond.
  m.timeBios().wait(250000);
  uint64_t waited = m.clock().now() - start;
  EXPECT_GE(waited, pc::ticksFromMicroseconds(250000));
  EXPECT_LT(waited, pc::ticksFromMicroseconds(251000));
}

TEST(Bios, DataAreaAsTheBiosLeavesIt) {
  for (bool vds : {false, true}) {
    pc::HostInterfaces host;
    pc::MachineConfig config = rig::manualConfig();
    config.vds = vds;
    pc::Machine m(config, host);
    // Bit 5 of the byte at 40:7B tells programs that Virtual DMA Services are present.
    EXPECT_EQ(m.read8({0x40, 0x7B}) & 0x20, vds ? 0x20 : 0);
    EXPECT_EQ(m.read16({0x40, 0x63}), 0x3D4);
    // Head and tail of the keyboard buffer are equal, which means it is empty; both point at its
    // start, 1Eh.
    EXPECT_EQ(m.read16({0x40, 0x1A}), 0x1E);
    EXPECT_EQ(m.read16({0x40, 0x1C}), 0x1E);
    EXPECT_EQ(m.read16({0x40, 0x80}), 0x1E);  // the keyboard buffer's bounds
    EXPECT_EQ(m.read16({0x40, 0x82}), 0x3E);
    EXPECT_EQ(m.read16({0x40, 0x13}), 640);
    EXPECT_EQ(m.read8({0x40, 0x49}), 3);  // text mode, 80 x 25, 16 lines a character
    EXPECT_EQ(m.read16({0x40, 0x4A}), 80);
    // This byte holds the number of rows less one, so 24 stands for 25 lines.
    EXPECT_EQ(m.read8({0x40, 0x84}), 24);
    EXPECT_EQ(m.read16({0x40, 0x85}), 16);
  }
}

TEST(Cpu, CpuidMmxBitAndTheIdFlag) {
  for (bool mmx : {false, true}) {
    pc::HostInterfaces host;
    pc::MachineConfig config = rig::manualConfig();
    config.mmx = mmx;
    pc::Machine m(config, host);
    uint32_t flags = m.readEflags();
    // Programs detect CPUID by flipping the ID flag and checking that the change stays, so the
    // flag must be writable whether or not MMX is on.
    m.writeEflags(flags ^ pc::kEflagsId);
    EXPECT_NE(m.readEflags() & pc::kEflagsId, flags & pc::kEflagsId) << "CPUID exists";
    EXPECT_EQ((m.cpuid(1).edx >> 23) & 1, mmx ? 1u : 0u);
  }
}

TEST(Machine, CommandTailAndAlignedAllocations) {
  pc::HostInterfaces host;
  pc::Machine m(rig::manualConfig(), host);
  m.setCommandTail(" /sL /v22");
  uint16_t psp = m.pspSegment();
  // The tail has nine characters. The length byte at 80h counts them, they fill 81h to 89h, and
  // the carriage return at 8Ah is not part of the count.
  EXPECT_EQ(m.read8({psp, 0x80}), 9);
  EXPECT_EQ(m.read8({psp, 0x81}), ' ');
  EXPECT_EQ(m.read8({psp, 0x89}), '2');
  EXPECT_EQ(m.read8({psp, 0x8A}), 0x0D);
  uint32_t a = m.allocate(100);
  // Alignment to 64 KB makes the block start on a DMA page, so its 37164 bytes lie within one
  // page.
  uint32_t b = m.allocate(37164, 0x10000);
  EXPECT_EQ(b % 0x10000, 0u);
  EXPECT_GE(b, a + 100);
  EXPECT_LT(b + 37164, 0xA0000u);
  // 1 MiB is more than all 640 KB of conventional memory, so the request throws.
  EXPECT_THROW(m.allocate(0x100000), std::runtime_error);
}

struct OptionCase {
  const char* text;
  bool ok;
};
// Makes GoogleTest show the option text for a failing case instead of the structure's raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.text;
}

class MachineOption : public ::testing::TestWithParam<OptionCase> {};

// The parser returns an error text, or nothing on success, hence the negation before comparing
// with ok.
TEST_P(MachineOption, AcceptsTheListedValuesOnly) {
  pc::MachineConfig config;
  EXPECT_EQ(!pc::parseMachineOption(GetParam().text, config).has_value(), GetParam().ok)
      << GetParam().text;
}

// The refused cases cover values outside the lists, a version without its minor part, a word where
// a number is expected, an unknown key, and a key without a value.
INSTANTIATE_TEST_SUITE_P(
    Texts, MachineOption,
    ::testing::Values(OptionCase{"sb=280,dsp=3.02,irq=10,dma=3,hdma=none,mmx=0,mouse=0,vds=0",
                                 true},
                      OptionCase{"sb=none", true}, OptionCase{"irq=none,dma=none", true},
                      OptionCase{"mmx=auto", true}, OptionCase{"sb=230", false},
                      OptionCase{"irq=4", false}, OptionCase{"dma=2", false},
                      OptionCase{"hdma=4", false}, OptionCase{"dsp=4", false},
                      OptionCase{"dsp=4.5", false}, OptionCase{"mouse=yes", false},
                      OptionCase{"speed=fast", false}, OptionCase{"irq", false}));

TEST(MachineOption, SetsTheFields) {
  pc::MachineConfig config;
  ASSERT_FALSE(
      pc::parseMachineOption("sb=280,dsp=3.02,irq=10,dma=3,hdma=none,mmx=1,mouse=0,vds=0", config));
  EXPECT_EQ(config.sbBase, 0x280);
  EXPECT_EQ(config.dspMajor, 3);
  // The minor version is read as a number, so "02" gives 2.
  EXPECT_EQ(config.dspMinor, 2);
  EXPECT_EQ(config.irq, 10);
  EXPECT_EQ(config.dma8, 3);
  EXPECT_FALSE(config.dma16);
  EXPECT_EQ(config.mmx, true);
  EXPECT_FALSE(config.mouse);
  EXPECT_FALSE(config.vds);
  std::optional<std::string> error = pc::parseMachineOption("irq=4", config);
  ASSERT_TRUE(error);
  // The message has to name the option at fault, so that a user who gave several can tell which
  // one was refused.
  EXPECT_NE(error->find("irq"), std::string::npos);
}

}  // namespace
