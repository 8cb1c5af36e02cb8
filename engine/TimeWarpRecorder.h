#pragma once

// Time-warp recorder: the ring of recorded bars that a rendering copies out.

#include "engine/EngineShared.h"
#include "engine/PatternData.h"

#include <cstdint>

extern uint8_t gTimeWarpModeChangeReq;  // 1 switch on, 2 switch off, carried out by the tick

// area: the time-warp record area of the virtual RAM (64 sequence blocks).
void InitTimeWarp(ControlHandler* handlerSlot, uint8_t* area);
// Copies track 0's 8 record blocks into out.
void GetRecordedSeq(SequenceDataV3_* out);
