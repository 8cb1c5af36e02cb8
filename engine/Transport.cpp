/*
 * Keeps the sequencer's positions: a master clock, a chain of clocks for each track, and the slip
 * and visible step positions that the chain drives. CalcEachTrackPureTransport copies the master
 * clock and derives a delta, CalcOffsetTransport adds that up, and the two Judge functions turn
 * the deltas of later clocks into step and offset crossings. Events are passed on as one bit per
 * track in shared words. Resets, jumps and pattern-set mutes are reserved in the same way and
 * taken up later, so a change made during playback can wait for its proper moment.
 * SetTransportState drives starting, pausing and stopping.
 */
#include "engine/Transport.h"

#include "engine/Arpeggiator.h"
#include "engine/InterruptProc.h"
#include "engine/PatternData.h"
#include "engine/Roll.h"
#include "engine/RunningDirection.h"
#include "engine/SpeedControl.h"
#include "engine/StepTrigger.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"

#include <cstring>

const TransportPosition cInitTransportPositionV1 = {};

TransportPosition gPureTransport;
TransportPosition gRepeatTransport;
TransportPosition gTimeWarpTransport;
TransportPosition gEachPureTransport[16];
TransportPosition gOffsetTransport[16];
TransportPosition gSwingTransport[16];
TransportPosition gSpeedModTransport[16];
TransportPosition gGrooveBendTransport[16];
TransportPosition gSlipTransport[16];
TransportPosition gSpeedCtrlTransport[16];
TransportPosition gVsblTransport[16];

uint16_t gEachPurePpqCrossingOverBit;
uint16_t gRepeatOffsetCrossingOverBit;
uint16_t gSlipStepCrossingOverBit;
uint16_t gSlipOffsetCrossingOverBit;
uint16_t gVsblStepCrossingOverBit;
uint16_t gVsblStepCrossingOverBitWithoutDivide;
uint16_t gVsblOffsetCrossingOverBit;
uint16_t gTransportResetTimingBit;
uint16_t gIsSequenceStartedBit;
uint16_t gSlipTransportStartBit;
uint16_t gVsblTransportStartBit;
uint16_t gSlipTransportResetReservationBit;
uint16_t gVsblTransportResetReservationBit;
uint16_t gTimeWarpOffsetCrossingOverBit;
uint16_t gIsAllStepDataNonActiveTrackBit;
uint16_t gAllNoteOffReq;

// Parts still to be played of the current step, counting the running one. The step is left when
// this reaches 0, so it must always be loaded together with the rate below.
uint8_t gRemainDivideCountInCurrentStep[16];
uint8_t gRemainDivideCountInCurrentStep_Slip[16];
float gAccelerationByStepCountAndDivide[16];
float gAccelerationByStepCountAndDivide_Slip[16];

uint32_t gTransportState;
uint8_t gReqSequenceStart;
uint8_t gReqAllSoundOff;
uint8_t gCountSinceBeatUpdated;
uint8_t gCountSinceStepUpdated[16];
uint8_t gCountSinceTrackTriggered[16];

uint8_t m_startTrackIndex;
uint8_t m_endTrackIndex = 3;

uint8_t m_jumpStepIndexReservation[16];
uint16_t m_isReservedJumpStepIndex;

// The reset puts the counters at this value and not at 0, so that nothing looks as if it had just
// been updated.
static constexpr uint8_t kCounterLimit = 250;
// Bit 0 switches the fixed end on and the bits above it hold the length: 0x20 >> 1 is 16.
static constexpr uint8_t kFixEndInitial = 0x20; // off, 16 master steps

static const StepData& _stepWord(int32_t track, int32_t totalIndex)
{
    // The mask keeps the index within the pattern's 64 steps.
    return GetActivePatternData(track)->seqData.stepData[totalIndex & 63];
}

static int _visibleTotalIndex(int32_t track)
{
    const TransportPosition& visible = gVsblTransport[track];
    // Page 2, step 5 gives 37. Page and step are limited separately, so the result stays within 0
    // to 63.
    return INT_LIMIT(0, 3, visible.step.pageIndex) * 16 + (visible.step.stepIndex & 15);
}

