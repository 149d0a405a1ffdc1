/*
 * Hands the program's events to the host's sink, first completing a coincidence with the input
 * remembered from the latest start and the position where its block ends.
 */
#include "pc/event_port.h"

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/sound_blaster.h"

namespace pc {

EventPort::EventPort(Machine& machine, HostInterfaces& host) : machine_(machine), host_(host) {}

void EventPort::report(ProgramEvent event) {
  // Tracked before the sink check, so runInProgress() stays right even when nobody listens.
  if (event.kind == ProgramEvent::Kind::Start) runInProgress_ = true;
  if (event.kind == ProgramEvent::Kind::Finish || event.kind == ProgramEvent::Kind::Exit)
    runInProgress_ = false;
  if (!host_.events) return;
  if (event.kind == ProgramEvent::Kind::Start) runInput_ = event.input;
  if (event.kind == ProgramEvent::Kind::Coincidence) {
    // Overrides the caller's input, but only in this by-value copy.
    event.input = runInput_;
    const SoundBlaster& card = machine_.soundBlaster();
    const AudioSource* source = host_.inputs[static_cast<size_t>(runInput_)].get();
    // An empty input slot counts as not live, so its position is reckoned from the tape.
    event.liveInput = source && source->live();
    // The capture's blocks follow each other without a gap on the tape: the
    // run's block b ends b + 1 blocks after where the capture began.
    const uint64_t begun = event.liveInput ? 0 : card.playedAtCaptureStart(runInput_);
    // With begun 5000 and blocks of 1024 samples, block 2 ends at 5000 + 3 * 1024 = 8072.
    event.inputSamples = begun + (event.block + 1) * card.dsp().transfer.blockSamples;
    if (!event.checkFile.empty())
      event.checkFile = machine_.dos().hostPath(event.checkFile.c_str()).value_or(event.checkFile);
  }
  if (machine_.clock().mode() == ClockMode::RealTime) {
    host_.events->post(event, false);
  } else {
    machine_.clock().whileStopped([&] { host_.events->post(event, true); });
  }
}

}  // namespace pc
