#pragma once

// Transpose and harmonizer.

#include "engine/EngineShared.h"

#include <cstdint>

void InitTranspose();
void InitHarmonizer(uint8_t* displayArea, ControlHandler* handlerSlot, ModeManagerRecord* modeRecord);
// For each bit i (0..5) of mask, words[i] := the factory preset of word i.
void InitHarmonizerBtn(uint16_t* words, uint8_t mask);

// Note-pipeline stages and reservations.
extern int8_t gRelativeValueFromTransposeToOrigNN[16];
extern uint16_t gZeroedTransposeBit;
extern uint8_t gLowestNoteOnStateNN[16];
void CalcNNTspBit(int32_t track);
void CalcNNHrmBit(int32_t track);
int32_t GetTransposeValue(int32_t track);
void ApplyTransposeReservation(int32_t track);
void ApplyHarmonizerIndexReservation(int32_t track);
