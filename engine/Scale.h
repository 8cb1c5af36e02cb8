#pragma once

// Scale and pad scale.

#include "engine/EngineShared.h"

#include <cstdint>

void InitUIPadScale(uint8_t* velocityArea);
void InitScale(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlotA,
               ControlHandler* handlerSlotB);
// scaleBytes: the pattern's scale type and key bytes.
void InitScaleKeyDataRelatedPatternData(uint8_t* scaleBytes);
void UpdateAccordingToCurrentScaleKey(int32_t track, int32_t popup, int32_t resetPadArea);

// Note-pipeline stage and tick tasks.
extern uint8_t gPadScaleIndexCorrespondingToNN[128];  // note -> pad, 255 none
void CalcNNSclBit(int32_t track);
uint8_t GetNNWithoutScaleKey(int32_t track, uint8_t note);
void ScaleTask();
void UIPadScaleTask();
