#pragma once

// Swing and groove bend.

#include "engine/EngineShared.h"

#include <cstdint>

void InitSwing(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot);
// swingByte: the pattern's swing byte.
void InitSwingDataRelatedPatternData(uint8_t* swingByte);
void UpdateAccordingToCurrentSwingValue(int32_t track);
void UpdateSwingDisp(int32_t track);
void InitGrooveBend(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot);
