#pragma once

// Tempo (tenths of BPM), the device's tempo control and nudge.

#include "engine/EngineShared.h"

#include <cstdint>

extern int16_t gBpmAsX10;    // tenths of BPM, 300..3000
extern int8_t gBpmNudge;     // tenths of BPM added to the tempo
extern float gSlaveDeltaPpq; // a delta in steps for the next call; negative = none

// Tempo and nudge.
void SetBpmForProject(int32_t bpmAsX10);
void SetBpmNudge(int8_t nudge);
void InitBpm(ControlHandler* handlerSlot);
void AddBpmAsX10(int32_t delta, int32_t direction, int32_t coarse);
int32_t bpm_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed, uint8_t track,
                 uint8_t unused2);
void SetNudge(int32_t direction);
void InitNudge();
