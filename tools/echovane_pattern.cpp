// echovane-pattern: the pattern folder from a shell. Makes pattern files from
// any audio file the card's inputs accept, converted as they convert it, and
// lists, exports and removes them. The file layout, the creation stamp, the
// default remark and the acceptability test are the program's own code; only
// the file access is the host's, since this tool runs beside the program, not
// on its machine.
//
// Exit status: 0 done, 1 refused (the slot is taken, a remark the code page
// cannot hold, a stretch the file does not have, a pattern a run will refuse,
// a file or folder that cannot be read or written), 2 bad use.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charset/cp866.h"
#include "charset/utf8.h"
#include "engine/engine_state.h"
#include "engine/pattern_image.h"
#include "engine/slope_bits.h"
#include "host/audio_file.h"
#include "host/audio_host.h"
#include "host/folder_lock.h"
#include "library/library_state.h"
#include "library/listing.h"
#include "library/pattern_file.h"
#include "library/pattern_library.h"
#include "pc/dos_paths.h"
#include "version.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kBadUse = 2;

constexpr const char* kUsage =
    "usage: echovane-pattern [--dir DIR] COMMAND\n"
    "\n"
    "Commands (in DIR, default the current folder, where echovane runs):\n"
    "  add N FILE [--start SECONDS] [--remark TEXT] [--fill] [--replace]\n"
    "      3 s of FILE (any audio file the inputs accept: mixed to mono, converted\n"
    "      to 6144 Hz) from SECONDS (default 0) into patterns/pattNNN.wav, N 1..255,\n"
    "      and whether a run will accept it. --fill makes a pattern of a sound of\n"
    "      0.5 to 3 s: soft noise first, the sound at the end. --replace overwrites\n"
    "      an existing slot.\n"
    "  list                   every pattern: number, remark, creation, accepted or why not\n"
    "  export N OUT.wav [--replace]\n"
    "                         the pattern's sound as a plain 6144 Hz mono WAV file;\n"
    "                         OUT.wav - writes it to standard output\n"
    "  remove N               deletes the pattern and its check files\n"
    "  -h, --help             this text\n"
    "  -V, --version          the version, alone on the command line\n"
    "\n"
    "list and export read while echovane runs in DIR; add and remove are refused then.\n"
    "\n"
    "Exit status: 0 done, 1 refused (for add: also a pattern a run will refuse,\n"
    "which is written all the same; for list: a pattern folder it cannot read),\n"
    "2 bad use, or DIR in use by a running echovane (add and remove).\n";

// A refusal or a bad use, with its message and exit status.
struct Failure {
  int status;
  std::string message;
  bool usage = true;  // with kBadUse: the command line was wrong, so point to --help
};

[[noreturn]] void fail(int status, std::string message) {
  throw Failure{status, std::move(message)};
}

std::string withThousands(unsigned value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

std::string codePointName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

// ---- The command line ----

struct Command {
  std::string name;
  std::vector<std::string> operands;
  fs::path dir = ".";
  std::optional<std::string> start;
  std::optional<std::string> remark;
  bool fill = false;
  bool replace = false;
};

Command parseCommandLine(int argc, char** argv) {
  Command c;
  bool dirGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string_view option) -> std::string {
      if (arg.size() > option.size() && arg[option.size()] == '=') {
        return arg.substr(option.size() + 1);
      }
      if (i + 1 >= argc) fail(kBadUse, std::string(option) + " needs a value");
      return argv[++i];
    };
    auto is = [&](std::string_view option) {
      return arg == option ||
             (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 &&
              arg[option.size()] == '=');
    };
    if (arg == "--help" || arg == "-h") {
      c.name = "--help";
      return c;
    }
    if (arg == "--version" || arg == "-V") {
      if (argc != 2) fail(kBadUse, arg + " takes no other words");
      c.name = "--version";
      return c;
    }
    if (arg == "--replace") {
      c.replace = true;
    } else if (is("--dir")) {
      c.dir = value("--dir");
      dirGiven = true;
    } else if (is("--start")) {
      c.start = value("--start");
    } else if (is("--remark")) {
      c.remark = value("--remark");
    } else if (arg == "--fill") {
      c.fill = true;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) c.operands.emplace_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      fail(kBadUse, "unknown option '" + arg + "'");
    } else if (c.name.empty()) {
      c.name = arg;
    } else {
      c.operands.push_back(arg);
    }
  }
  if (dirGiven && c.dir.empty()) fail(kBadUse, "--dir needs a folder");
  return c;
}