// ---- transport state ----

void InitSequencerTransport()
{
    // Has to be set before ResetTransport runs below, which reserves slip and visible resets
    // whenever the state is not stopped.
    gTransportState = kTransportStopped;
    gReqSequenceStart = 0;
    gSlipTransportStartBit = 0;
    gVsblTransportStartBit = 0;
    gSlipTransportResetReservationBit = 0;
    gVsblTransportResetReservationBit = 0;
    gTransportResetTimingBit = 0;
    gIsSequenceStartedBit = 0;
    m_isReservedJumpStepIndex = 0;
    gFixEndRestartReservationBit = 0;
    gFixEndLengthChangeReservationBit = 0;
    for (int t = 0; t < 16; ++t)
    {
        gFixEndCount[t] = 0;
        // The fixed-end setting itself goes back to its default only here; ResetTransport clears
        // just the counts, so a stop keeps the setting.
        gFixEndInternalDatas[t] = kFixEndInitial;
        m_jumpStepIndexReservation[t] = 0;
        gAccelerationByStepCountAndDivide[t] = 1.0f;
        gAccelerationByStepCountAndDivide_Slip[t] = 1.0f;
        gEachPureTransport[t] = cInitTransportPositionV1;
        gOffsetTransport[t] = cInitTransportPositionV1;
        gSwingTransport[t] = cInitTransportPositionV1;
        gSpeedModTransport[t] = cInitTransportPositionV1;
        gGrooveBendTransport[t] = cInitTransportPositionV1;
        gSpeedCtrlTransport[t] = cInitTransportPositionV1;
    }
    gTimeWarpTransport = cInitTransportPositionV1;
    ResetTransport();
}

// Zeroes the master clock and the per-track chain but leaves the slip and visible positions where
// they are. When the transport is running, their reset is only reserved here.
void ResetTransport()
{
    gBpmNudge = 0;
    gPureTransport = cInitTransportPositionV1;
    gRepeatTransport = cInitTransportPositionV1;
    gEachPurePpqCrossingOverBit = 0;
    gRepeatOffsetCrossingOverBit = 0;
    gSlipStepCrossingOverBit = 0;
    gSlipOffsetCrossingOverBit = 0;
    gVsblStepCrossingOverBit = 0;
    gVsblStepCrossingOverBitWithoutDivide = 0;
    gVsblOffsetCrossingOverBit = 0;
    gTransportResetTimingBit = 0;
    gIsSequenceStartedBit = 0;
    gSlipTransportStartBit = 0;
    gVsblTransportStartBit = 0;
    m_isReservedJumpStepIndex = 0;
    std::memset(gFixEndCount, 0, sizeof(gFixEndCount));
    gCountSinceBeatUpdated = kCounterLimit;
    std::memset(gCountSinceStepUpdated, kCounterLimit, sizeof(gCountSinceStepUpdated));
    std::memset(gCountSinceTrackTriggered, kCounterLimit, sizeof(gCountSinceTrackTriggered));
    // Reads the state from before the change, as SetTransportState stores the new one last.
    // Stopping from playing or paused therefore leaves a reset reserved for every track.
    if (gTransportState != kTransportStopped)
    {
        gSlipTransportResetReservationBit = 0xFFFF;
        gVsblTransportResetReservationBit = 0xFFFF;
    }
    for (int t = 0; t < 16; ++t)
    {
        gEachPureTransport[t] = cInitTransportPositionV1;
        gOffsetTransport[t] = cInitTransportPositionV1;
        gSwingTransport[t] = cInitTransportPositionV1;
        gSpeedModTransport[t] = cInitTransportPositionV1;
        gGrooveBendTransport[t] = cInitTransportPositionV1;
        gSpeedCtrlTransport[t] = cInitTransportPositionV1;
        const StepData& word = _stepWord(t, _visibleTotalIndex(t));
        // Parts per step of time: divide 3 and stepCount 1 make 4 parts over 2 steps, a rate of 2.
        // The +1 on both sides means that neither can be zero.
        const float rate = static_cast<float>(word.divide + 1) / static_cast<float>(word.stepCount + 1);
        gAccelerationByStepCountAndDivide[t] = rate;
        gAccelerationByStepCountAndDivide_Slip[t] = rate;
        gAutomationState[t] = 0;
        ResetArpHoldingRelation(t);
    }
}

