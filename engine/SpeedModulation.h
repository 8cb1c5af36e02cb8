#pragma once

// Speed modulation: a link of each track's chain of transports that bends
// the flow of time inside cycles of the pattern's rate (in steps) with one
// of six shapes, so that the cycle keeps its length but its steps come
// early or late.

#include "engine/EngineShared.h"

#include <cstdint>

constexpr int SPEED_MOD_TYPE_NUM = 6;
constexpr int COSINE_TABLE_SIZE = 128;

extern float m_cosine[COSINE_TABLE_SIZE]; // cos(2 pi i / 128)

void InitCosineTable();
// 0 outside 0..2 pi, else the interpolated table value.
float COSINE(float x);

// speedModBytes: the pattern's speed-modulation type, rate and depth bytes.
void InitSpeedModDataRelatedPatternData(uint8_t* speedModBytes);
void InitSpeedMod(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot);
void UpdateSpeedModeDisp(int32_t track);

// Modulated position (steps into the cycle) of position p of a cycle of
// length L, for the type and depth byte. Shared with the tests.
float CalcSpeedModPosition(uint32_t type, float p, float cycleLength, float depth);

void CalcSpeedModTransport(int32_t track);

int32_t spdmod_popup_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                          uint8_t track, uint8_t unused2);