PatternNumber parseNumber(const std::string& text) {
  if (text.empty() || text.size() > 3 ||
      !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    fail(kBadUse, "'" + text + "' is not a pattern number (1..255)");
  }
  const int n = std::stoi(text);
  if (n < 1 || n > 255) fail(kBadUse, "'" + text + "' is not a pattern number (1..255)");
  return static_cast<PatternNumber>(n);
}

double parseStart(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0 ||
      std::isspace(static_cast<unsigned char>(text[0]))) {
    fail(kBadUse, "--start wants seconds from the file's beginning, not '" + text + "'");
  }
  return seconds;
}

void expectOperands(const Command& c, size_t count, const char* form) {
  if (c.operands.size() != count) fail(kBadUse, std::string("usage: echovane-pattern ") + form);
}

// ---- The remark: UTF-8 in, code page 866 cells out ----

Remark remarkFromUtf8(const std::string& text) {
  Remark remark;
  size_t i = 0;
  size_t characters = 0;
  while (i < text.size()) {
    const Utf8Char decoded = decodeUtf8(std::string_view(text).substr(i));
    if (decoded.error == Utf8Error::Truncated) {
      fail(kRefused, "the remark is not UTF-8 text (it ends inside a character)");
    }
    if (decoded.error == Utf8Error::BadByte) {
      fail(kRefused,
           "the remark is not UTF-8 text (byte " + std::to_string(i + decoded.badByte + 1) + ")");
    }
    const char32_t c = decoded.codePoint;
    const std::string shown = text.substr(i, decoded.length);
    i += decoded.length;
    if (c < 0x20 || c == 0x7F) {
      fail(kRefused, "the remark holds the control character " + codePointName(c) +
                         ", which a remark cannot hold");
    }
    const std::optional<uint8_t> cell = cp866FromUnicode(c);
    if (!cell) {
      fail(kRefused, "the remark's character \"" + shown + "\" (" + codePointName(c) +
                         ") is not in code page 866, in which remarks are stored");
    }
    if (characters < kRemarkCells) remark.cells[characters] = *cell;
    ++characters;
  }
  if (characters > kRemarkCells) {
    fail(kRefused,
         "the remark has " + std::to_string(characters) + " characters; a remark holds at most 32");
  }
  remark.length = static_cast<uint8_t>(characters);
  return remark;
}

std::string remarkUtf8(const Remark& remark) {
  return utf8FromCp866(remark.view());
}

// ---- The folder, in the program's names ----

std::string dosText(const DosPath& path) {
  return std::string(path.data());
}

// Where a DOS name of the program's lies in the folder: where the program's
// DOS finds it, or, for a part that is not there, where it would create it.
fs::path hostPathOf(const fs::path& root, std::string_view dosName) {
  return pc::DosPaths(root.string()).resolveKeepingMissing(dosName);
}

fs::path patternPath(const fs::path& root, PatternNumber n) {
  return hostPathOf(root, dosText(patternFilePath(n)));
}

// The slot's temporary file, the name the program's own replacement uses:
// the program's start-up sees it and deletes it when an end left it behind.
fs::path temporaryPatternPath(const fs::path& root, PatternNumber n) {
  return hostPathOf(root, dosText(temporaryPath(patternFilePath(n).data())));
}

// What is shown of a path: relative to the folder worked in.
std::string shown(const fs::path& root, const fs::path& path) {
  if (root == ".") return path.lexically_relative(".").string();
  return path.string();
}

// A pattern file read whole: valid only when it has the program's size.
struct SlotFile {
  bool present = false;
  uintmax_t size = 0;
  std::optional<PatternFileBytes> bytes;
  std::string unreadable;  // the system's reason, when the file is there but cannot be read
};