void SetTransportState(uint32_t state)
{
    if (state > kTransportPaused)
        return;
    const uint32_t old = gTransportState;
    if (state == kTransportPlaying)
    {
        // Only a start from stopped asks for a sequence start; resuming from pause continues where
        // it was.
        if (old == kTransportStopped)
            gReqSequenceStart = 1;
    }
    else
    {
        if (state == kTransportStopped)
        {
            // Has to come before ResetTransport, which zeroes the clocks. It is skipped while a
            // start request is still pending, as the sequence has not begun then.
            if ((old == kTransportPlaying || old == kTransportPaused) && gReqSequenceStart == 0)
                UpdateRecordPosition();
            ResetTransport();
        }
        // Pausing and stopping both end the sounding notes, even if the state was the same before.
        MakeMidiAllNoteOffDatasForAllTrackTrg();
    }
    gTransportState = state;
}

// ---- per-call transport steps ----

// Moves a clock of the master form on by delta: steps wrap at 16 into the
// bar counter. The sum is rebuilt from posInStep after each whole step, in
// the engine's own order of float operations.
static void _advanceMasterForm(TransportPosition& position, float delta)
{
    // With posInStep 0.75 and delta 0.5, x is 1.25, so posInStep becomes -0.25, the step moves on
    // and x is 0.25. The negative value is only an intermediate one and is replaced after the
    // loop.
    position.delta = delta;
    float x = position.posInStep + delta;
    while (x >= 1.0f)
    {
        position.posInStep -= 1.0f;
        if (++position.master.stepIndex >= 16)
        {
            position.master.stepIndex = 0;
            ++position.master.barIndex;
        }
        x = position.posInStep + delta;
    }
    // A negative delta can take the position back to the start of the step but not into the step
    // before.
    position.posInStep = x > 0.0f ? x : 0.0f;
    // A step has six offsets: x is below 1 here, so the index is 0 to 5, and 0.25 gives 1.
    position.master.offsetIndex = static_cast<uint8_t>(static_cast<int32_t>(6.0f * position.posInStep));
}

void AdvanceMasterFormTransport(TransportPosition* position, float delta)
{
    _advanceMasterForm(*position, delta);
}

// The speed-control state holds the track (live hold, or the automation's
// hold while the live state is normal during playback).
static bool _speedCtrlHolds(int32_t track)
{
    return gSpeedCtrlState[track] == 2 ||
           (gSpeedCtrlState[track] == 0 && gTransportState == kTransportPlaying && gAutomationState[track] == 2);
}

