#pragma once

// Roll: the visible transport of a track is sent back to the roll's step
// every roll length while the slip transport runs on. Started by the
// device's controls or by the roll automation stored in the steps.

#include <cstdint>

extern const float m_rollPps[12]; // roll length in steps, index + 4 x timing
extern const uint8_t m_rollIndex_to_NumOfStepsToTargetTransport[12];

extern uint16_t gIsUserCtrlRollBit;
extern uint16_t gIsAutomationRollBit;
extern uint8_t m_userCtrlRollIndex[16];
extern uint8_t m_automationRollIndex[16]; // 255 = none
extern uint8_t m_userCtrlTriDot[16];      // 0 normal, 1 triplet, 2 dotted
extern uint8_t m_automationTriDot[16];
extern uint8_t m_returnPageIndex[16]; // 255 = no roll running
extern uint8_t m_returnDireIndex[16]; // step the roll returns to
extern uint8_t m_remainStepNum[16];
extern float m_targetPps[16];
extern uint16_t m_needCalcNextReturnTimingBit;
extern uint8_t gRollBaseCounter[16]; // slip steps since the roll began, mod 96
extern uint16_t m_rollIndexChangedBit;
extern uint16_t m_reservedRollTrackBit;
extern uint8_t m_rollIndexReservation[16];
extern uint16_t m_reservedRollStopTrackBit;
extern uint16_t m_reservedRollTriDotTrackBit;
extern uint8_t m_rollTriDotReservation[16];
extern uint8_t beatSelect_old[16]; // last roll automation seen; kept across set-ups

void InitRoll();
void StartRoll(int32_t track, int32_t index);
void StopRoll(int32_t track);
void SetRollTriDot(int32_t track, int32_t timing);
void StartRollInternal(int32_t track, int32_t index, int32_t byUser);
void StopRollInternal(int32_t track, int32_t byUser);
void StartRollTriDotInternal(int32_t track, int32_t timing);
void ResetRollState(int32_t track, int32_t full);
int8_t GetRollWorkingIndex(int32_t track);
void ApplyAutomation_Roll(int32_t track);
void RecordAutomation_Roll(int32_t track);
void DeleteNextContinueAutomation_Roll(int32_t track);
void StartAutomationRollRec();
void ApplyRollReservation(int32_t track);
void CalcRollProc(int32_t track, int32_t released);
void CalcNextReturnTiming(int32_t track);