SlotFile readSlot(const fs::path& path) {
  SlotFile slot;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    slot.present = fs::exists(path, error);
    return slot;
  }
  slot.present = true;
  slot.size = fs::file_size(path, error);
  if (error || slot.size != kPatternFileSize) return slot;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    slot.unreadable = std::strerror(errno);
    return slot;
  }
  PatternFileBytes bytes{};
  const bool whole = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  if (whole) slot.bytes = bytes;
  return slot;
}

SlotInfo slotInfo(const PatternFileBytes& bytes) {
  std::array<uint8_t, kSlotTailSize> tail{};
  std::copy_n(bytes.begin() + kCreationTextOffset, kSlotTailSize, tail.begin());
  return slotInfoFromTail(tail);
}

std::array<int16_t, kPatternSamples> samplesOf(const PatternFileBytes& bytes) {
  std::array<int16_t, kPatternSamples> samples{};
  for (size_t i = 0; i < kPatternSamples; ++i) {
    samples[i] = static_cast<int16_t>(bytes[kSamplesOffset + 2 * i] |
                                      bytes[kSamplesOffset + 2 * i + 1] << 8);
  }
  return samples;
}

// The slot's check folder, when there is one that can be removed: files
// only. A link in its place is not followed (what it points at is not this
// slot's), and a folder inside keeps it; both are refused before anything is
// changed.
std::optional<fs::path> removableCheckFolder(const fs::path& root, PatternNumber n) {
  const fs::path folder = hostPathOf(root, dosText(checkDirectoryPath(n)));
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  if (fs::is_symlink(status)) {
    fail(kRefused, shown(root, folder) + " is a link, not a check folder; it is left as it is");
  }
  if (!fs::is_directory(status)) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const fs::file_status kind = entry.symlink_status(error);
    if (!fs::is_regular_file(kind) && !fs::is_symlink(kind)) {
      fail(kRefused, "cannot remove the check folder " + shown(root, folder) + ": " +
                         shown(root, entry.path()) + " is not a check file");
    }
  }
  return folder;
}

// Deletes the check folder as the program's re-recording and erasing do: its
// files, then the folder.
void removeCheckFolder(const fs::path& root, const std::optional<fs::path>& folder) {
  if (!folder) return;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(*folder, error)) {
    if (!fs::remove(entry.path(), error)) {
      fail(kRefused,
           "cannot delete the check file " + shown(root, entry.path()) + ": " + error.message());
    }
  }
  if (!fs::remove(*folder, error)) {
    fail(kRefused, "cannot remove the check folder " + shown(root, *folder) + ": " +
                       (error ? error.message() : std::string("it is not empty")));
  }
}

// ---- The acceptability test, as a run's start makes it ----

struct Verdict {
  bool accepted = false;
  bool edge = false;   // the image's first bit decides
  uint16_t zeros = 0;  // with the encoder as the machine starts
};

Verdict judge(const std::array<int16_t, kPatternSamples>& samples) {
  // The image's first bit compares the first filtered sample with whatever
  // the encoder consumed before, which only the run knows; both ways are
  // counted, and only a pattern accepted either way is called accepted.
  auto engine = std::make_unique<EngineState>();
  buildMatchTable(engine->matchTable);
  std::array<uint16_t, 2> counts{};
  const std::array<uint16_t, 2> before = {0, 0xFFFF};
  for (size_t i = 0; i < 2; ++i) {
    std::vector<int16_t> copy(samples.begin(), samples.end());
    engine->encoder.lastSample = before[i];
    counts[i] = buildPatternImage(*engine, copy.data(), engine->slot(1));
  }
  Verdict v;
  v.zeros = counts[0];
  const bool first = acceptableZeroBits(counts[0]), second = acceptableZeroBits(counts[1]);
  v.accepted = first && second;
  v.edge = first != second;
  return v;
}

std::string band() {
  return withThousands(kMinZeroBits) + ".." + withThousands(kMaxZeroBits);
}

