#pragma once

// Running direction: the order in which a track passes through its steps,
// the next-step tables derived from a pattern, and how the slip and visible
// transports move through them.

#include "engine/PatternData.h"

#include <cstdint>

// Order tables (place in the running order -> step of the page) and their
// inverses (step -> place).
extern const uint8_t m_cDirection_Right[16];
extern const uint8_t m_cDirection_RightInv[16];
extern const uint8_t m_cDirection_Down[16];
extern const uint8_t m_cDirection_DownInv[16];
extern const uint8_t m_cDirection_ZZ[16];
extern const uint8_t m_cDirection_ZZInv[16];
extern const uint8_t m_cDirection_CW[16];
extern const uint8_t m_cDirection_CWInv[16];
extern const uint8_t m_cDirection_CCW[16];
extern const uint8_t m_cDirection_CCWInv[16];
extern const uint8_t m_cDirection_SB[16];
extern const uint8_t m_cDirection_SBInv[16];
extern const uint8_t m_cDirection_GyakuDownInv[16];
extern const uint8_t m_cDirection_GyakuCW[16];
extern const uint8_t m_cDirection_GyakuCWInv[16];
extern const uint8_t m_cDirection_GyakuCCW[16];
extern const uint8_t m_cDirection_GyakuCCWInv[16];

// Order and inverse table of a running-direction type (0 for any type above 11).
const uint8_t* GetDirectionOrderTable(uint32_t runDireType);
const uint8_t* GetDirectionInverseTable(uint32_t runDireType);

// Per-track direction state.
extern const uint8_t* gpDirectionArray[16];
extern const uint8_t* gpDirectionArrayGyaku[16];
extern uint8_t gActNextTotalStepIndexFwd[16][64];
extern uint8_t gActNextTotalStepIndexRev[16][64];
extern uint16_t m_directionStateInc;      // bit t: visible transport runs forward
extern uint16_t m_directionStateInc_Slip; // bit t: slip transport runs forward
extern uint8_t gDireTypeUpdData[16][4];   // [1] type change, [2] pending recalculations, [3] copy waiting
extern uint16_t gCalculatingNextDirectionIndexBit;
extern uint8_t m_directionRevReservation; // 241 = none
extern uint16_t m_directionRevReservedTrackBit;
extern uint8_t m_directionAltReservation; // 242 = none
extern uint16_t m_directionAltReservedTrackBit;

// Which transport a direction move applies to.
enum : int32_t
{
    kDirectionVisible = 0,
    kDirectionSlip = 1
};

void InitRunningDirection();
void InitRunningDirectionDataRelatedPatternData(uint8_t* directionFields);
void CalcNextTotalStepIndexesWithDirection(PatternDataV3_* pattern);
void RunningDirectionTask();
void CopyNextDirectionIndexDatas(int32_t track);
void UpdateAccordingToCurrentRunDirection(int32_t track, int32_t align);
int32_t SetRunningDirectionRevInternal(int32_t track, int32_t on);
int32_t SetRunningDirectionAltInternal(int32_t track, int32_t on);
void ApplyRunningDirectionReservation(int32_t track);
void JumpWithRev(int32_t track, int32_t flags);
int32_t GetNextTotalDirectionIndex(int32_t track, int32_t which);
void CalcNextTotalDirectionIndex(int32_t track, int32_t which);
void ResetTransportWithDirection(int32_t track, int32_t playing);
