#pragma once

// Positions, clocks and transports of the sequencer engine, and the tick that
// drives them. Everything here is engine state: single-threaded, touched only
// by the thread that runs the tick (see SequencerSimulator).

#include "engine/EngineShared.h"
#include "engine/FixedLength.h"
#include "engine/Tempo.h"

#include <cstddef>
#include <cstdint>

// One position of a clock or transport (12 bytes). The master clock and the
// transports derived from it count bars and steps; the slip and visible
// transports of a track count pages and places in the running order instead.
struct TransportPosition
{
    struct MasterForm
    {
        uint8_t stepIndex;   // 0..15 within the bar
        uint8_t offsetIndex; // trunc(posInStep * 6), 0..5
        uint16_t barIndex;   // wraps at 65536
    };
    struct StepForm
    {
        uint8_t offsetIndex;
        uint8_t directionIndex; // place of the step in the running order
        uint8_t stepIndex;      // 0..15 within the page
        uint8_t pageIndex;      // 0..3
    };

    float delta;     // steps advanced in the last call for this transport
    float posInStep; // 0 up to 1 inside the current step (or sub-step)
    union
    {
        MasterForm master;
        StepForm step;
    };
};
static_assert(sizeof(TransportPosition) == 12, "TransportPosition is a 12-byte record");
static_assert(offsetof(TransportPosition, posInStep) == 4, "posInStep at byte 4");
static_assert(offsetof(TransportPosition, master) == 8, "indices at byte 8");

extern const TransportPosition cInitTransportPositionV1;

// Transport state values of gTransportState.
enum : uint32_t
{
    kTransportStopped = 0,
    kTransportPlaying = 1,
    kTransportPaused = 2
};

// Clocks (one each) and per-track transports.
extern TransportPosition gPureTransport;
extern TransportPosition gRepeatTransport;
extern TransportPosition gTimeWarpTransport;
extern TransportPosition gEachPureTransport[16];
extern TransportPosition gOffsetTransport[16];
extern TransportPosition gSwingTransport[16];
extern TransportPosition gSpeedModTransport[16];
extern TransportPosition gGrooveBendTransport[16];
extern TransportPosition gSlipTransport[16];
extern TransportPosition gSpeedCtrlTransport[16];
extern TransportPosition gVsblTransport[16];

// Per-track bit sets (bit t = track t), valid during a track's work in a call.
extern uint16_t gEachPurePpqCrossingOverBit;
extern uint16_t gRepeatOffsetCrossingOverBit;
extern uint16_t gSlipStepCrossingOverBit;
extern uint16_t gSlipOffsetCrossingOverBit;
extern uint16_t gVsblStepCrossingOverBit;
extern uint16_t gVsblStepCrossingOverBitWithoutDivide;
extern uint16_t gVsblOffsetCrossingOverBit;
extern uint16_t gTransportResetTimingBit;
extern uint16_t gIsSequenceStartedBit;
extern uint16_t gSlipTransportStartBit;
extern uint16_t gVsblTransportStartBit;
extern uint16_t gSlipTransportResetReservationBit;
extern uint16_t gVsblTransportResetReservationBit;
extern uint16_t gTimeWarpOffsetCrossingOverBit;
extern uint16_t gIsAllStepDataNonActiveTrackBit;
extern uint16_t gAllNoteOffReq;

// Sub-steps of the current visible and slip step.
extern uint8_t gRemainDivideCountInCurrentStep[16];
extern uint8_t gRemainDivideCountInCurrentStep_Slip[16];
extern float gAccelerationByStepCountAndDivide[16];
extern float gAccelerationByStepCountAndDivide_Slip[16];

// Clock and tempo.
extern uint32_t gTransportState;
extern uint8_t gReqSequenceStart;
extern uint8_t gReqAllSoundOff;
extern uint8_t gCountSinceBeatUpdated;
extern uint8_t gCountSinceStepUpdated[16];
extern uint8_t gCountSinceTrackTriggered[16];

// The four tracks the current call handles.
extern uint8_t m_startTrackIndex;
extern uint8_t m_endTrackIndex;

// Step jump of the device's controls.
extern uint8_t m_jumpStepIndexReservation[16];
extern uint16_t m_isReservedJumpStepIndex;

// Transport state machine.
void InitSequencerTransport();
void SetTransportState(uint32_t state);
void ResetTransport();

// Per-call transport steps of one track.
void CalcEachTrackPureTransport(int32_t track, int32_t playing);
void CalcOffsetTransport(int32_t track);
void JudgeSlipCrossedOver(int32_t track);
void JudgeVsblCrossedOver(int32_t track);
void MatchTransportVsblToSlip(int32_t track);
// Moves a clock of the master form (bars, steps, offsets) on by delta steps.
void AdvanceMasterFormTransport(TransportPosition* position, float delta);
void ResetStepDataRemainDivideCount(int32_t track, int32_t which, int32_t totalStepIndex);
float GetDirectionTransportPpsIgnoreDivide(int32_t track);

// Step jump.
void SetJumpStepIndex(int32_t track, uint8_t step);
void ApplyJumpStepIndexReservation(int32_t track);
void SetJumpStepIndexInternal(int32_t track, int32_t page, int32_t step);

// Position arithmetic shared by the modules, in steps. CalcTargetPps gives
// the next grid point of a note-length code from a position in the step.
float DiffTransportPosition(const TransportPosition* from, const TransportPosition* to);
void CalcTargetPps(int32_t code, uint8_t* wholeSteps, float* fraction, float posInStep);

// Steps from one master-form position to another within a bar's 16 steps
// (bars ignored); every link of the transport chain measures its delta with
// it, so it is inline. Outside -16..16 the distance counts as 0.
inline float DiffTransportPositionIgnoringBarIndex(const TransportPosition* from, const TransportPosition* to)
{
    const float d = to->posInStep - from->posInStep;
    const int fromStep = from->master.stepIndex;
    const int toStep = to->master.stepIndex;
    float result;
    if (toStep == fromStep)
        result = d < 0.0f ? 0.0f : d;
    else if (toStep > fromStep)
        result = d + static_cast<float>(toStep - fromStep);
    else
        result = d + static_cast<float>(toStep - fromStep + 16);
    if (result > 16.0f || result < -16.0f)
        result = 0.0f;
    return result;
}

// Tracks still waiting for the pattern set being applied (device controls).
extern uint16_t gPatternSetWaitingTrackBit;
void ApplyPatternSetMute(int32_t track);
