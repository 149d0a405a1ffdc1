/*
 * Turns the text of a `--machine` option into fields of a MachineConfig, and asks the host
 * processor once what it offers. The parser takes comma-separated items from left to right and
 * stores each as soon as it is accepted, so a repeated key keeps its last value and an error
 * leaves the earlier items applied. Numeric values pass through strict helpers that either accept
 * the whole text or refuse it, and a refusal becomes a message returned to the caller.
 */
#include "pc/config.h"

#include <charconv>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace pc {

const HostIsa& hostIsa() {
  static const HostIsa isa = [] {
    HostIsa found;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // CPUID leaf 1 reports MMX in EDX bit 23. When the leaf is not available the call returns 0
    // and `mmx` stays false, as both flags do on a host that is not x86.
    if (__get_cpuid(1, &a, &b, &c, &d)) found.mmx = d & (1u << 23);
    // Safe even when asked from a static initialiser, before libgcc's own.
    __builtin_cpu_init();
    found.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
    return found;
  }();
  return isa;
}

namespace {

// The whole text must be digits of `base`: from_chars takes no sign, blank or 0x prefix for an
// unsigned, a leftover as in "5x" fails the end test, and overflow sets `ec`.
std::optional<unsigned> number(std::string_view text, int base = 10) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// One of `allowed` into `out`, or "none" (out empty); false on a bad value.
bool choice(std::string_view value, std::initializer_list<unsigned> allowed, int base,
            std::optional<unsigned>& out) {
  if (value == "none") {
    out.reset();
    return true;
  }
  std::optional<unsigned> n = number(value, base);
  if (!n) return false;
  for (unsigned a : allowed) {
    if (a == *n) {
      out = a;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> parseMachineOption(std::string_view text, MachineConfig& config) {
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    // A trailing comma leaves `text` empty and ends the loop quietly, while a leading or doubled
    // one yields an empty item, refused below for want of '='.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos)
      return "--machine: '" + std::string(item) + "' is not KEY=VALUE";
    std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    auto bad = [&](const char* expected) {
      return "--machine: bad value '" + std::string(value) + "' for " + std::string(key) +
             " (expected " + expected + ")";
    };
    if (key == "sb") {
      std::optional<unsigned> v;
      // Read as hexadecimal without a prefix: "220" becomes 0x220, and "0x220" is refused.
      if (!choice(value, {0x220, 0x240, 0x260, 0x280}, 16, v))
        return bad("220, 240, 260, 280 or none");
      config.sbBase = v ? std::optional<uint16_t>(static_cast<uint16_t>(*v)) : std::nullopt;
    } else if (key == "dsp") {
      size_t dot = value.find('.');
      std::optional<unsigned> major = number(value.substr(0, dot));
      std::optional<unsigned> minor =
          dot == std::string_view::npos ? std::nullopt : number(value.substr(dot + 1));
      // The minor needs exactly two digits: "4.05" gives 4 - 1 - 1 = 2 and stores 5, while "4.5"
      // gives 1 and is refused. Without a dot `minor` is empty, so the test stops before `dot`
      // enters the arithmetic.
      if (!major || !minor || *major > 255 || *minor > 99 || value.size() - dot - 1 != 2)
        return bad("MAJOR.MINOR, such as 4.05");
      config.dspMajor = static_cast<uint8_t>(*major);
      config.dspMinor = static_cast<uint8_t>(*minor);
    } else if (key == "irq") {
      std::optional<unsigned> v;
      if (!choice(value, {2, 5, 7, 10}, 10, v)) return bad("2, 5, 7, 10 or none");
      config.irq = v ? std::optional<uint8_t>(static_cast<uint8_t>(*v)) : std::nullopt;
    } else if (key == "dma") {
      std::optional<unsigned> v;
      if (!choice(value, {0, 1, 3}, 10, v)) return bad("0, 1, 3 or none");
      config.dma8 = v ? std::optional<uint8_t>(static_cast<uint8_t>(*v)) : std::nullopt;
    } else if (key == "hdma") {
      std::optional<unsigned> v;
      if (!choice(value, {5, 6, 7}, 10, v)) return bad("5, 6, 7 or none");
      config.dma16 = v ? std::optional<uint8_t>(static_cast<uint8_t>(*v)) : std::nullopt;
    } else if (key == "mmx") {
      if (value == "auto")
        config.mmx.reset();
      else if (value == "0" || value == "1")
        config.mmx = value == "1";
      else
        return bad("auto, 0 or 1");
    } else if (key == "mouse" || key == "vds") {
      if (value != "0" && value != "1") return bad("0 or 1");
      (key == "mouse" ? config.mouse : config.vds) = value == "1";
    } else {
      return "--machine: unknown key '" + std::string(key) +
             "' (sb, dsp, irq, dma, hdma, mmx, mouse, vds)";
    }
  }
  return std::nullopt;
}

}  // namespace pc
