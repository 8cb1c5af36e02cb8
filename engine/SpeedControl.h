#pragma once

// Speed control: a link of each track's chain of transports that plays the
// track at half speed, at double speed or holds it, from the device's
// speed-control button or from the automation stored in the steps. When it
// ends, the track jumps back to where it would have been.

#include "engine/EngineShared.h"
#include "engine/SpeedModulation.h"

#include <cstdint>

// Speed-control states.
enum : uint8_t
{
    kSpeedCtrlNormal = 0,
    kSpeedCtrlHalf = 1,
    kSpeedCtrlHold = 2,
    kSpeedCtrlDouble = 3
};

// Automation byte 1 of a step: 0 normal, 1 half, 2..7 hold from sixth
// v - 2 on, 8 double, 9 the segment of an earlier step goes on.
constexpr uint8_t SPEED_CTRL_AUTOMATION_HALF = 1;
constexpr uint8_t SPEED_CTRL_AUTOMATION_HOLD = 2;
constexpr uint8_t SPEED_CTRL_AUTOMATION_DOUBLE = 8;
constexpr uint8_t SPEED_CTRL_AUTOMATION_CONTINUE = 9;

extern uint8_t gSpeedCtrlState[16];   // live state
extern uint8_t gAutomationState[16];  // the state read from the automation
extern uint8_t gSpeedCtrlReservation; // 240 none
extern uint16_t gSpeedCtrlReservedTrackBit;
extern uint16_t gIsSpeedCtrlReleased;           // speed control just ended
extern uint8_t m_applyAutomationStartIndex[16]; // step the segment in force began at, 255 none
extern uint16_t m_recordAutomationStartReqBit;
extern uint8_t m_recordAutomationStartIndex[16];

void InitSpeedCtrl();
void SetSpeedCtrlState(int32_t track, int32_t state);
void SetSpeedCtrlStateImmediately(int32_t track, int32_t state);
void ApplySpeedCtrlHalfDoubleReservation(int32_t track);
void ApplySpeedCtrlGateHoldReservation(int32_t track);
void ApplySpeedCtrlAutomation(int32_t track);
void CalcSpeedCtrlTransport(int32_t track, int32_t playing);
void StartAutomationSpeedCtrl();
void StartAutomationSpeedCtrlRec();
void DeleteNextContinueAutomation_SpeedCtrl(int32_t track);
