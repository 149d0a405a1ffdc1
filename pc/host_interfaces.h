// The small interfaces through which the virtual PC reaches the host. host/
// implements them; tests plug in their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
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
  // A file source's length in samples at 6144 Hz; 0 for a source that is no
  // file, or a file whose format does not say.
  virtual uint64_t length() const { return 0; }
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

// What the host's input devices bring the machine: keys as BIOS codes, the
// pointer in picture pixels, the left button.
struct HostInput {
  enum class Kind : uint8_t { Key, PointerMove, PointerButton };
  Kind kind = Kind::Key;
  uint16_t key = 0;       // Key: the BIOS code
  uint16_t x = 0, y = 0;  // PointerMove, PointerButton
  bool down = false;      // PointerButton
};

// Host input on its way into the machine: the display thread pushes, the
// machine takes at its idle and retrace points. Safe from any thread.
class HostInputQueue {
 public:
  void push(const HostInput& input) {
    std::lock_guard lock(mutex_);
    inputs_.push_back(input);
    ++pushed_;
    if (arrived_) arrived_();
  }
  // Inputs pushed since the queue was made (the display paces its pictures
  // by when the person last did something).
  uint64_t pushed() {
    std::lock_guard lock(mutex_);
    return pushed_;
  }
  // Everything pushed so far, oldest first.
  std::vector<HostInput> takeAll() {
    std::lock_guard lock(mutex_);
    return std::exchange(inputs_, {});
  }
  // Called at each push, on the pushing thread (the machine wakes its clock
  // with it); it must only touch what is safe from any thread. Once
  // onArrival returns, an earlier callback is no longer called.
  void onArrival(std::function<void()> arrived) {
    std::lock_guard lock(mutex_);
    arrived_ = std::move(arrived);
  }

 private:
  std::mutex mutex_;
  std::vector<HostInput> inputs_;
  uint64_t pushed_ = 0;
  std::function<void()> arrived_;
};

// The newest picture the VGA has finished, waiting for the display thread:
// a newer one replaces one not yet taken. Safe from any thread.
class FrameMailbox {
 public:
  void post(const Frame& frame) {
    std::lock_guard lock(mutex_);
    if (!waiting_) waiting_ = std::make_unique<Frame>();
    *waiting_ = frame;
    full_ = true;
    ++posts_;
    if (posted_) posted_();
  }
  // Pictures posted since the mailbox was made: every one the display changed to.
  uint64_t posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  // Copies the waiting picture into `frame`; false when none is waiting.
  bool take(Frame& frame) {
    std::lock_guard lock(mutex_);
    if (!full_) return false;
    frame = *waiting_;
    full_ = false;
    return true;
  }
  // Whether a picture is waiting to be taken.
  bool waiting() {
    std::lock_guard lock(mutex_);
    return full_;
  }
  // Called at each post, on the posting thread (the display thread's
  // wake-up).
  void onPost(std::function<void()> posted) {
    std::lock_guard lock(mutex_);
    posted_ = std::move(posted);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Frame> waiting_;
  bool full_ = false;
  uint64_t posts_ = 0;
  std::function<void()> posted_;
};

// The screen a window shows. Every call but wake() comes from the host's
// display thread (the process's main thread with a window), never from the
// machine's: the machine only posts finished pictures to a FrameMailbox, so
// however long a present takes (a renderer waiting for vsync, a slow remote
// display) costs the program nothing.
class Display {
 public:
  virtual ~Display() = default;
  // Shows a new picture; the pointer is already drawn into it. May block.
  virtual void present(const Frame& frame) = 0;
  // Waits up to `timeoutMs` for host events or wake(), then hands every host
  // event that came into `input` (keys, pointer) or to `close` (the window's
  // close button).
  virtual void waitEvents(int timeoutMs, HostInputQueue& input,
                          const std::function<void()>& close) = 0;
  // Ends a waitEvents early (a picture was posted). Any thread.
  virtual void wake() {}
  // A window that needs the clock to follow real time.
  virtual bool live() const { return false; }
  // The screen's refreshes per second, 0 when unknown: more pictures than
  // that cannot be seen.
  virtual int refreshRate() const { return 0; }
};

// The text the program writes through the video BIOS (write string), in code
// page 866, with the cell it starts at: what its screens say, for a host that
// has no screen to show them on. Called on the machine's thread.
class ScreenText {
 public:
  virtual ~ScreenText() = default;
  virtual void written(uint8_t row, uint8_t column, const uint8_t* text, uint16_t length) = 0;
};

enum class CardInput : uint8_t { LineIn = 0, CD = 1, Mic = 2 };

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
  std::string kernel;                   // Start: the kernel that counts the run (fft, avx2, ...)
  Pattern pattern;                      // Coincidence, Refused
  uint8_t score = 0;                    // Coincidence
  uint64_t block = 0;                   // Coincidence: the block's index in the run, from 0
  // Coincidence: where the block's last sample lies, in samples at 6144 Hz
  // counted to its end: the tape position for a file input, the samples since
  // the run's capture began for a live device.
  uint64_t inputSamples = 0;
  bool liveInput = false;
  std::string checkFile;  // Coincidence: the check file's host path; empty: none written
  std::string reason;     // Refused, Exit
  std::string option;     // Exit (usage): the refused option as the command line wrote it
  // Exit (file-error): the host file whose operation failed and the system's
  // reason, as the machine saw them; empty: not known.
  std::string failedFile;
  std::string failedReason;
  // Start, Refused, Exit: the /p numbers past the twelfth, which were left out.
  std::vector<uint8_t> ignored;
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

// One block's scores in a run, for a trace outside the machine.
struct BlockScores {
  uint64_t block = 0;         // the block's index in the run, from 0
  uint64_t inputSamples = 0;  // as a coincidence's: where the block ends
  bool liveInput = false;
  uint8_t count = 0;                // the compared patterns
  std::array<uint8_t, 12> score{};  // 0..54, in the order of the compared list
};

// Where a run's per-block scores go. Every program event reaches it through
// the EventSink chain as well.
class ScoreSink {
 public:
  virtual ~ScoreSink() = default;
  // On the machine's thread; `mayWait` as EventSink::post has it.
  virtual void postScores(const BlockScores& scores, bool mayWait) = 0;
};

struct HostInterfaces {
  std::array<std::unique_ptr<AudioSource>, 3> inputs;  // by CardInput
  std::unique_ptr<AudioSink> speaker;                  // null: nowhere
  std::unique_ptr<Display> display;                    // null: headless
  std::unique_ptr<ScreenText> screenText;              // null: nobody reads along
  EventSink* events = nullptr;                         // null: nobody listens; owned by the host
  ScoreSink* scores = nullptr;                         // null: no block's scores are wanted
  // With a display: the VGA's pictures out, the display's input in.
  FrameMailbox frames;
  HostInputQueue input;
  std::string workingDirectory = ".";
};

}  // namespace pc