// One line: why a run refuses it.
std::string refusalReason(const Verdict& v) {
  if (v.edge) {
    return "its image has " + withThousands(v.zeros) + " zero bits, at the edge of the accepted " +
           band() + ": a run may refuse it";
  }
  return "its image has " + withThousands(v.zeros) + " zero bits, outside the accepted " + band();
}

std::string advice(const Verdict& v) {
  if (v.zeros > kMaxZeroBits) {
    return "Too many zero bits: the stretch is too quiet or too smooth (silence and flat "
           "stretches count as zero bits). Take a louder or busier stretch (another --start), "
           "or make the sound louder.";
  }
  return "Too few zero bits: the sound rises for longer than it falls, as a sawtooth or a "
         "slow upward drift does. Take a stretch where it rises and falls alike (another "
         "--start), or another recording of the sound.";
}

// ---- Creating files without losing any ----

// A new file beside `path`, to be put in its place when it is complete, so
// that nobody ever sees it half written.
// A given name is the slot's own temporary file, which the folder lock keeps
// for this tool alone.
int temporaryBeside(const fs::path& path, std::string& temporary, const fs::path& given) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  int fd = -1;
  if (!given.empty()) {
    temporary = given.string();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  } else {
    temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    fd = ::mkstemp(temporary.data());
  }
  if (fd < 0) fail(kRefused, "cannot write in " + folder.string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0644);
  return fd;
}

// Refuses before anything is written: an existing `path` without `replace`,
// or with it anything but a file or a link (a device, a folder).
void checkPlace(const fs::path& path, bool replace) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!replace) fail(kRefused, path.string() + " exists; --replace overwrites it");
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    fail(kRefused, path.string() + " is not a file; it is left as it is");
  }
}

// Puts the complete temporary file at `path`. Without `replace` an existing
// file of that name is never touched; with it, only a file (or a link) is
// replaced, never a device or a folder of that name.
void placeFile(const std::string& temporary, const fs::path& path, bool replace) {
  struct stat st {};
  if (replace && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    ::unlink(temporary.c_str());
    fail(kRefused, path.string() + " is not a file; it is left as it is");
  }
  const int placed =
      replace ? ::rename(temporary.c_str(), path.c_str()) : ::link(temporary.c_str(), path.c_str());
  const int placeErrno = errno;
  if (!replace || placed != 0) ::unlink(temporary.c_str());
  if (placed != 0) {
    if (placeErrno == EEXIST) fail(kRefused, path.string() + " exists; --replace overwrites it");
    fail(kRefused, "cannot write " + path.string() + ": " + std::strerror(placeErrno));
  }
}

// beforePlacing runs once the new file is complete, just before it takes
// `path`'s place.
void writeWhole(const fs::path& path, const uint8_t* data, size_t size, bool replace,
                const fs::path& temporaryName = {},
                const std::function<void()>& beforePlacing = {}) {
  checkPlace(path, replace);
  std::string temporary;
  const int fd = temporaryBeside(path, temporary, temporaryName);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int savedErrno = errno;
  const bool written = done == size && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    fail(kRefused,
         "cannot write " + path.string() + ": " + std::strerror(savedErrno ? savedErrno : EIO));
  }
  // A refusal on the way takes the new file back, so that a failed add does
  // not turn up in the slot at the program's next start.
  try {
    if (beforePlacing) beforePlacing();
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  placeFile(temporary, path, replace);
}

// Temporary files of earlier versions of this tool, ".pattNNN.wav.XXXXXX",
// which the program cannot see under DOS names: under the folder lock any
// that is there was left by an end, and would only take space.
void removeStaleTemporaries(const fs::path& root) {
  std::error_code error;
  const fs::path folder = hostPathOf(root, "patterns");
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const bool stale = name.size() == 19 && name.compare(0, 5, ".patt") == 0 &&
                       std::all_of(name.begin() + 5, name.begin() + 8, ::isdigit) &&
                       name.compare(8, 5, ".wav.") == 0;
    if (stale && entry.is_regular_file(error)) fs::remove(entry.path(), error);
  }
}

// ---- The commands ----

