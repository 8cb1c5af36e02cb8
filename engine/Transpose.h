#pragma once

// Transpose: the first stage of the note pipeline. Moves a track's held
// notes by a number of semitones taken from the live transpose pad or from
// the transpose automation stored in the steps.

#include "engine/EngineShared.h"

#include <cstdint>

// Pad 0..15 -> semitones, then transpose -12..+12 -> pad (-1: no pad).
constexpr int TRANSPOSE_PAD_NUM = 16;
constexpr int TRANSPOSE_INVERSE_NUM = 25;
extern const int8_t m_cPadNo_TransposeNo_ConvertTable[TRANSPOSE_PAD_NUM + TRANSPOSE_INVERSE_NUM];

// Automation byte 0 of a step: 0..7 pads 0..7, 8 none, 9..16 pads 8..15.
constexpr uint8_t TRANSPOSE_AUTOMATION_NONE = 8;
constexpr uint8_t TRANSPOSE_AUTOMATION_MAX = 16;

extern int8_t gTranspose[16];                          // live transpose, semitones
extern int8_t gRelativeValueFromTransposeToOrigNN[16]; // minus the transpose in force
extern uint16_t gZeroedTransposeBit;                   // live transpose just returned to 0
extern uint8_t gReservedTrackIndex;                    // 240 = none
extern int8_t gTransposeReservedPadIndex;              // pad 0..15, else back to 0

void InitTranspose();
void ApplyTransposeReservation(int32_t track);
int32_t GetTransposeValue(int32_t track);
int32_t GetPadIndexByTransposeValue(int32_t value);
void RecordAutomation_Transpose(int32_t track);
void ApplyAutomation_Transpose(int32_t track);
// The transpose read from the steps (0 before any was read).
void CalcNNTspBit(int32_t track);
