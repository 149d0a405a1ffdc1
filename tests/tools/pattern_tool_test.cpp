// echovane-pattern as a shell meets it: the built executable run in a folder
// of its own, on sound files made here (44.1 kHz stereo, as a recorder makes
// them), and the program itself run on the patterns it made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "library/pattern_file.h"
#include "tests/tools/build_folder_test.h"

namespace fs = std::filesystem;

namespace {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A struck two-note bell, 3 s, as a function of time.
double bell(double t) {
  const bool second = t >= 1.5;
  const double f = second ? 523.25 : 659.25;
  const double s = second ? t - 1.5 : t;
  const double w = 2 * std::numbers::pi * f * s;
  return 0.3 * std::exp(-1.6 * s) *
         (std::sin(w) + 0.5 * std::sin(2.01 * w) + 0.25 * std::sin(3.02 * w));
}

class PatternTool : public BuildFolderTest {
 protected:
  PatternTool() : BuildFolderTest("echovane-pattern-") {}

  // Runs an executable of the build in the test's folder.
  Ran run(const std::string& program, const std::vector<std::string>& args) {
    Ran r;
    r.status = wait(start(program, args, ""));
    r.out = readText(dir_ / ".out");
    r.err = readText(dir_ / ".err");
    return r;
  }
  Ran tool(const std::vector<std::string>& args) { return run("echovane-pattern", args); }

