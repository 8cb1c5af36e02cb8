#pragma once

// Arpeggiator.

#include "engine/EngineShared.h"

#include <cstdint>

void InitArp(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot);
// arpBytes: the pattern's arpeggiator fields (bytes 3604..3615).
void InitArpDataRelatedPatternData(uint8_t* arpBytes);
void ResetArpHoldingRelation(int32_t track);
void UpdateArpSettingDisp();

// Note-pipeline stage and its timing.
extern uint16_t gArpNoteSwitchCrossingOverBit;
void CalcNNArpBit(int32_t track);
void ObserveArpApplying(int32_t track, int32_t playing);
