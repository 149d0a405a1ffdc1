/*
 * Turns the program's events, and the reasons a hook was skipped, into single-line JSON objects.
 * Program text reaches a record through conversion from code page 866 to UTF-8 and then through
 * JSON escaping, while numbers, arrays and ready-made members are inserted as they stand. A small
 * builder puts the fields together in call order, and a switch on the event's kind picks them.
 * Nothing is kept between calls, so the machine's thread and the event writer's thread can both
 * build records without a lock here.
 */
#include "host/event_json.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "charset/cp866.h"
#include "host/audio_host.h"
#include "host/joined.h"

namespace host {

namespace {

// Indexed by the numeric value of an event's input, as is the sources array, so the order here
// must follow that enumeration.
constexpr std::array<const char*, 3> kInputNames = {"line-in", "cd", "mic"};

std::string number(uint64_t n) {
  return std::to_string(n);
}

// An object built field by field.
class Json {
 public:
  Json& text(std::string_view key, std::string_view utf8) { return raw(key, jsonString(utf8)); }
  Json& integer(std::string_view key, uint64_t n) { return raw(key, number(n)); }
  // The value goes in unescaped, so it must already be valid JSON. A length of 1 means only the
  // opening brace is there, and then no comma is due.
  Json& raw(std::string_view key, std::string_view value) {
    out_ += out_.size() == 1 ? "" : ",";
    out_ += jsonString(key);
    out_ += ':';
    out_ += value;
    return *this;
  }
  // Members already in JSON, each with its leading comma.
  Json& members(std::string_view json) {
    // The leading comma is dropped when these are the object's first members. The empty check
    // comes first because substr(1) of an empty view throws.
    out_ += out_.size() == 1 && !json.empty() ? json.substr(1) : json;
    return *this;
  }
  std::string done() const { return out_ + "}"; }

 private:
  std::string out_ = "{";
};

std::string patternJson(const pc::ProgramEvent::Pattern& pattern) {
  return Json()
      .integer("number", pattern.number)
      .text("remark", utf8FromCp866(pattern.remark))
      .done();
}

}  // namespace

// Whole seconds and the remaining milliseconds come from one count: 1500 ms after the epoch gives
// second 1 and remainder 500, written 1970-01-01T00:00:01.500Z.
std::string isoTime(std::chrono::system_clock::time_point at) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    // Plain char may be signed; without the cast, bytes of multi-byte UTF-8 characters could turn
    // negative and be escaped as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A blank is kept only after a non-blank, so at most one can be left at the end and a single
// pop_back removes it. " 9:05  27 May 2000" becomes "9:05 27 May 2000".
std::string clockText(std::string_view cp866) {
  std::string out;
  for (const char c : utf8FromCp866(cp866)) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Seconds with six decimals (a sample at 6144 Hz is 163 us), in the C
// locale's form whatever the host's locale is.
std::string decimalSeconds(uint64_t samples) {
  // Even the largest sample count needs only 16 digits before the point, so 32 characters are
  // enough. 28672 samples give 4.666667.
  std::array<char, 32> text{};
  const double s = static_cast<double>(samples) / kCardRate;
  const auto [end, ec] =
      std::to_chars(text.data(), text.data() + text.size(), s, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(text.data(), end) : std::string("0");
}

// The error_code overload reports failure without throwing. Normalising works on the text alone:
// the file need not exist, and symbolic links are not resolved.
std::string absolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

std::string eventJson(const pc::ProgramEvent& event, std::chrono::system_clock::time_point at,
                      const std::array<std::string, 3>& sources, const ExitFacts& exit) {
  using Kind = pc::ProgramEvent::Kind;
  // Used by the start record alone, as an unchecked index, so there it must be 0 to 2.
  const size_t input = static_cast<size_t>(event.input);
  Json json;
  switch (event.kind) {
    case Kind::Start: {
      // Past length 1 the array already holds an element and needs a comma; no patterns at all
      // gives "[]".
      std::string patterns = "[";
      for (const auto& pattern : event.patterns) {
        if (patterns.size() > 1) patterns += ',';
        patterns += patternJson(pattern);
      }
      patterns += "]";
      json.text("event", "start")
          .text("time", clockText(event.time))
          .text("host_time", isoTime(at))
          .text("input", kInputNames[input])
          .text("source", sources[input])
          .raw("patterns", patterns)
          .integer("threshold", event.threshold)
          .integer("volume", event.volume);
      if (!event.kernel.empty()) json.text("kernel", event.kernel);
      break;
    }
    case Kind::Coincidence:
      json.text("event", "coincidence")
          .integer("pattern", event.pattern.number)
          .text("remark", utf8FromCp866(event.pattern.remark))
          .integer("score", event.score)
          .integer("block", event.block)
          .raw("input_seconds", decimalSeconds(event.inputSamples))
          .text("time", clockText(event.time))
          .text("host_time", isoTime(at));
      if (!event.checkFile.empty()) json.text("check_file", absolutePath(event.checkFile));
      break;
    case Kind::Refused:
      json.text("event", "refused")
          .integer("pattern", event.pattern.number)
          .text("remark", utf8FromCp866(event.pattern.remark))
          .text("reason", event.reason)
          .integer("zero_bits", event.zeroBits)
          .raw("accepted_zero_bits",
               joined("[", number(event.minZeroBits), ",", number(event.maxZeroBits), "]"))
          .text("host_time", isoTime(at));
      break;
    case Kind::Finish:
      json.text("event", "finish")
          .text("time", clockText(event.time))
          .text("host_time", isoTime(at));
      break;
    case Kind::Exit:
      // The status is written as an unsigned number, so it must not be negative. A forced end
      // passes 128 plus the signal, 143 for SIGTERM.
      json.text("event", "exit")
          .integer("status", static_cast<uint64_t>(exit.status))
          .text("reason", event.reason);
      // The pattern the exit is about: the refused one, or a missing one /p named.
      if (event.pattern.number != 0) json.integer("pattern", event.pattern.number);
      if (event.reason == "refused") json.integer("zero_bits", event.zeroBits);
      json.members(exit.members);
      if (exit.frames)
        json.integer("frames_drawn", exit.frames->drawn)
            .integer("frames_shown", exit.frames->shown);
      if (!exit.message.empty()) json.text("message", exit.message);
      if (!exit.signal.empty()) json.text("signal", exit.signal);
      // The event writer fills in the dropped count just before building this record, so lines
      // lost ahead of it are included.
      json.text("host_time", isoTime(at)).integer("dropped", exit.dropped);
      break;
  }
  return json.done();
}

// Pattern, block and input_seconds repeat those of the coincidence's own record, which is queued
// first, so a reader can match the two.
std::string hookSkippedJson(const pc::ProgramEvent& coincidence, const HookSkip& skip,
                            std::chrono::system_clock::time_point at) {
  Json json;
  json.text("event", "hook-skipped")
      .integer("pattern", coincidence.pattern.number)
      .integer("block", coincidence.block)
      .raw("input_seconds", decimalSeconds(coincidence.inputSamples));
  switch (skip.reason) {
    case HookSkip::Reason::HooksRunning:
      json.text("reason", "hooks-running").integer("running", skip.running);
      break;
    case HookSkip::Reason::HookGap:
      json.text("reason", "hook-gap")
          .raw("last_hook_input_seconds", decimalSeconds(skip.lastHookSamples));
      break;
  }
  return json.text("host_time", isoTime(at)).done();
}

}  // namespace host
