#pragma once

// Step trigger and probability: playing a pattern's steps into the note
// pipeline.

#include "engine/EngineShared.h"

#include <cstdint>

void InitSequencerTrigger();
void InitProbabilityTrigger(uint8_t* display, ControlHandler* handlerSlot);
// probabilityBytes: the pattern's probability and probability-on bytes.
void InitProbabilityTriggerDataRelatedPatternData(uint8_t* probabilityBytes);
void UpdateProbabilityDisp(int32_t track);
