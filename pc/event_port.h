// The event port: a service of this machine through which the program hands
// over what happens in a run (a run's start, every coincidence, a refused
// pattern, the run's finish, the way the program ends), as it calls the BIOS
// and DOS services. The program learns nothing back. The port adds what only
// the machine knows and passes each fact to the host's EventSink, if any.
//
// In fast time a sink that must wait for room waits with the clock standing
// still, so a run's results are the same however long the host takes; in
// real time the sink never waits.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "pc/host_interfaces.h"
#include "pc/machine.h"

namespace pc {

class EventPort {
 public:
  EventPort(Machine& machine, HostInterfaces& host);

  // Whether anyone listens; a program may skip building its facts when not,
  // all but a run's start and finish, which it always hands over.
  bool listening() const { return host_.events != nullptr; }
  // Whether anyone wants every block's scores.
  bool listeningForScores() const { return host_.scores != nullptr; }
  // Between a run's start and its finish (or the program's end): the machine
  // knows by it that a comparison is running (Machine::quitWhenNothingLeft).
  bool runInProgress() const { return runInProgress_; }
  // Start: remembers the run's input for its coincidences.
  // Coincidence: `block` is the block's index in the run; the port sets
  // inputSamples and liveInput from the card's capture, and turns checkFile,
  // a DOS name, into the host's path.
  void report(ProgramEvent event);
  // A block's scores: the port sets inputSamples and liveInput as for a
  // coincidence of the same block.
  void reportScores(BlockScores scores);

 private:
  // Where the run's block `block` ends in its input, and whether that is live.
  std::pair<uint64_t, bool> blockEnd(uint64_t block) const;
  void post(const std::function<void()>& deliver);

  Machine& machine_;
  HostInterfaces& host_;
  CardInput runInput_ = CardInput::LineIn;
  bool runInProgress_ = false;
};

}  // namespace pc