// Follows the master clock for one track and decides when reserved restarts and resets take place.
// During playback they wait for a step change; otherwise reservations are applied at once.
void CalcEachTrackPureTransport(int32_t track, int32_t playing)
{
    const uint16_t bit = _bit(track);
    // Has to be a copy, since current refers to the same element and is overwritten next.
    const TransportPosition previous = gEachPureTransport[track];
    TransportPosition& current = gEachPureTransport[track];
    current = gPureTransport;
    const bool stepChanged = current.master.stepIndex != previous.master.stepIndex;
    if (stepChanged)
        gEachPurePpqCrossingOverBit |= bit;

    if (playing != 0 && stepChanged)
    {
        int32_t restarted = 0;
        // A reserved restart of the fixed end waits for the first step of a bar.
        if (current.master.stepIndex == 0)
            restarted = ApplyFixEndRestartReservation(track);
        if ((gFixEndInternalDatas[track] & 1) != 0)
        {
            // The step on which the restart took place is not counted.
            if (restarted == 0)
                ++gFixEndCount[track];
            // With 0x21 the end is on and the length is 16, so the sixteenth counted step clears
            // the count and reserves the reset. The slip position is always reset, but a visible
            // position held by speed control stays where it is held.
            if ((gFixEndInternalDatas[track] >> 1) <= gFixEndCount[track])
            {
                gFixEndCount[track] = 0;
                gSlipTransportResetReservationBit |= bit;
                if (!_speedCtrlHolds(track))
                    gVsblTransportResetReservationBit |= bit;
            }
        }
        ApplyRunningDirectionReservation(track);
    }

    if (playing != 0)
    {
        const uint16_t reserved = gSlipTransportResetReservationBit | gVsblTransportResetReservationBit;
        // A reservation made in the middle of a step stays in its bit until the next step change.
        if ((gEachPurePpqCrossingOverBit & bit) != 0 && (reserved & bit) != 0)
        {
            const int32_t code = gDescFromUIKey_RelatedToPtn.code;
            // While a request in this range is pending the reset is put off, so the track does not
            // restart before the pattern set is ready to apply. kReqChangeAllPatterns lies outside
            // this rule.
            const bool patternSetPending = code >= -2974 && code <= -2964 && code != kReqChangeAllPatterns;
            if (!patternSetPending)
            {
                ResetTransportWithDirection(track, playing);
            }
            else if (code == kReqApplyPatternSet)
            {
                // Reset and mute are done on the same step change, so the track starts over with
                // the mute state of the new set.
                ResetTransportWithDirection(track, playing);
                ApplyPatternSetMute(track);
            }
        }
    }
    else
    {
        // With nothing playing there is no step change to wait for.
        ApplyFixEndRestartReservation(track);
        ApplyPatternSetMute(track);
    }

    // CalcOffsetTransport advances by this delta, so it has to be set last, once the position is
    // final.
    current.delta = DiffTransportPositionIgnoringBarIndex(&previous, &current);
}

void CalcOffsetTransport(int32_t track)
{
    TransportPosition& offset = gOffsetTransport[track];
    // The offset clock adds up deltas instead of copying the position, so it keeps a count of its
    // own.
    _advanceMasterForm(offset, gEachPureTransport[track].delta);
    // Only the step and bar go to zero; posInStep is kept, so the phase within the step is not
    // lost.
    if ((gTransportResetTimingBit & _bit(track)) != 0)
    {
        offset.master.stepIndex = 0;
        offset.master.barIndex = 0;
    }
}

// One step of the slip or visible transport of a track.
struct StepTransportParts
{
    // References to one track's state and the shared bit words, so that the same routine can drive
    // either the slip or the visible transport.
    TransportPosition& position;
    const TransportPosition& source;
    uint8_t& remainDivide;
    float& rate;
    uint16_t& resetReservation;
    uint16_t& stepBit;
    uint16_t* stepWithoutDivideBit; // visible only
    uint16_t& offsetBit;
    uint16_t& startBit;
    int32_t which;
};