TimeStamp creationStampNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  auto bcd = [](int value) { return static_cast<uint8_t>((value / 10) << 4 | (value % 10)); };
  pc::RtcTime time;
  time.hours = bcd(local.tm_hour);
  time.minutes = bcd(local.tm_min);
  time.seconds = bcd(std::min(local.tm_sec, 59));
  pc::RtcDate date;
  const int year = local.tm_year + 1900;
  date.century = bcd(year / 100);
  date.year = bcd(year % 100);
  date.month = bcd(local.tm_mon + 1);
  date.day = bcd(local.tm_mday);
  return formatTimeStamp(time, date);
}

// The shortest sound --fill makes a pattern of: the shortest measured to
// be found again in a recording at the default threshold.
constexpr size_t kShortestFilled = kPatternSamples / 6;  // 0.5 s

// A sound shorter than a pattern, at the end of one: what comes before is
// soft noise, whose slope bits agree with any input half the time, so only
// the sound moves a score, and the coincidence comes as the sound ends.
// Silence instead would be all zero bits, outside the accepted band.
std::array<int16_t, kPatternSamples> filled(const std::array<int16_t, kPatternSamples>& sound,
                                            size_t length) {
  std::array<int16_t, kPatternSamples> out{};
  const size_t lead = out.size() - length;
  std::copy_n(sound.begin(), length, out.begin() + lead);
  uint32_t state = 1;
  for (size_t i = 0; i < lead; ++i) {
    state = state * 1664525u + 1013904223u;
    out[i] = static_cast<int16_t>(static_cast<int32_t>(state >> 23) - 256);
  }
  return out;
}

// The 18,432 samples from `seconds` into the file, as the card's inputs
// convert it (mixed to mono, converted to 6144 Hz); with `fill`, a shorter
// sound from there made into a pattern.
struct Stretch {
  std::array<int16_t, kPatternSamples> samples{};
  size_t length = kPatternSamples;  // of the file's own sound in it
};

Stretch readStretch(const std::string& file, double seconds, bool fill) {
  std::string error;
  std::unique_ptr<host::FileSource> source = host::FileSource::open(file, host::AtEnd::Quit, error);
  if (!source) fail(kBadUse, error);
  const auto skip = static_cast<uint64_t>(std::llround(seconds * host::kCardRate));
  std::vector<int16_t> discard(4096);
  for (uint64_t left = skip; left > 0 && !source->ended();) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, discard.size()));
    source->read(discard.data(), n);
    left -= n;
  }
  Stretch stretch;
  if (!source->ended()) source->read(stretch.samples.data(), stretch.samples.size());
  const uint64_t have = source->samplesPlayed();
  if (have >= skip + kPatternSamples) return stretch;
  const uint64_t length = have > skip ? have - skip : 0;
  char text[240];
  if (fill && length >= kShortestFilled) {
    stretch.length = static_cast<size_t>(length);
    stretch.samples = filled(stretch.samples, stretch.length);
    return stretch;
  }
  if (fill) {
    std::snprintf(text, sizeof text,
                  "%s holds %.2f s of sound from --start %.2f; --fill makes a pattern of "
                  "0.5 s or more",
                  file.c_str(), static_cast<double>(length) / host::kCardRate, seconds);
  } else {
    std::snprintf(text, sizeof text,
                  "%s holds %.2f s of sound; a pattern is the 3 s from --start %.2f, which "
                  "need %.2f s. --fill makes a pattern of a shorter sound",
                  file.c_str(), static_cast<double>(have) / host::kCardRate, seconds,
                  seconds + 3.0);
  }
  fail(kRefused, text);
}