  // A 44.1 kHz stereo file of `seconds`: soft noise, different on each side,
  // with the bell at `bellAt` (none when negative) at `level`.
  void writeStereo(const std::string& name, double seconds, double bellAt, double level,
                   uint32_t seed) {
    constexpr int kRate = 44100;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((dir_ / name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> data(2 * frames);
    uint32_t state = seed;
    auto noise = [&] {
      state = state * 1664525u + 1013904223u;
      return static_cast<double>(state >> 8) / (1u << 24) - 0.5;
    };
    for (size_t f = 0; f < frames; ++f) {
      const double t = static_cast<double>(f) / kRate - bellAt;
      const double s = bellAt >= 0 && t >= 0 && t < 3.0 ? level * bell(t) : 0.0;
      data[2 * f] = static_cast<float>(s + 0.01 * level * noise());
      data[2 * f + 1] = static_cast<float>(0.9 * s + 0.01 * level * noise());
    }
    sf_writef_float(file, data.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
  }
};

// A pattern taken from a 44.1 kHz stereo recording is found by a run in
// another recording of the same bell: /a ends with its number, and the
// listing carries its Cyrillic remark in code page 866.
TEST_F(PatternTool, AddFromAStereoFileThenARunFindsIt) {
  writeStereo("porch.wav", 6.0, 1.0, 1.0, 1);
  writeStereo("hall.wav", 20.0, 9.3, 1.0, 2);

  const Ran added = tool({"add", "4", "porch.wav", "--start", "1", "--remark", "Звонок"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.out.find("A run will accept it"), std::string::npos) << added.out;
  EXPECT_EQ(added.err, "");

  const std::vector<uint8_t> file = readBytes(dir_ / "patterns" / "patt004.wav");
  ASSERT_EQ(file.size(), kPatternFileSize);
  // The program's layout: its header, and its list chunk with the creation
  // text the file carries and the remark in code page 866.
  const WaveHeader header = waveHeader();
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  TimeStamp created;
  std::copy_n(file.begin() + kCreationTextOffset, kTimeStampLength, created.text.begin());
  Remark remark;
  const uint8_t cp866[] = {0x87, 0xA2, 0xAE, 0xAD, 0xAE, 0xAA};  // Звонок
  std::copy(std::begin(cp866), std::end(cp866), remark.cells.begin());
  remark.length = 6;
  const ListChunk list = patternListChunk(created, remark);
  EXPECT_TRUE(std::equal(list.begin(), list.end(), file.begin() + kListOffset));
  EXPECT_NE(created.view().find(" 20"), std::string::npos) << created.view();

  const Ran scan = run("echovane", {"--headless", "--line-in=hall.wav", "/p4", "/i", "/a"});
  EXPECT_EQ(scan.status, 4) << scan.out << scan.err;
  const std::string listing = readText(dir_ / "listing.lst");
  EXPECT_NE(listing.find("\r\n  \x87\xA2\xAE\xAD\xAE\xAA"), std::string::npos) << listing;
  EXPECT_NE(listing.find("   \x87\xA2\xAE\xAD\xAE\xAA"), std::string::npos) << listing;

  // The remark comes back as it was typed.
  const Ran listed = tool({"list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("  4  Звонок  "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("accepted"), std::string::npos) << listed.out;
}

// A stretch too quiet to move the slope bits is written all the same, as the
// recorder writes one, and refused with the count, the band and what to do.
TEST_F(PatternTool, AQuietStretchIsWrittenAndRefusedWithItsReason) {
  writeStereo("quiet.wav", 5.0, 1.0, 0.00002, 3);

  const Ran added = tool({"add", "2", "quiet.wav"});
  EXPECT_EQ(added.status, 1);
  EXPECT_EQ(readBytes(dir_ / "patterns" / "patt002.wav").size(), kPatternFileSize);
  for (const char* part : {"a run will refuse pattern 2", "zero bits", "8,732..9,699",
                           "louder or busier", "--start"}) {
    EXPECT_NE(added.err.find(part), std::string::npos) << part << "\n" << added.err;
  }
  const Ran listed = tool({"list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("  2  Pattern-002"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("refused: its image has"), std::string::npos) << listed.out;
  // The program refuses it too: the run never starts, nothing is listed.
  const Ran scan = run("echovane", {"--headless", "--line-in=quiet.wav", "/p2", "/i", "/a"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_FALSE(fs::exists(dir_ / "listing.lst"));
}

// A remark is stored in code page 866; what that page lacks, what is not
// UTF-8, control characters and more than 32 characters are refused by name,
// and nothing is written.
TEST_F(PatternTool, RemarksThePageCannotHoldAreRefused) {
  writeStereo("porch.wav", 4.0, 0.5, 1.0, 4);
  const struct {
    std::string remark;
    std::string says;
  } cases[] = {
      {"Bell 5 €", "\"€\" (U+20AC) is not in code page 866"},
      {"Glocke \xC3\xA4", "(U+00E4) is not in code page 866"},
      {"bad \xFF byte", "not UTF-8"},
      {"cut \xD0", "not UTF-8"},
      {"line\nbreak", "control character U+000A"},
      {std::string(33, 'x'), "33 characters; a remark holds at most 32"},
  };
  for (const auto& c : cases) {
    const Ran added = tool({"add", "9", "porch.wav", "--remark", c.remark});
    EXPECT_EQ(added.status, 1) << c.remark;
    EXPECT_NE(added.err.find(c.says), std::string::npos) << added.err;
    EXPECT_FALSE(fs::exists(dir_ / "patterns" / "patt009.wav")) << c.remark;
  }
  // 32 characters, Cyrillic and the signs of the program's page, are a remark.
  const std::string full = "Ёё≥≤ АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪ";
  const Ran added = tool({"add", "9", "porch.wav", "--remark", full});
  EXPECT_EQ(added.status, 0) << added.err;
  const std::vector<uint8_t> file = readBytes(dir_ / "patterns" / "patt009.wav");
  ASSERT_EQ(file.size(), kPatternFileSize);
  EXPECT_EQ(file.back(), 32);
  EXPECT_EQ(file[kRemarkOffset], 0xF0);
  EXPECT_EQ(file[kRemarkOffset + 2], 0xF2);
  EXPECT_EQ(file[kRemarkOffset + 31], 0x9A);
  EXPECT_NE(tool({"list"}).out.find(full), std::string::npos);
}

// A slot that holds a file is never overwritten without --replace. With it,
// the new sound replaces the old, the remark stays unless a new one is
// given, and the slot's check files go, as at a re-recording; remove takes
// the file and its check folder; export gives the sound as a plain WAV.
TEST_F(PatternTool, ReplaceRemoveAndExport) {
  writeStereo("porch.wav", 8.0, 1.0, 1.0, 5);
  ASSERT_EQ(tool({"add", "7", "porch.wav", "--start=1", "--remark=Door"}).status, 0);
  const fs::path slot = dir_ / "patterns" / "patt007.wav";
  const std::vector<uint8_t> first = readBytes(slot);
  fs::create_directories(dir_ / "checks" / "check007");
  std::ofstream(dir_ / "checks" / "check007" / "12240858.wav") << "old check";

  const Ran refused = tool({"add", "7", "porch.wav", "--start", "0.5"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("patterns/patt007.wav exists"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
  EXPECT_EQ(readBytes(slot), first);
  EXPECT_TRUE(fs::exists(dir_ / "checks" / "check007" / "12240858.wav"));

  const Ran replaced = tool({"add", "7", "porch.wav", "--start", "0.5", "--replace"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  const std::vector<uint8_t> second = readBytes(slot);
  ASSERT_EQ(second.size(), kPatternFileSize);
  EXPECT_FALSE(std::equal(first.begin(), first.begin() + kListOffset, second.begin()));
  EXPECT_EQ(std::string(second.begin() + kRemarkOffset, second.begin() + kRemarkOffset + 4),
            "Door");
  EXPECT_EQ(second.back(), 4);
  EXPECT_FALSE(fs::exists(dir_ / "checks" / "check007"));
  EXPECT_TRUE(fs::exists(dir_ / "checks"));

  const Ran exported = tool({"export", "7", "bell.wav"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  SF_INFO info{};
  SNDFILE* wav = sf_open((dir_ / "bell.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  EXPECT_EQ(info.samplerate, 6144);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::vector<int16_t> samples(kPatternSamples + 1);
  ASSERT_EQ(sf_read_short(wav, samples.data(), static_cast<sf_count_t>(samples.size())),
            static_cast<sf_count_t>(kPatternSamples));
  sf_close(wav);
  for (size_t i = 0; i < kPatternSamples; ++i) {
    ASSERT_EQ(samples[i], static_cast<int16_t>(second[44 + 2 * i] | second[45 + 2 * i] << 8)) << i;
  }
  EXPECT_EQ(tool({"export", "7", "bell.wav"}).status, 1) << "an existing file is kept";
  EXPECT_EQ(tool({"export", "7", "bell.wav", "--replace"}).status, 0);
  // --replace replaces a file, never what is not one.
  fs::create_directories(dir_ / "folder.wav");
  const Ran notAFile = tool({"export", "7", "folder.wav", "--replace"});
  EXPECT_EQ(notAFile.status, 1);
  EXPECT_NE(notAFile.err.find("folder.wav is not a file"), std::string::npos) << notAFile.err;
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.wav"));

  fs::create_directories(dir_ / "checks" / "check007");
  std::ofstream(dir_ / "checks" / "check007" / "A0240828.wav") << "check";
  // A folder inside keeps the check folder, and a link in its place is never
  // followed: both are refused before anything is changed.
  fs::create_directories(dir_ / "checks" / "check007" / "kept");
  const Ran kept = tool({"remove", "7"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("cannot remove the check folder checks/check007"), std::string::npos)
      << kept.err;
  EXPECT_TRUE(fs::exists(dir_ / "checks" / "check007" / "A0240828.wav"));
  EXPECT_TRUE(fs::exists(slot));
  fs::remove(dir_ / "checks" / "check007" / "kept");
  fs::create_directories(dir_ / "elsewhere");
  std::ofstream(dir_ / "elsewhere" / "precious.wav") << "keep";
  fs::rename(dir_ / "checks" / "check007", dir_ / "checks" / "moved");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "checks" / "check007");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"remove", "7"},
        std::vector<std::string>{"add", "7", "porch.wav", "--replace"}}) {
    const Ran linked = tool(args);
    EXPECT_EQ(linked.status, 1) << args[0];
    EXPECT_NE(linked.err.find("checks/check007 is a link"), std::string::npos) << linked.err;
    EXPECT_TRUE(fs::exists(dir_ / "elsewhere" / "precious.wav")) << args[0];
    EXPECT_EQ(readBytes(slot), second) << args[0];
  }
  fs::remove(dir_ / "checks" / "check007");
  fs::rename(dir_ / "checks" / "moved", dir_ / "checks" / "check007");

  const Ran removed = tool({"remove", "7"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(fs::exists(slot));
  EXPECT_FALSE(fs::exists(dir_ / "checks" / "check007"));
  EXPECT_EQ(tool({"remove", "7"}).status, 1) << "an empty slot";
  EXPECT_EQ(tool({"export", "7", "x.wav"}).status, 1) << "an empty slot";
}

// A plain 6144 Hz WAV put in a slot by hand is no pattern file: list says so
// and how to make one of it, and add --replace does.
TEST_F(PatternTool, ListPointsAtAFileThatIsNoPatternFile) {
  fs::create_directories(dir_ / "patterns");
  writeStereo("patterns/patt005.wav", 3.5, 0.2, 1.0, 6);
  const Ran listed = tool({"list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("patterns/patt005.wav is not a pattern file"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("add 5 patterns/patt005.wav --replace"), std::string::npos);
  EXPECT_EQ(tool({"add", "5", "patterns/patt005.wav", "--replace"}).status, 0);
  EXPECT_EQ(fs::file_size(dir_ / "patterns" / "patt005.wav"), kPatternFileSize);
}

// Bad use ends with 2 and a line that says what is wrong; a stretch the file
// does not have is a refusal.
TEST_F(PatternTool, BadUseAndShortFiles) {
  writeStereo("short.wav", 2.0, -1, 1.0, 7);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{}, 2, "usage: echovane-pattern"},
      {{"frob"}, 2, "unknown command 'frob'"},
      {{"add", "1"}, 2, "usage: echovane-pattern add N FILE"},
      {{"add", "256", "short.wav"}, 2, "'256' is not a pattern number"},
      {{"add", "x1", "short.wav"}, 2, "'x1' is not a pattern number"},
      {{"add", "1", "missing.wav"}, 2, "cannot read audio file 'missing.wav'"},
      {{"add", "1", "short.wav", "--start", "-1"}, 2, "--start wants seconds"},
      {{"add", "1", "short.wav", "--start"}, 2, "--start needs a value"},
      {{"add", "1", "short.wav", "--loud"}, 2, "unknown option '--loud'"},
      {{"list", "extra"}, 2, "usage: echovane-pattern list"},
      {{"list", "--remark", "x"}, 2, "--remark belongs to add"},
      {{"--dir", "nowhere", "list"}, 2, "no folder nowhere"},
      {{"add", "1", "short.wav"}, 1, "short.wav holds 2.00 s of sound"},
      {{"add", "1", "short.wav", "--start", "0.5"}, 1, "which need 3.50 s"},
  };
  for (const auto& c : cases) {
    const Ran r = tool(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "patterns" / "patt001.wav"));
  EXPECT_EQ(tool({"--help"}).status, 0);
}

// Of several files whose names differ from the program's only by case, the
// tool reads the one the program's DOS opens (the first in byte order),
// whatever order the host's directory lists them in.
TEST_F(PatternTool, NamesThatDifferByCaseMeanTheFileTheProgramReads) {
  writeStereo("porch.wav", 6.0, 1.0, 1.0, 9);
  writeStereo("hall.wav", 4.0, -1, 1.0, 10);
  // None is spelt as the program spells it (patterns\patt001.wav).
  const std::vector<std::string> spellings = {"pATT001.wav", "Patt001.WAV", "PaTt001.wav",
                                              "PATT001.WAV", "pAtT001.WAV", "PAtt001.wav"};
  for (size_t i = 0; i < spellings.size(); ++i) {
    const std::string slot = std::to_string(i + 2);
    ASSERT_EQ(tool({"add", slot, "porch.wav", "--start=1", "--remark=Spelt " + slot}).status, 0);
    fs::rename(dir_ / "patterns" / ("patt00" + slot + ".wav"), dir_ / "patterns" / spellings[i]);
  }
  const std::string expected = "Spelt 5";  // PATT001.WAV

  const Ran listed = tool({"list"});
  EXPECT_NE(listed.out.find("  1  " + expected + " "), std::string::npos) << listed.out;
  const Ran scan =
      run("echovane", {"--headless", "--line-in=hall.wav", "--events=run.jsonl", "/p1", "/i"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  const std::string events = readText(dir_ / "run.jsonl");
  EXPECT_NE(events.find("{\"number\":1,\"remark\":\"" + expected + "\"}"), std::string::npos)
      << events;
}

// --dir works in another folder, as a service's state folder.
TEST_F(PatternTool, DirWorksInAnotherFolder) {
  writeStereo("porch.wav", 4.0, 0.5, 1.0, 8);
  fs::create_directories(dir_ / "state");
  const Ran added = tool({"--dir", "state", "add", "3", "porch.wav"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_TRUE(fs::exists(dir_ / "state" / "patterns" / "patt003.wav"));
  EXPECT_NE(tool({"list", "--dir=state"}).out.find("  3  Pattern-003"), std::string::npos);
}

}  // namespace