// Inlined into both callers: with the parts known there, the references
// become plain globals (this runs for eight transports in every call).
[[gnu::always_inline]] static inline void _judgeCrossedOver(int32_t track, const StepTransportParts& parts)
{
    const uint16_t bit = _bit(track);
    float a = parts.rate;
    const float s = GetSeqSpeedAsFloat(track);
    // The source's delta is scaled by the track's speed and the step's rate, so posInStep counts
    // parts of a divided step. While a reset is pending the position stands still, so no step is
    // crossed just before it is reset.
    float d = (parts.resetReservation & bit) != 0 ? 0.0f : s * (parts.source.delta * a);
    // A move of more than 64 is dropped as no movement.
    if (d > 64.0f)
        d = 0.0f;

    float p = parts.position.posInStep;
    const uint8_t o = parts.position.step.offsetIndex;
    float x = p + d;
    while (x >= 1.0f)
    {
        // Bounds the loop and drops what is left of an oversized move.
        if (x >= 64.0f)
        {
            x = 0.0f;
            d = 0.0f;
            break;
        }
        parts.stepBit |= bit;
        // p starts below 1, so the first pass makes it negative and adds d once; later passes only
        // subtract. With p 0.5 and d 2.5, p goes to 2, then 1, then 0, which is three crossings.
        p = p - 1.0f;
        if (p < 0.0f)
            p = p + d;
        x = p;

        // A crossing inside a divided step only uses up a part; the track goes to another step
        // when the last part is done.
        if (--parts.remainDivide == 0)
        {
            if (parts.stepWithoutDivideBit != nullptr)
            {
                *parts.stepWithoutDivideBit |= bit;
                // Has to come before the next step is chosen, so that a reserved direction already
                // applies to it. Only the visible transport takes it up here.
                ApplyRunningDirectionReservation(track);
            }
            CalcNextTotalDirectionIndex(track, parts.which);
            if (parts.which == kDirectionSlip)
                gRollBaseCounter[track] = static_cast<uint8_t>((gRollBaseCounter[track] + 1) % 96);
            const TransportPosition& moved = parts.position;
            // Loads the part count and rate of the step just reached. parts.rate refers to that
            // same rate, so it must be read after this call.
            ResetStepDataRemainDivideCount(track, parts.which == kDirectionSlip ? 2 : 1,
                                           INT_LIMIT(0, 3, moved.step.pageIndex) * 16 + (moved.step.stepIndex & 15));
            const float next = parts.rate;
            // Avoids the division by a below; the remainder is kept as it is.
            if (a == 0.0f)
            {
                x = p;
                break;
            }
            // The remainder was measured at the old rate. With a 1, next 2, p 0.25 and d 0.5, x
            // becomes 0.5 and d becomes 0.75, the distance really covered. A remainder of 1 or
            // more is not rescaled and goes round the loop again.
            if (p < 1.0f)
            {
                // The rest of the call runs at the new step's rate.
                d = d - p + (next / a) * p;
                x = (next / a) * p;
            }
            a = next;
        }
    }

    parts.position.posInStep = x;
    parts.position.step.offsetIndex = static_cast<uint8_t>(static_cast<int32_t>(6.0f * x));
    parts.position.delta = d;

    if (parts.position.step.offsetIndex != o)
    {
        // Set only when the offset index differs from the one at the start of the call.
        parts.offsetBit |= bit;
    }
    else if ((parts.startBit & bit) != 0)
    {
        // The first position after a start is not reached by moving, so its crossings are raised
        // by hand; otherwise the first step would go unnoticed. Clearing the start bit makes this
        // happen once.
        parts.offsetBit |= bit;
        parts.stepBit |= bit;
        if (parts.stepWithoutDivideBit != nullptr)
            *parts.stepWithoutDivideBit |= bit;
        parts.startBit = static_cast<uint16_t>(parts.startBit & ~bit);
    }
}

// Takes its delta from gGrooveBendTransport, ahead of speed control, so the slip position can run
// on while the visible one is held.
void JudgeSlipCrossedOver(int32_t track)
{
    _judgeCrossedOver(
        track, {gSlipTransport[track], gGrooveBendTransport[track], gRemainDivideCountInCurrentStep_Slip[track],
                gAccelerationByStepCountAndDivide_Slip[track], gSlipTransportResetReservationBit,
                gSlipStepCrossingOverBit, nullptr, gSlipOffsetCrossingOverBit, gSlipTransportStartBit, kDirectionSlip});
}

// Takes its delta from gSpeedCtrlTransport, and alone reports the crossings that change the step
// apart from those between its parts.
void JudgeVsblCrossedOver(int32_t track)
{
    _judgeCrossedOver(track, {gVsblTransport[track], gSpeedCtrlTransport[track], gRemainDivideCountInCurrentStep[track],
                              gAccelerationByStepCountAndDivide[track], gVsblTransportResetReservationBit,
                              gVsblStepCrossingOverBit, &gVsblStepCrossingOverBitWithoutDivide,
                              gVsblOffsetCrossingOverBit, gVsblTransportStartBit, kDirectionVisible});
}