int add(const Command& c) {
  expectOperands(c, 2, "add N FILE [--start SECONDS] [--remark TEXT] [--fill] [--replace]");
  const PatternNumber n = parseNumber(c.operands[0]);
  const std::string& file = c.operands[1];
  const double start = c.start ? parseStart(*c.start) : 0.0;
  std::optional<Remark> remark;
  if (c.remark) remark = remarkFromUtf8(*c.remark);

  const fs::path root = c.dir;
  std::error_code error;
  if (!fs::is_directory(root, error)) fail(kBadUse, "no folder " + root.string());
  removeStaleTemporaries(root);
  const fs::path target = patternPath(root, n);
  const SlotFile old = readSlot(target);
  if (old.present && !c.replace) {
    fail(kRefused, shown(root, target) + " exists (slot " + std::to_string(n) +
                       "); --replace overwrites it and removes its check files");
  }
  const Stretch stretch = readStretch(file, start, c.fill);
  const std::array<int16_t, kPatternSamples>& samples = stretch.samples;
  // As the recorder in the menu: the slot's remark goes into the file, which
  // for a slot that holds a pattern is the one it has.
  if (!remark) remark = old.bytes ? slotInfo(*old.bytes).remark : defaultRemark(n);
  const TimeStamp created = creationStampNow();
  const PatternFileBytes bytes = patternFileBytes(samples.data(), created, *remark);

  const fs::path folder = target.parent_path();
  if (!fs::is_directory(folder, error) && !fs::create_directory(folder, error)) {
    fail(kRefused, "cannot create " + shown(root, folder) + ": " + error.message());
  }
  const std::optional<fs::path> checks = removableCheckFolder(root, n);
  // As the program's recording: the check folder goes once the new file is
  // complete and before it takes the slot, so that check files of another
  // sound never stay beside it.
  writeWhole(target, bytes.data(), bytes.size(), c.replace, temporaryPatternPath(root, n),
             [&] { removeCheckFolder(root, checks); });

  char what[64] = "3 s";
  if (stretch.length < kPatternSamples) {
    std::snprintf(what, sizeof what, "%.2f s of soft noise, then %.2f s",
                  static_cast<double>(kPatternSamples - stretch.length) / host::kCardRate,
                  static_cast<double>(stretch.length) / host::kCardRate);
  }
  std::printf("Pattern %u written: %s, %s of %s from %.2f s, remark \"%s\", created %.*s.\n", n,
              shown(root, target).c_str(), what, file.c_str(), start, remarkUtf8(*remark).c_str(),
              static_cast<int>(kTimeStampLength), created.view().data());
  const Verdict v = judge(samplesOf(bytes));
  if (v.accepted) {
    std::printf("A run will accept it: %s zero bits, within the accepted %s.\n",
                withThousands(v.zeros).c_str(), band().c_str());
    return kDone;
  }
  std::fprintf(stderr,
               "echovane-pattern: a run will refuse pattern %u (\"not acceptable\"): %s.\n"
               "echovane-pattern: %s\n"
               "echovane-pattern: slot %u now holds this refused pattern; the same add with "
               "--replace retries.\n",
               n, refusalReason(v).c_str(), advice(v).c_str(), n);
  return kRefused;
}

std::string padded(const std::string& utf8, size_t cells, size_t width) {
  return utf8 + std::string(width > cells ? width - cells : 0, ' ');
}

// The pattern folder, refused when it is there but cannot be looked into: a
// folder the tool cannot read is not a folder without patterns.
void checkPatternFolder(const fs::path& root) {
  const fs::path folder = hostPathOf(root, "patterns");
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (status.type() == fs::file_type::not_found) return;
  if (!error && !fs::is_directory(status)) {
    fail(kRefused,
         "cannot read the pattern folder " + shown(root, folder) + ": it is not a folder");
  }
  if (!error) fs::directory_iterator(folder, error);
  if (error) {
    fail(kRefused,
         "cannot read the pattern folder " + shown(root, folder) + ": " + error.message());
  }
}

