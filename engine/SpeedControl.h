#pragma once

// Speed control and speed modulation.

#include "engine/EngineShared.h"

#include <cstdint>

void InitCosineTable();
void InitSpeedCtrl();
void InitSpeedMod(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot);
// speedModBytes: the pattern's speed-modulation type, rate and depth bytes.
void InitSpeedModDataRelatedPatternData(uint8_t* speedModBytes);
void UpdateSpeedModeDisp(int32_t track);
void StartAutomationSpeedCtrlRec();
