// The small interfaces through which the virtual PC reaches the host. host/
// implements them; tests plug in their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc {

// Sound arriving at one of the card's inputs, mono, 16-bit, 6144 Hz of machine
// time. A file source moves like a tape only while the card reads from it.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills `out` with the next `count` samples; a source that has nothing
  // (yet) fills silence. Called on the machine's thread.
  virtual void read(int16_t* out, size_t count) = 0;
  // True once a file source has passed its end (for --at-end=quit).
  virtual bool ended() const { return false; }
  // How far a file source's tape has moved: the samples of the file it has
  // delivered so far, counting on through loops; the silence after its end
  // does not count. Stays 0 for a source that is no file. The machine sees by
  // it whether the card is still consuming a recording.
  virtual uint64_t samplesPlayed() const { return 0; }
  // True for a live device, whose sound arrives in real time.
  virtual bool live() const { return false; }
  // True for a source that never ends and never moves like a tape (a tone,
  // silence): a capture from it can go on for ever.
  virtual bool endless() const { return false; }
};

// Where the card's output goes: mono, 16-bit, 6144 Hz.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void write(const int16_t* samples, size_t count) = 0;
};

// The picture as the monitor shows it: 640 x 480 (or 640 x 400 in text mode)
// palette indices, one byte per pixel.
struct Frame {
  uint16_t width = 640;
  uint16_t height = 480;
  std::array<uint8_t, 640 * 480> pixels{};
};

class Display {
 public:
  virtual ~Display() = default;
  // Shows a new picture; the pointer is already drawn into it.
  virtual void present(const Frame& frame) = 0;
  // Moves host events (keys, pointer, close) into the machine; called from
  // the machine's idle and interrupt points.
  virtual void pollEvents() {}
  // A window that needs the clock to follow real time.
  virtual bool live() const { return false; }
};

// The text the program writes through the video BIOS (write string), in code
// page 866, with the cell it starts at: what its screens say, for a host that
// has no screen to show them on. Called on the machine's thread.
class ScreenText {
 public:
  virtual ~ScreenText() = default;
  virtual void written(uint8_t row, uint8_t column, const uint8_t* text, uint16_t length) = 0;
};

enum class CardInput : uint8_t { LineIn = 0, Cd = 1, Mic = 2 };

// A fact the program hands to the machine's event port (pc/event_port.h), as
// the host receives it. Times and remarks are the program's own code page
// 866 bytes; the port adds what only the machine knows (where in the input a
// block ends, a check file's host path).
struct ProgramEvent {
  enum class Kind : uint8_t { Start, Coincidence, Refused, Finish, Exit };
  struct Pattern {
    uint8_t number = 0;
    std::string remark;
  };
  Kind kind = Kind::Start;
  std::string time;                     // the machine's clock, as the listing writes it
  CardInput input = CardInput::LineIn;  // Start, Coincidence: the input the run compares
  std::vector<Pattern> patterns;        // Start: the compared patterns, ascending
  uint8_t threshold = 0;                // Start
  uint8_t volume = 0;                   // Start
  Pattern pattern;                      // Coincidence, Refused
  uint8_t score = 0;                    // Coincidence
  uint64_t block = 0;                   // Coincidence: the block's index in the run, from 0
  // Coincidence: where the block's last sample lies, in samples at 6144 Hz
  // counted to its end: the tape position for a file input, the samples since
  // the run's capture began for a live device.
  uint64_t inputSamples = 0;
  bool liveInput = false;
  std::string checkFile;     // Coincidence: the check file's host path; empty: none written
  std::string reason;        // Refused, Exit
  uint16_t zeroBits = 0;     // Refused: the pattern's zero slope bits
  uint16_t minZeroBits = 0;  // and the band a usable pattern lies in
  uint16_t maxZeroBits = 0;
};

// Where the event port's facts go: a record and hooks outside the machine.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // On the machine's thread. With `mayWait` (fast time) the sink may wait for
  // room (the machine's clock stands still meanwhile); without it, it never
  // waits.
  virtual void post(const ProgramEvent& event, bool mayWait) = 0;
};

struct HostInterfaces {
  std::array<std::unique_ptr<AudioSource>, 3> inputs;  // by CardInput
  std::unique_ptr<AudioSink> speaker;                  // null: nowhere
  std::unique_ptr<Display> display;                    // null: headless
  std::unique_ptr<ScreenText> screenText;              // null: nobody reads along
  EventSink* events = nullptr;                         // null: nobody listens; owned by the host
  std::string workingDirectory = ".";
};

}  // namespace pc