int list(const Command& c) {
  expectOperands(c, 0, "list");
  const fs::path root = c.dir;
  std::error_code error;
  if (!fs::is_directory(root, error)) fail(kBadUse, "no folder " + root.string());
  checkPatternFolder(root);
  size_t shownSlots = 0;
  for (unsigned number = 1; number <= kSlotCount; ++number) {
    const auto n = static_cast<PatternNumber>(number);
    const fs::path path = patternPath(root, n);
    const SlotFile slot = readSlot(path);
    if (!slot.present) continue;
    if (shownSlots++ == 0) {
      std::printf("  N  %s  %-18s  a run\n", padded("remark", 6, kRemarkCells).c_str(), "created");
    }
    if (!slot.unreadable.empty()) {
      std::printf("%3u  cannot read %s: %s\n", number, shown(root, path).c_str(),
                  slot.unreadable.c_str());
      continue;
    }
    if (!slot.bytes) {
      std::printf(
          "%3u  %s is not a pattern file (%s bytes, a pattern file has %s): a run sees "
          "slot %u empty. 'echovane-pattern add %u %s --replace' makes one of its sound.\n",
          number, shown(root, path).c_str(),
          withThousands(static_cast<unsigned>(slot.size)).c_str(),
          withThousands(kPatternFileSize).c_str(), number, number, shown(root, path).c_str());
      continue;
    }
    const SlotInfo info = slotInfo(*slot.bytes);
    const Verdict v = judge(samplesOf(*slot.bytes));
    const std::string verdict = v.accepted ? "accepted (" + withThousands(v.zeros) + " zero bits)"
                                           : "refused: " + refusalReason(v);
    std::printf("%3u  %s  %.*s  %s\n", number,
                padded(remarkUtf8(info.remark), info.remark.length, kRemarkCells).c_str(),
                static_cast<int>(kTimeStampLength), info.creationText.view().data(),
                verdict.c_str());
  }
  if (shownSlots == 0)
    std::printf("No patterns in %s.\n", shown(root, hostPathOf(root, "patterns")).c_str());
  return kDone;
}

// A slot's valid pattern file, or a refusal that says what is there instead.
PatternFileBytes validSlot(const fs::path& root, PatternNumber n) {
  checkPatternFolder(root);
  const fs::path path = patternPath(root, n);
  const SlotFile slot = readSlot(path);
  if (!slot.present)
    fail(kRefused, "slot " + std::to_string(n) + " is empty (no " + shown(root, path) + ")");
  if (!slot.unreadable.empty())
    fail(kRefused, "cannot read " + shown(root, path) + ": " + slot.unreadable);
  if (!slot.bytes) {
    fail(kRefused, shown(root, path) + " is not a pattern file (" +
                       withThousands(static_cast<unsigned>(slot.size)) +
                       " bytes, a pattern file has " + withThousands(kPatternFileSize) + ")");
  }
  return *slot.bytes;
}

// A plain 6144 Hz mono 16-bit WAV file of the samples, made in memory so that
// it can go to a file or down a pipe alike.
std::vector<uint8_t> plainWav(const std::array<int16_t, kPatternSamples>& samples) {
  struct Memory {
    std::vector<uint8_t> bytes;
    sf_count_t at = 0;
  } memory;
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* m) {
    return static_cast<sf_count_t>(static_cast<Memory*>(m)->bytes.size());
  };
  io.seek = [](sf_count_t offset, int whence, void* m) {
    auto& mem = *static_cast<Memory*>(m);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? mem.at
                                                 : static_cast<sf_count_t>(mem.bytes.size());
    mem.at = base + offset;
    return mem.at;
  };
  io.read = [](void* out, sf_count_t count, void* m) {
    auto& mem = *static_cast<Memory*>(m);
    const sf_count_t size = static_cast<sf_count_t>(mem.bytes.size());
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - mem.at));
    std::copy_n(mem.bytes.begin() + mem.at, n, static_cast<uint8_t*>(out));
    mem.at += n;
    return n;
  };
  io.write = [](const void* in, sf_count_t count, void* m) {
    auto& mem = *static_cast<Memory*>(m);
    if (mem.bytes.size() < static_cast<size_t>(mem.at + count)) mem.bytes.resize(mem.at + count);
    std::copy_n(static_cast<const uint8_t*>(in), count, mem.bytes.begin() + mem.at);
    mem.at += count;
    return count;
  };
  io.tell = [](void* m) { return static_cast<Memory*>(m)->at; };
  SF_INFO info{};
  info.samplerate = host::kCardRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (!file) fail(kRefused, std::string("cannot make the WAV file: ") + sf_strerror(nullptr));
  const sf_count_t wrote =
      sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  if (wrote != static_cast<sf_count_t>(samples.size())) fail(kRefused, "cannot make the WAV file");
  return memory.bytes;
}