// Brings the visible transport back to the slip one. Position, rate and remaining parts have to
// move together, or the visible step would run with the counts of the step it left.
void MatchTransportVsblToSlip(int32_t track)
{
    const uint16_t bit = _bit(track);
    gVsblTransport[track] = gSlipTransport[track];
    gAccelerationByStepCountAndDivide[track] = gAccelerationByStepCountAndDivide_Slip[track];
    gRemainDivideCountInCurrentStep[track] = gRemainDivideCountInCurrentStep_Slip[track];
    // Replaces only this track's bit: the visible crossing is dropped and the slip crossing of
    // this call takes its place, so JudgeSlipCrossedOver has to have run first.
    gVsblOffsetCrossingOverBit =
        static_cast<uint16_t>((gVsblOffsetCrossingOverBit & ~bit) | (gSlipOffsetCrossingOverBit & bit));
    gVsblStepCrossingOverBit =
        static_cast<uint16_t>((gVsblStepCrossingOverBit & ~bit) | (gSlipStepCrossingOverBit & bit));
}

// which is a bit mask: 1 for visible, 2 for slip, 3 for both.
void ResetStepDataRemainDivideCount(int32_t track, int32_t which, int32_t totalStepIndex)
{
    // An index outside the pattern leaves count and rate as they were.
    if (totalStepIndex < 0 || totalStepIndex >= STEP_NUM)
        return;
    const StepData& word = _stepWord(track, totalStepIndex);
    const uint8_t count = static_cast<uint8_t>(word.divide + 1);
    // Divide 0 and stepCount 3 give one part at rate 0.25, so the step lasts four times as long.
    const float rate = static_cast<float>(count) / static_cast<float>(word.stepCount + 1);
    if ((which & 1) != 0)
    {
        gRemainDivideCountInCurrentStep[track] = count;
        gAccelerationByStepCountAndDivide[track] = rate;
    }
    if ((which & 2) != 0)
    {
        gRemainDivideCountInCurrentStep_Slip[track] = count;
        gAccelerationByStepCountAndDivide_Slip[track] = rate;
    }
}

float GetDirectionTransportPpsIgnoreDivide(int32_t track)
{
    const StepData& word = _stepWord(track, _visibleTotalIndex(track));
    const float parts = static_cast<float>(word.divide + 1);
    // Progress through the whole step, not just the current part: with 4 parts, 3 remaining and
    // posInStep 0.5 it is (4 - 3 + 0.5) / 4 = 0.375.
    return (parts - static_cast<float>(gRemainDivideCountInCurrentStep[track]) + gVsblTransport[track].posInStep) /
           parts;
}

// ---- step jump ----

void SetJumpStepIndex(int32_t track, uint8_t step)
{
    // With the transport stopped there is nothing to wait for, so the jump is made at once.
    if (gTransportState == kTransportStopped)
    {
        SetJumpStepIndexInternal(track, gCurrentSeqPageIndex, step);
        return;
    }
    // Each track holds one reservation, so a second jump before it is applied replaces the first.
    m_jumpStepIndexReservation[track] = step;
    m_isReservedJumpStepIndex |= _bit(track);
}

void ApplyJumpStepIndexReservation(int32_t track)
{
    const uint16_t bit = _bit(track);
    if ((m_isReservedJumpStepIndex & bit) == 0)
        return;
    m_isReservedJumpStepIndex = static_cast<uint16_t>(m_isReservedJumpStepIndex & ~bit);
    // The page is the one current now, not the one at the time of the reservation.
    SetJumpStepIndexInternal(track, gCurrentSeqPageIndex, m_jumpStepIndexReservation[track]);
}

void SetJumpStepIndexInternal(int32_t track, int32_t page, int32_t step)
{
    // A page out of range is limited to the nearest one, while a step wraps: step 17 becomes 1.
    const int safePage = INT_LIMIT(0, 3, page);
    const int safeStep = step & 15;
    TransportPosition& visible = gVsblTransport[track];
    visible.step.stepIndex = static_cast<uint8_t>(safeStep);
    // Step and direction index describe the same place, so both have to be set together.
    visible.step.directionIndex = gpDirectionArrayGyaku[track][safeStep];
    visible.step.pageIndex = static_cast<uint8_t>(safePage);
    // Copies the whole position, so slip and visible continue from the same step. posInStep is not
    // touched by the jump, which keeps the track's phase.
    gSlipTransport[track] = visible;
    // The 3 reloads both transports; without it they would run the new step with the old step's
    // count and rate.
    ResetStepDataRemainDivideCount(track, 3, safePage * 16 + safeStep);
}

