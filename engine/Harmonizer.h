#pragma once

// Transpose and harmonizer.

#include "engine/EngineShared.h"

#include <cstdint>

void InitTranspose();
void InitHarmonizer(uint8_t* displayArea, ControlHandler* handlerSlot, ModeManagerRecord* modeRecord);
// For each bit i (0..5) of mask, words[i] := the factory preset of word i.
void InitHarmonizerBtn(uint16_t* words, uint8_t mask);
