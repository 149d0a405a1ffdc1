// echovane-pattern as a shell meets it: the built executable run in a folder
// of its own, on sound files made here (44.1 kHz stereo, as a recorder makes
// them), and the program itself run on the patterns it made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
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
  // with `bellLength` seconds of the bell at `bellAt` (none when negative) at
  // `level`.
  void writeStereo(const std::string& name, double seconds, double bellAt, double level,
                   uint32_t seed, double bellLength = 3.0) {
    writeSound(
        name, seconds,
        [&](double t) {
          const double s = t - bellAt;
          return bellAt >= 0 && s >= 0 && s < bellLength ? level * bell(s) : 0.0;
        },
        0.01 * level, seed);
  }

  // A 44.1 kHz stereo file of `seconds` of `sound`(t), over noise of `noise`
  // that differs on each side.
  template <typename Sound>
  void writeSound(const std::string& name, double seconds, Sound sound, double noiseLevel,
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
      const double s = sound(static_cast<double>(f) / kRate);
      data[2 * f] = static_cast<float>(s + noiseLevel * noise());
      data[2 * f + 1] = static_cast<float>(0.9 * s + noiseLevel * noise());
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

// A stretch a run will refuse is written all the same, as the recorder
// writes one, and refused with the count, the band, what to do for too many
// or too few zero bits, and how to retry in the slot that now holds it.
TEST_F(PatternTool, AStretchARunRefusesIsWrittenWithItsReason) {
  writeStereo("quiet.wav", 5.0, 1.0, 0.00002, 3);
  // Rising for 9 ms, falling at once: most slope bits are ones.
  writeSound(
      "saw.wav", 4.0, [](double t) { return 0.5 * std::fmod(t * 110.0, 1.0); }, 0.0, 3);
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {"quiet.wav", "Too many zero bits: the stretch is too quiet or too smooth"},
      {"saw.wav", "Too few zero bits: the sound rises for longer than it falls"},
  };
  for (const auto& c : cases) {
    const Ran added = tool({"add", "2", c.file, "--replace"});
    EXPECT_EQ(added.status, 1) << c.file;
    EXPECT_EQ(readBytes(dir_ / "patterns" / "patt002.wav").size(), kPatternFileSize);
    for (const std::string& part :
         {std::string("a run will refuse pattern 2"), std::string("zero bits"),
          std::string("8,732..9,699"), c.says, std::string("--start"),
          std::string("slot 2 now holds this refused pattern; the same add with --replace")}) {
      EXPECT_NE(added.err.find(part), std::string::npos) << part << "\n" << added.err;
    }
    EXPECT_EQ(added.err.find(cases[&c == &cases[0] ? 1 : 0].says), std::string::npos) << added.err;
    const Ran listed = tool({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("  2  Pattern-002"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("refused: its image has"), std::string::npos) << listed.out;
  }
  // The program refuses it too: the run never starts, nothing is listed.
  const Ran scan = run("echovane", {"--headless", "--line-in=quiet.wav", "/p2", "/i", "/a"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_FALSE(fs::exists(dir_ / "listing.lst"));
}

// A sound shorter than 3 s becomes a pattern with --fill, soft noise before
// it, and a run finds it in a recording that holds it, cut as short.
TEST_F(PatternTool, FillMakesAPatternOfAShortSoundThatARunFinds) {
  for (const double length : {0.5, 1.5, 2.5}) {
    const std::string shown = std::to_string(length).substr(0, 3);
    writeStereo("short.wav", length, 0.0, 1.0, 11, length);
    writeStereo("hall.wav", 20.0, 9.3, 1.0, 12, length);
    const Ran added = tool({"add", "6", "short.wav", "--fill", "--replace"});
    ASSERT_EQ(added.status, 0) << length << "\n" << added.err;
    EXPECT_NE(added.out.find("of soft noise, then " + shown + "0 s of short.wav"),
              std::string::npos)
        << added.out;
    EXPECT_NE(added.out.find("A run will accept it"), std::string::npos) << added.out;
    const Ran scan = run("echovane", {"--headless", "--line-in=hall.wav", "/p6", "/i", "/a"});
    EXPECT_EQ(scan.status, 6) << length << "\n" << scan.out << scan.err;
    // The noise before the sound finds nothing by itself.
    writeStereo("empty.wav", 20.0, -1, 1.0, 12, length);
    const Ran empty = run("echovane", {"--headless", "--line-in=empty.wav", "/p6", "/i", "/a"});
    EXPECT_EQ(empty.status, 0) << length << "\n" << empty.out << empty.err;
  }
  writeStereo("click.wav", 0.4, 0.0, 1.0, 13, 0.4);
  const Ran tooShort = tool({"add", "8", "click.wav", "--fill"});
  EXPECT_EQ(tooShort.status, 1);
  EXPECT_NE(tooShort.err.find("click.wav holds 0.40 s of sound from --start 0.00; --fill makes a "
                              "pattern of 0.5 s or more"),
            std::string::npos)
      << tooShort.err;
  EXPECT_FALSE(fs::exists(dir_ / "patterns" / "patt008.wav"));
}

// A pattern folder that is there but cannot be read is no folder without
// patterns: list and export say why, with the system's reason.
TEST_F(PatternTool, AnUnreadablePatternFolderIsNamed) {
  struct Case {
    std::string name;
    void (*make)(const fs::path&);
    std::string says;
  };
  std::vector<Case> cases = {
      {"a link to itself", [](const fs::path& p) { fs::create_symlink("patterns", p); },
       "cannot read the pattern folder patterns: Too many levels of symbolic links"},
      {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; },
       "cannot read the pattern folder patterns: it is not a folder"},
  };
  // Permissions do not stop the superuser.
  if (::geteuid() != 0) {
    cases.push_back({"a folder without permissions",
                     [](const fs::path& p) {
                       fs::create_directory(p);
                       fs::permissions(p, fs::perms::none);
                     },
                     "cannot read the pattern folder patterns: Permission denied"});
  }
  for (const Case& c : cases) {
    const fs::path folder = dir_ / "patterns";
    c.make(folder);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"export", "1", "x.wav"}}) {
      const Ran r = tool(args);
      EXPECT_EQ(r.status, 1) << c.name << " " << args[0];
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << "\n" << r.err;
      EXPECT_EQ(r.out.find("No patterns"), std::string::npos) << c.name << "\n" << r.out;
    }
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, ignored);
    fs::remove_all(folder);
  }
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
  // To -, the same file goes to standard output, and nothing else does.
  const Ran piped = tool({"export", "7", "-"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  const std::vector<uint8_t> exportedBytes = readBytes(dir_ / "bell.wav");
  EXPECT_EQ(std::vector<uint8_t>(piped.out.begin(), piped.out.end()), exportedBytes);
  EXPECT_FALSE(fs::exists(dir_ / "-"));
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

// remove takes the slot's leftovers along: the complete temporary file a
// re-record left (which the next start would otherwise put in the emptied
// slot) and a temporary file of an earlier tool.
TEST_F(PatternTool, RemovedPatternStaysRemoved) {
  writeStereo("porch.wav", 8.0, 1.0, 1.0, 5);
  ASSERT_EQ(tool({"add", "8", "porch.wav", "--start=1"}).status, 0);
  const fs::path patterns = dir_ / "patterns";
  fs::copy_file(patterns / "patt008.wav", patterns / "PATT008.TMP");
  std::ofstream(patterns / ".patt008.wav.Ab12Cd") << "cut short";

  const Ran removed = tool({"remove", "8"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(fs::exists(patterns / "patt008.wav"));
  EXPECT_FALSE(fs::exists(patterns / "PATT008.TMP"));
  EXPECT_FALSE(fs::exists(patterns / ".patt008.wav.Ab12Cd"));
  EXPECT_NE(tool({"list"}).out.find("No patterns"), std::string::npos);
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
      {{"export", "1", "x.wav", "--fill"}, 2, "--fill belongs to add"},
      {{"--version", "list"}, 2, "--version takes no other words"},
      {{"list", "-V"}, 2, "-V takes no other words"},
      {{"add", "1", "short.wav"}, 1, "short.wav holds 2.00 s of sound"},
      {{"add", "1", "short.wav"}, 1, "--fill makes a pattern of a shorter sound"},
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
  for (const char* option : {"--help", "-h", "--version", "-V"}) {
    const Ran r = tool({option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.out.rfind("echovane-pattern", 0) == 0 || r.out.rfind("usage:", 0) == 0, true)
        << option << "\n"
        << r.out;
  }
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

// While a run holds the folder, list and export read beside it; add and
// remove, which change the patterns, are refused. The run waits on a pipe
// for its input, so it is still there while the tool works.
TEST_F(PatternTool, ListAndExportWorkDuringARun) {
  writeStereo("porch.wav", 4.0, 0.5, 1.0, 14);
  writeStereo("hall.wav", 1.0, -1, 1.0, 15);
  ASSERT_EQ(tool({"add", "1", "porch.wav"}).status, 0);
  ASSERT_EQ(::mkfifo((dir_ / "line.wav").c_str(), 0644), 0);
  const pid_t echovane =
      start(build_ / "echovane", {"--headless", "--line-in=line.wav", "/p1", "/i"}, "run");

  // Waits for the run's lock in /proc/locks: a probe by a change of the
  // tool's own would hold the folder for a moment and could refuse the run.
  struct stat folder {};
  ASSERT_EQ(::stat(dir_.c_str(), &folder), 0);
  char mine[32];
  char inode[32];
  std::snprintf(mine, sizeof mine, " %d ", static_cast<int>(echovane));
  std::snprintf(inode, sizeof inode, ":%ju ", static_cast<uintmax_t>(folder.st_ino));
  bool held = false;
  for (int tries = 0; tries < 200 && !held; ++tries) {
    std::ifstream locks("/proc/locks");
    for (std::string line; !held && std::getline(locks, line);)
      held = line.find(mine) != std::string::npos && line.find(inode) != std::string::npos;
    if (!held) ::usleep(50'000);
  }
  if (!held) {
    ::kill(echovane, SIGKILL);
    wait(echovane);
  }
  ASSERT_TRUE(held) << "the run never took the folder\n" << readText(dir_ / "run.err");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"list"}, 0, "  1  Pattern-001"},
      {{"export", "1", "bell.wav"}, 0, "Pattern 1 exported to bell.wav"},
      {{"add", "2", "porch.wav"}, 2, "is in use"},
      {{"remove", "1"}, 2, "is in use"},
  };
  for (const auto& c : cases) {
    const Ran r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.args[0] << "\n"
                                                               << r.out << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "patterns" / "patt002.wav"));
  EXPECT_TRUE(fs::exists(dir_ / "patterns" / "patt001.wav"));

  // The run hears a second of sound from the pipe and ends.
  const std::vector<uint8_t> sound = readBytes(dir_ / "hall.wav");
  const int pipe = ::open((dir_ / "line.wav").c_str(), O_WRONLY);
  ASSERT_GE(pipe, 0);
  EXPECT_EQ(::write(pipe, sound.data(), sound.size()), static_cast<ssize_t>(sound.size()));
  ::close(pipe);
  EXPECT_EQ(wait(echovane), 0) << readText(dir_ / "run.err");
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