// ---- position arithmetic ----

float DiffTransportPosition(const TransportPosition* from, const TransportPosition* to)
{
    const float d = to->posInStep - from->posInStep;
    // Within the same step the fraction is the whole difference, and it is negative when to lies
    // before from.
    if (to->master.barIndex == from->master.barIndex && to->master.stepIndex == from->master.stepIndex)
        return d;
    // The bar counter wraps at 65536: its difference is taken modulo that.
    const int bars = static_cast<int16_t>(static_cast<uint16_t>(to->master.barIndex - from->master.barIndex));
    // From bar 0, step 15, 0.5 to bar 1, step 0, 0.25 gives -0.25 + 16 - 15 = 0.75. The step part
    // may be negative, as the bars make up for it.
    const int steps = static_cast<int>(to->master.stepIndex) - static_cast<int>(from->master.stepIndex);
    float result = d + static_cast<float>(bars * 16);
    result = result + static_cast<float>(steps);
    if (result > 2000000.0f)
        result = 0.0f;
    return result;
}

// Note lengths of CalcTargetPps in twelfths of a step, and the grid each is
// placed on: whole steps, halves, thirds or quarters.
static constexpr int cTargetLengthTwelfths[13] = {96, 48, 24, 12, 6, 32, 16, 8, 4, 72, 36, 18, 9};
// Has to stay in step with the lengths above, as one code indexes both.
static constexpr int cTargetGridTwelfths[13] = {12, 12, 12, 12, 6, 4, 4, 4, 4, 12, 12, 6, 3};

// Gives the end of a note as whole steps and a fraction, counted from the start of the current
// step and not from posInStep. For a code outside 0 to 12 neither output is written, so the caller
// needs values of its own there.
void CalcTargetPps(int32_t code, uint8_t* wholeSteps, float* fraction, float posInStep)
{
    if (code < 0 || code > 12)
        return;
    const int grid = cTargetGridTwelfths[code];
    // Grid lines as the float positions the engine compares with (the
    // thirds are 0.33333334 and 0.6666667).
    int base = 0;
    // Finds the last grid line at or before posInStep. A grid of 12 never enters the loop and
    // leaves base at the start of the step.
    for (int k = grid; k < 12; k += grid)
        if (posInStep >= static_cast<float>(k) / 12.0f)
            base = k;
    // Code 7 has length 8 on a grid of 4: at posInStep 0.5 the base is 4 and the total 12, so the
    // note ends after 1 whole step with fraction 0.
    const int total = base + cTargetLengthTwelfths[code];
    *wholeSteps = static_cast<uint8_t>(total / 12);
    *fraction = static_cast<float>(total % 12) / 12.0f;
}

// ---- pattern sets ----

uint16_t gPatternSetWaitingTrackBit;

// Applies the requested set's mute to one track and takes it off the waiting list. It does nothing
// unless the apply request is pending, so it can be called for every track.
void ApplyPatternSetMute(int32_t track)
{
    const uint16_t bit = _bit(track);
    if (gDescFromUIKey_RelatedToPtn.code != kReqApplyPatternSet)
        return;
    if ((gPatternSetWaitingTrackBit & bit) != 0)
    {
        // Clearing the bit first means each track takes the set once, and later calls leave a mute
        // changed by hand alone.
        gPatternSetWaitingTrackBit = static_cast<uint16_t>(gPatternSetWaitingTrackBit & ~bit);
        SetSoloTrack(track, 0);
        SetMuteTrack(track, IsPatternSetTrackMuted(gDescFromUIKey_RelatedToPtn.arg & 15, track));
        // Notes started under the old mute state are ended here, so none is left hanging after the
        // change.
        MakeMidiAllNoteOffDatasForTrg(track);
    }
    // The last waiting track closes the request. Until then the code stays, as the other tracks
    // still read the set number from arg.
    if (gPatternSetWaitingTrackBit == 0)
        gDescFromUIKey_RelatedToPtn.code = kIdleRelatedToPtn;
}
