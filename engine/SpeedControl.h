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

// Links of the transport chain, speed-control state and reservations.
extern uint8_t gSpeedCtrlState[16];   // 0 normal, 1 half, 2 hold, 3 double
extern uint8_t gAutomationState[16];  // the same, read from the automation
extern uint16_t gIsSpeedCtrlReleased;
void CalcSpeedModTransport(int32_t track);
void CalcSpeedCtrlTransport(int32_t track, int32_t playing);
void ApplySpeedCtrlHalfDoubleReservation(int32_t track);
void ApplySpeedCtrlGateHoldReservation(int32_t track);
void ApplySpeedCtrlAutomation(int32_t track);
void SetSpeedCtrlState(int32_t track, int32_t state);
void SetSpeedCtrlStateImmediately(int32_t track, int32_t state);
void StartAutomationSpeedCtrl();