int exportPattern(const Command& c) {
  expectOperands(c, 2, "export N OUT.wav [--replace]");
  const PatternNumber n = parseNumber(c.operands[0]);
  const fs::path out = c.operands[1];
  const bool toStdout = out == "-";
  if (toStdout && ::isatty(STDOUT_FILENO)) {
    fail(kBadUse, "export to - writes the WAV file to standard output, which is a terminal");
  }
  const std::vector<uint8_t> wav = plainWav(samplesOf(validSlot(c.dir, n)));
  if (!toStdout) {
    writeWhole(out, wav.data(), wav.size(), c.replace);
    std::printf("Pattern %u exported to %s: 3 s, 6144 Hz, mono, 16-bit.\n", n, out.c_str());
    return kDone;
  }
  size_t done = 0;
  while (done < wav.size()) {
    const ssize_t wrote = ::write(STDOUT_FILENO, wav.data() + done, wav.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0)
      fail(kRefused, std::string("cannot write to standard output: ") +
                         std::strerror(wrote < 0 ? errno : EIO));
    done += static_cast<size_t>(wrote);
  }
  return kDone;
}

int removePattern(const Command& c) {
  expectOperands(c, 1, "remove N");
  const PatternNumber n = parseNumber(c.operands[0]);
  const fs::path root = c.dir;
  validSlot(root, n);
  removeStaleTemporaries(root);
  const std::optional<fs::path> checks = removableCheckFolder(root, n);
  const fs::path path = patternPath(root, n);
  std::error_code error;
  // A temporary file left by an interrupted change would fill the emptied
  // slot at the program's next start; the pattern file goes last, so an end
  // on the way leaves the pattern rather than its leftovers.
  const fs::path temporary = temporaryPatternPath(root, n);
  if (!fs::remove(temporary, error) && error)
    fail(kRefused, "cannot delete " + shown(root, temporary) + ": " + error.message());
  removeCheckFolder(root, checks);
  if (!fs::remove(path, error))
    fail(kRefused, "cannot delete " + shown(root, path) + ": " + error.message());
  std::printf("Pattern %u removed, with its check files.\n", n);
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Command c = parseCommandLine(argc, argv);
    if (c.name == "--help") {
      std::fputs(kUsage, stdout);
      return kDone;
    }
    if (c.name == "--version") {
      std::printf("echovane-pattern %s\n", EV_VERSION);
      return kDone;
    }
    if (c.name.empty()) {
      std::fputs(kUsage, stderr);
      return kBadUse;
    }
    if (c.name != "add" && c.start) fail(kBadUse, "--start belongs to add");
    if (c.name != "add" && c.remark) fail(kBadUse, "--remark belongs to add");
    if (c.name != "add" && c.fill) fail(kBadUse, "--fill belongs to add");
    // A run or another change in the folder would meet a change half-done,
    // so add and remove take the folder. list and export only read: the
    // program and this tool put a file in place by a rename, so a reader sees
    // a whole file (or, while the program replaces one, none), beside a run.
    std::unique_ptr<host::FolderLock> lock;
    std::error_code error;
    if ((c.name == "add" || c.name == "remove") && fs::is_directory(c.dir, error)) {
      std::string why;
      lock = host::FolderLock::take(c.dir.string(), host::FolderLock::Kind::Exclusive, why);
      if (!lock) throw Failure{kBadUse, why, false};
    }
    if (c.name == "add") return add(c);
    if (c.name == "list") return list(c);
    if (c.name == "export") return exportPattern(c);
    if (c.name == "remove") {
      if (c.replace) fail(kBadUse, "--replace belongs to add and export");
      return removePattern(c);
    }
    fail(kBadUse, "unknown command '" + c.name + "' (add, list, export, remove; --help)");
  } catch (const Failure& f) {
    std::fprintf(stderr, "echovane-pattern: %s\n", f.message.c_str());
    if (f.status == kBadUse && f.usage) std::fputs("Try 'echovane-pattern --help'.\n", stderr);
    return f.status;
  }
}
