#include "pc/event_port.h"

#include <tuple>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/sound_blaster.h"

namespace pc {

EventPort::EventPort(Machine& machine, HostInterfaces& host) : machine_(machine), host_(host) {}

void EventPort::report(ProgramEvent event) {
  if (event.kind == ProgramEvent::Kind::Start) runInProgress_ = true;
  if (event.kind == ProgramEvent::Kind::Finish || event.kind == ProgramEvent::Kind::Exit)
    runInProgress_ = false;
  if (!host_.events) return;
  if (event.kind == ProgramEvent::Kind::Start) runInput_ = event.input;
  if (event.kind == ProgramEvent::Kind::Exit && event.reason == "file-error")
    if (const auto& failure = machine_.dos().lastFailure()) {
      event.failedFile = failure->path;
      event.failedReason = failure->reason;
    }
  if (event.kind == ProgramEvent::Kind::Coincidence) {
    event.input = runInput_;
    std::tie(event.inputSamples, event.liveInput) = blockEnd(event.block);
    if (!event.checkFile.empty())
      event.checkFile = machine_.dos().hostPath(event.checkFile.c_str()).value_or(event.checkFile);
  }
  post([&] { host_.events->post(event, machine_.clock().mode() != ClockMode::RealTime); });
}

void EventPort::reportScores(BlockScores scores) {
  if (!host_.scores) return;
  std::tie(scores.inputSamples, scores.liveInput) = blockEnd(scores.block);
  post([&] { host_.scores->postScores(scores, machine_.clock().mode() != ClockMode::RealTime); });
}

std::pair<uint64_t, bool> EventPort::blockEnd(uint64_t block) const {
  const SoundBlaster& card = machine_.soundBlaster();
  const AudioSource* source = host_.inputs[static_cast<size_t>(runInput_)].get();
  const bool live = source && source->live();
  // The capture's blocks follow each other without a gap on the tape: the
  // run's block b ends b + 1 blocks after where the capture began.
  const uint64_t begun = live ? 0 : card.playedAtCaptureStart(runInput_);
  return {begun + (block + 1) * card.dsp().transfer.blockSamples, live};
}

// In fast time the host may wait for room with the clock standing still.
void EventPort::post(const std::function<void()>& deliver) {
  if (machine_.clock().mode() == ClockMode::RealTime) {
    deliver();
  } else {
    machine_.clock().whileStopped(deliver);
  }
}

}  // namespace pc
