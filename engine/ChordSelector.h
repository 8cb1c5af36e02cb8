#pragma once

// Chord mode of the pads: the chord chosen with the encoder and the count of
// chord pads holding each note.

#include "engine/EngineShared.h"

#include <cstdint>

constexpr int32_t CHORD_NUM = 18;

extern uint8_t gSelectedChordIndex; // 0..17
extern int8_t gChordTranspose;
extern int8_t gReqChordTransposeDelta;
extern uint8_t m_chordModeNNCount[128]; // how many chord pads hold each note

int32_t ChordPushEncTask(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                         uint8_t track, uint8_t unused2);
void InitChord(ControlHandler* handlerSlot);
