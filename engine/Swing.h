#pragma once

// Swing: a link of each track's chain of transports that warps time inside
// every pair of steps so that the second step comes late.

#include "engine/EngineShared.h"
#include "engine/GrooveBend.h"

#include <cstdint>

constexpr uint8_t SWING_MAX = 100;

extern float m_normalizedSwingValue[16]; // swing / 100

void InitSwing(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot);
// swingByte: the pattern's swing byte.
void InitSwingDataRelatedPatternData(uint8_t* swingByte);
void UpdateAccordingToCurrentSwingValue(int32_t track);
void UpdateSwingDisp(int32_t track);
void AddSwingValue(int32_t track, int8_t delta);

void CalcSwingTransport(int32_t track);

int32_t swing_popup_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                         uint8_t track, uint8_t unused2);
