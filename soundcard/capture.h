// Sound between the card and memory: the two continuous captures, the
// pattern transfer, the start-up sound, their interrupt handlers, and the
// two ways to stop the card.
#pragma once

#include <cstdint>

struct Program;

enum class TransferDirection : uint8_t { Record, Play };

// Each start operation installs its handler in the card's vector, programs
// the DMA channel and the DSP and unmasks the card's line; it returns at once.
void startMonitorCapture(Program& p);  // monitorHandler, every 234 samples
void startBlockCapture(Program& p);    // blockHandler, every 256 samples
void startPatternTransfer(Program& p, TransferDirection direction);  // transferEndHandler
void playStartupSound(Program& p);  // transferEndHandler, 8-bit channel

// Masks the card's line and the 16-bit transfer's DMA channel, resets the DSP.
void stopSoundCard(Program& p);
// Masks the line, pauses the 16-bit transfer, masks its channel; no reset.
void pauseSoundCard(Program& p);

// The handlers, as the vector runs them.
void monitorHandler(Program& p);
void blockHandler(Program& p);
void transferEndHandler(Program& p);

// The card's line at the interrupt controllers.
void unmaskCardLine(Program& p);
void maskCardLine(Program& p);
void endOfInterrupt(Program& p);
