// The card's audio on the host: what each input hears and where the speaker
// goes, as the host options name them.
//
//   SRC: "device" (the default capture device), "device:NAME", "silence",
//        "tone:HZ", or the path of an audio file (any format libsndfile
//        reads, any rate and channel count: mixed to mono and converted to
//        6144 Hz; a 6144 Hz mono file is passed sample for sample).
//   DST: "device", "device:NAME", a ".wav" path, or "none".
//
// Every source delivers mono 16-bit samples at 6144 Hz of machine time. A
// file moves like a tape, only when the card reads it. A live device fills a
// lock-free ring from its audio thread; the card drains it at the machine's
// rate, and the drift between the two clocks is absorbed by dropping or
// repeating a sample now and then. A capture device that disappears is heard
// as silence (one message on standard error) and is opened again when it
// comes back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "pc/host_interfaces.h"

namespace host {

inline constexpr int kCardRate = 6144;

// Null with `error` set (one line, no newline) when the source cannot be
// opened: an unreadable file, a missing device, a bad tone.
std::unique_ptr<pc::AudioSource> openAudioSource(const std::string& spec, AtEnd atEnd,
                                                 std::string& error);
// Several inputs at once, one source for each spec in order. Specs naming the
// same capture device (equal "device" or "device:NAME") share one opened
// device, each input still hearing all of it; anything else is opened on its
// own (the same file twice is two tapes). Empty with `error` set when any
// cannot be opened.
std::vector<std::unique_ptr<pc::AudioSource>> openAudioSources(
    const std::vector<std::string>& specs, AtEnd atEnd, std::string& error);
// Null without an error for "none".
std::unique_ptr<pc::AudioSink> openAudioSink(const std::string& spec, std::string& error);

// Whether the host has a capture (or playback) device at all, for the
// defaults: an input without one hears silence.
bool captureDeviceAvailable();
bool playbackDeviceAvailable();

// What --list-devices prints: one line for each device the host offers,
// "capture  device:NAME" or "playback device:NAME", NAME as device:NAME takes
// it. `notes` gets a line (no newline) for a kind of device the host has none
// of, and why when there is no audio at all.
std::string audioDeviceListing(std::vector<std::string>& notes);

// How a person chooses a capture device, for the messages that say there is
// none or it cannot be opened.
inline constexpr const char* kChooseCaptureDevice =
    "name one with --line-in=device:NAME (--list-devices lists them) or give an audio file";

}  // namespace host
