#pragma once

// MIDI output layer: send rings, the per-call send report and the undo
// request of the recorder's save path.

#include "engine/EngineDefs.h"

#include <cstdint>

constexpr int MIDI_SEND_BUF_SIZE = 49;
// Per-track send report; bytes 0 and 1 carry the track's output port and channel.
extern uint8_t gMidiSendBuf[TRACK_NUM][MIDI_SEND_BUF_SIZE];

void InitUndo();
