/*
 * Repeats a short stretch of a track by moving its visible transport back to a return point, while
 * automation is read at the slip transport, which the visible one rejoins when the roll ends. A
 * track can have a user roll and an automation roll, and the user roll wins. Changes act at once
 * or wait in reservation bits for ApplyRollReservation, which also records and applies automation
 * and refits a changed length. CalcRollProc makes the jump back and requests a new target, which
 * CalcNextReturnTiming works out. A return page of 255 means that no roll runs.
 */
#include "engine/Roll.h"

#include "engine/EngineShared.h"
#include "engine/Recording.h"
#include "engine/RunningDirection.h"
#include "engine/Transport.h"

#include <cstring>

// Roll lengths in steps: quarter-bar, eighth-bar, one step and half a step,
// then their triplet (2/3) and dotted (3/2) variants.
const float m_rollPps[12] = {4.0f,        2.0f,        1.0f, 0.5f, 8.0f / 3.0f, 4.0f / 3.0f,
                             2.0f / 3.0f, 1.0f / 3.0f, 6.0f, 3.0f, 1.5f,        0.75f};
// Note-length code of each roll length (same lengths in the code table).
const uint8_t m_rollIndex_to_NumOfStepsToTargetTransport[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// One bit per track, here and in the other uint16_t masks. The user and automation bits may both
// be set.
uint16_t gIsUserCtrlRollBit;
uint16_t gIsAutomationRollBit;
uint8_t m_userCtrlRollIndex[16];
uint8_t m_automationRollIndex[16];
uint8_t m_userCtrlTriDot[16];
uint8_t m_automationTriDot[16];
uint8_t m_returnPageIndex[16];
// Holds a step index despite its name; the running-order place is looked up from it. It is set and
// cleared together with the page.
uint8_t m_returnDireIndex[16];
// The jump target has two parts: step crossings still to come, and the position to reach in
// m_targetPps. Both must be met.
uint8_t m_remainStepNum[16];
float m_targetPps[16];
uint16_t m_needCalcNextReturnTimingBit;
uint8_t gRollBaseCounter[16];
// Set when a running roll gets another length or timing, and cleared by ApplyRollReservation once
// the position is refitted.
uint16_t m_rollIndexChangedBit;
uint16_t m_reservedRollTrackBit;
uint8_t m_rollIndexReservation[16];
uint16_t m_reservedRollStopTrackBit;
uint16_t m_reservedRollTriDotTrackBit;
uint8_t m_rollTriDotReservation[16];
// Not reset by the set-up: a rendering starts from what the last one saw.
uint8_t beatSelect_old[16];

// Recording of roll automation (the device's recording only).
static uint16_t m_recordAutomationStartReqBit;
// Place of the last recorded roll start, kept so that a continue mark does not overwrite it.
static uint8_t m_recordAutomationStartIndex[16];

static constexpr uint8_t kNoReturn = 255;
static constexpr uint8_t kNoAutomationRoll = 255;
// Rolls are coded as index + 1, plus 8 for triplet or 16 for dotted, so the largest is 20 and 21
// is free to mean that the roll goes on.
static constexpr uint8_t kRollContinue = 21;
static constexpr uint8_t kRollAutomationMax = 21;

static bool _isUserRoll(int32_t track)
{
    return (gIsUserCtrlRollBit & _bit(track)) != 0;
}

static bool _isAutomationRoll(int32_t track)
{
    return (gIsAutomationRollBit & _bit(track)) != 0;
}

static uint8_t& _rollAutomationAt(int32_t track, int totalIndex)
{
    // The mask wraps the index into 64 places, four pages of 16. The track must have an active
    // pattern.
    return GetActivePatternData(track)->seqData.automation[totalIndex & 63][AUTOMATION_ROLL];
}

// The slip transport's position in running order: where automation is read.
static int _slipAutomationIndex(int32_t track)
{
    const TransportPosition& slip = gSlipTransport[track];
    // Page 2 with running-order place 5 gives 37. Automation follows the running order, not the
    // step index.
    return INT_LIMIT(0, 3, slip.step.pageIndex) * 16 + (slip.step.directionIndex & 15);
}

static uint8_t _workingTiming(int32_t track)
{
    return _isUserRoll(track) ? m_userCtrlTriDot[track] : m_automationTriDot[track];
}

void InitRoll()
{
    gIsUserCtrlRollBit = 0;
    gIsAutomationRollBit = 0;
    m_needCalcNextReturnTimingBit = 0;
    m_rollIndexChangedBit = 0;
    m_reservedRollTrackBit = 0;
    m_reservedRollStopTrackBit = 0;
    m_reservedRollTriDotTrackBit = 0;
    m_recordAutomationStartReqBit = 0;
    for (int t = 0; t < 16; ++t)
    {
        m_userCtrlRollIndex[t] = 0;
        // The empty value is 255 because index 0 is a real roll, the four-step one.
        m_automationRollIndex[t] = kNoAutomationRoll;
        m_userCtrlTriDot[t] = 0;
        m_automationTriDot[t] = 0;
        m_returnPageIndex[t] = kNoReturn;
        m_returnDireIndex[t] = kNoReturn;
        m_remainStepNum[t] = 0;
        m_targetPps[t] = 0.0f;
        gRollBaseCounter[t] = 0;
        m_rollIndexReservation[t] = 0;
        m_rollTriDotReservation[t] = 0;
        m_recordAutomationStartIndex[t] = 0;
    }
}

static bool _inFirstHalfOfStep(int32_t track)
{
    return gVsblTransport[track].step.offsetIndex <= 2;
}

// Acts at once when stopped or in the first half of a playing step; later in the step the start
// waits for ApplyRollReservation.
void StartRoll(int32_t track, int32_t index)
{
    const uint16_t bit = _bit(track);
    if (gTransportState == kTransportStopped)
    {
        StartRollInternal(track, index, 1);
        return;
    }
    if (gTransportState == kTransportPlaying && _inFirstHalfOfStep(track))
    {
        StartRollInternal(track, index, 1);
        RecordAutomation_Roll(track);
        ApplyAutomation_Roll(track);
        return;
    }
    m_rollIndexReservation[track] = static_cast<uint8_t>(index);
    m_reservedRollTrackBit |= bit;
}

void StopRoll(int32_t track)
{
    if (gTransportState == kTransportStopped)
    {
        StopRollInternal(track, 1);
        return;
    }
    // Unlike a start, a stop waits even in the first half of a step while the transport is not
    // stopped.
    m_reservedRollStopTrackBit |= _bit(track);
}

void SetRollTriDot(int32_t track, int32_t timing)
{
    if (gTransportState == kTransportStopped)
    {
        StartRollTriDotInternal(track, timing);
        m_userCtrlTriDot[track] = static_cast<uint8_t>(timing);
        return;
    }
    // Going back to timing 0 is not taken at once here; it is reserved like a change late in the
    // step.
    if (gTransportState == kTransportPlaying && (timing == 1 || timing == 2) && _inFirstHalfOfStep(track))
    {
        // Must come before the store below, since it compares with the old timing to detect a
        // change. The store then keeps the timing even when no user roll runs.
        StartRollTriDotInternal(track, timing);
        m_userCtrlTriDot[track] = static_cast<uint8_t>(timing);
        RecordAutomation_Roll(track);
        ApplyAutomation_Roll(track);
        return;
    }
    m_rollTriDotReservation[track] = static_cast<uint8_t>(timing);
    m_reservedRollTriDotTrackBit |= _bit(track);
}

void StartRollInternal(int32_t track, int32_t index, int32_t byUser)
{
    const uint16_t bit = _bit(track);
    // The first start fixes the return point at the visible position. A later start keeps that
    // point and at most flags a new length, so the roll does not drift.
    if (m_returnPageIndex[track] == kNoReturn)
    {
        m_returnPageIndex[track] = gVsblTransport[track].step.pageIndex;
        m_returnDireIndex[track] = gVsblTransport[track].step.stepIndex;
        m_needCalcNextReturnTimingBit |= bit;
        gRollBaseCounter[track] = 0;
    }
    else
    {
        const uint8_t running = _isUserRoll(track) ? m_userCtrlRollIndex[track] : m_automationRollIndex[track];
        if (running != index)
            m_rollIndexChangedBit |= bit;
    }
    if (byUser != 0)
    {
        gIsUserCtrlRollBit |= bit;
        m_userCtrlRollIndex[track] = static_cast<uint8_t>(index);
    }
    else if (!_isUserRoll(track))
    {
        // Reached while no user roll runs; otherwise the automation start leaves the roll bits and
        // indexes alone.
        gIsAutomationRollBit |= bit;
        m_automationRollIndex[track] = static_cast<uint8_t>(index);
    }
}

void StopRollInternal(int32_t track, int32_t byUser)
{
    const uint16_t bit = _bit(track);
    if (byUser != 0)
    {
        gIsUserCtrlRollBit &= static_cast<uint16_t>(~bit);
    }
    else if (!_isUserRoll(track))
    {
        gIsAutomationRollBit &= static_cast<uint16_t>(~bit);
        m_automationRollIndex[track] = kNoAutomationRoll;
        m_automationTriDot[track] = 0;
    }
    // If the other kind of roll is still on, the return point stays and that roll carries on.
    if (!_isUserRoll(track) && !_isAutomationRoll(track))
    {
        MatchTransportVsblToSlip(track);
        m_returnPageIndex[track] = kNoReturn;
        m_returnDireIndex[track] = kNoReturn;
    }
    // Waiting changes are dropped as well, or an earlier reserved start would bring the roll back.
    m_reservedRollTrackBit &= static_cast<uint16_t>(~bit);
    m_reservedRollStopTrackBit &= static_cast<uint16_t>(~bit);
    m_reservedRollTriDotTrackBit &= static_cast<uint16_t>(~bit);
    m_rollIndexChangedBit &= static_cast<uint16_t>(~bit);
}

void StartRollTriDotInternal(int32_t track, int32_t timing)
{
    uint8_t* current = nullptr;
    if (_isUserRoll(track))
        current = &m_userCtrlTriDot[track];
    else if (_isAutomationRoll(track))
        current = &m_automationTriDot[track];
    // Without a running roll there is no length to refit, so the timing is not stored here.
    if (current == nullptr)
        return;
    if (*current != timing)
        m_rollIndexChangedBit |= _bit(track);
    *current = static_cast<uint8_t>(timing);
}

void ResetRollState(int32_t track, int32_t full)
{
    const uint16_t bit = _bit(track);
    if (gTransportState == kTransportStopped)
    {
        m_reservedRollTrackBit &= static_cast<uint16_t>(~bit);
        m_reservedRollStopTrackBit &= static_cast<uint16_t>(~bit);
        m_reservedRollTriDotTrackBit &= static_cast<uint16_t>(~bit);
    }
    // A full reset ends the automation roll but leaves a user roll on, which then gets the current
    // visible position as its new return point.
    if (full != 0)
    {
        gIsAutomationRollBit &= static_cast<uint16_t>(~bit);
        m_automationRollIndex[track] = kNoAutomationRoll;
        m_automationTriDot[track] = 0;
        gRollBaseCounter[track] = 0;
    }
    if (!_isUserRoll(track) && !_isAutomationRoll(track))
    {
        m_returnPageIndex[track] = kNoReturn;
        m_returnDireIndex[track] = kNoReturn;
    }
    else if (full != 0)
    {
        m_returnPageIndex[track] = gVsblTransport[track].step.pageIndex;
        m_returnDireIndex[track] = gVsblTransport[track].step.stepIndex;
        m_needCalcNextReturnTimingBit |= bit;
    }
}

int8_t GetRollWorkingIndex(int32_t track)
{
    const bool returnSet = m_returnPageIndex[track] != kNoReturn;
    if (_isUserRoll(track) && returnSet)
        return static_cast<int8_t>(m_userCtrlRollIndex[track]);
    // An automation index of 255 becomes -1 in int8_t, so an unset index also reads as no roll.
    if (_isAutomationRoll(track) && returnSet)
        return static_cast<int8_t>(m_automationRollIndex[track]);
    return -1;
}

void ApplyAutomation_Roll(int32_t track)
{
    const TransportPosition& slip = gSlipTransport[track];
    const uint8_t v = _rollAutomationAt(track, _slipAutomationIndex(track));
    if (v > kRollAutomationMax)
        return;
    // The low three bits hold index + 1. Value 19 gives 3, and its bit 16 means dotted: roll index
    // 2, dotted, 1.5 steps long.
    const uint8_t index = v % 8;
    if (v != kRollContinue && !_isUserRoll(track))
    {
        if (index >= 1 && index <= 4)
        {
            // The bit must be set first, because StartRollTriDotInternal looks for a running roll
            // to give the timing to.
            gIsAutomationRollBit |= _bit(track);
            StartRollTriDotInternal(track, (v & 8) != 0 ? 1 : ((v & 16) != 0 ? 2 : 0));
            // When the slip transport is still on the return step, the roll began here and is not
            // started a second time.
            const bool runsFromHere =
                m_returnPageIndex[track] == slip.step.pageIndex && m_returnDireIndex[track] == slip.step.stepIndex;
            if (!runsFromHere)
                StartRollInternal(track, index - 1, 0);
        }
        else if (beatSelect_old[track] != 0)
        {
            StopRollInternal(track, 0);
        }
    }
    // Also updated under a user roll. A continue mark leaves 21 % 8 = 5, which is not 0, so an
    // empty place after it stops the automation roll.
    beatSelect_old[track] = index;
}

// Writing roll automation belongs to the device's recording: it acts only
// while a sequence is being recorded and a user roll runs, so playing a
// pattern never writes into it.
void RecordAutomation_Roll(int32_t track)
{
    if (!IsSequenceRecState() || !_isUserRoll(track))
        return;
    // Index 2 with dotted timing is written as 2 + 1 + 16 = 19, the form ApplyAutomation_Roll
    // takes apart.
    uint8_t value = static_cast<uint8_t>(m_userCtrlRollIndex[track] + 1);
    if (m_userCtrlTriDot[track] == 1)
        value = static_cast<uint8_t>(value + 8);
    else if (m_userCtrlTriDot[track] == 2)
        value = static_cast<uint8_t>(value + 16);
    const int index = _slipAutomationIndex(track);
    _rollAutomationAt(track, index) = value;
    DeleteNextContinueAutomation_Roll(track);
    m_recordAutomationStartReqBit &= static_cast<uint16_t>(~_bit(track));
    m_recordAutomationStartIndex[track] = static_cast<uint8_t>(index);
}

// Clears a continue mark left at the next place by an earlier recording, so the roll being written
// does not run on into it.
void DeleteNextContinueAutomation_Roll(int32_t track)
{
    const int next = GetNextTotalDirectionIndex(track, kDirectionSlip);
    // The next index counts steps, but automation is stored by running order, so the step is
    // turned into its place first.
    const int place = gpDirectionArrayGyaku[track][next % 16];
    uint8_t& value = _rollAutomationAt(track, (next / 16) * 16 + place);
    if (value == kRollContinue)
        value = 0;
}

void StartAutomationRollRec()
{
    m_recordAutomationStartReqBit = 0xFFFF;
}

void ApplyRollReservation(int32_t track)
{
    const uint16_t bit = _bit(track);
    // A stop wins over a start or timing change waiting on the same track; both are dropped with
    // it.
    if ((m_reservedRollStopTrackBit & bit) != 0)
    {
        m_userCtrlTriDot[track] = 0;
        StopRollInternal(track, 1);
        m_reservedRollStopTrackBit &= static_cast<uint16_t>(~bit);
        m_reservedRollTriDotTrackBit &= static_cast<uint16_t>(~bit);
        m_recordAutomationStartReqBit |= bit;
        return;
    }
    if ((m_reservedRollTriDotTrackBit & bit) != 0)
    {
        // Timing goes before the start, so a roll that starts now already has its triplet or
        // dotted length.
        StartRollTriDotInternal(track, m_rollTriDotReservation[track]);
        m_userCtrlTriDot[track] = m_rollTriDotReservation[track];
        m_reservedRollTriDotTrackBit &= static_cast<uint16_t>(~bit);
        m_recordAutomationStartReqBit |= bit;
    }
    if ((m_reservedRollTrackBit & bit) != 0)
    {
        StartRollInternal(track, m_rollIndexReservation[track], 1);
        m_reservedRollTrackBit &= static_cast<uint16_t>(~bit);
        m_recordAutomationStartReqBit |= bit;
    }

    if (gTransportState == kTransportPlaying)
    {
        // RecordAutomation_Roll clears the request when it writes. Until then the request stays
        // set, so a recording begins with a roll value and not with a continue mark.
        if ((m_recordAutomationStartReqBit & bit) != 0)
        {
            RecordAutomation_Roll(track);
        }
        else if (IsSequenceRecState() && _isUserRoll(track) &&
                 _slipAutomationIndex(track) != m_recordAutomationStartIndex[track])
        {
            // A roll recorded at place 4 gets 21 at place 5, and a 21 already at place 6 is
            // cleared.
            _rollAutomationAt(track, _slipAutomationIndex(track)) = kRollContinue;
            DeleteNextContinueAutomation_Roll(track);
        }
        ApplyAutomation_Roll(track);
    }

    if ((m_rollIndexChangedBit & bit) != 0)
    {
        const int8_t working = GetRollWorkingIndex(track);
        // Picks the row of four lengths by timing: index 1 with triplet timing gives 5, a length
        // of 4/3 steps.
        const int k = working + 4 * _workingTiming(track);
        if (working >= 0 && k <= 11)
        {
            const float length = m_rollPps[k];
            // Brings the slip position below the roll length: 0.7 in a half-step roll becomes 0.2.
            float p = gSlipTransport[track].posInStep;
            while (p >= length)
                p -= length;

            TransportPosition& visible = gVsblTransport[track];
            // The visible transport goes back to the return point first and is then moved forward
            // to where the new length puts it.
            visible.step.pageIndex = m_returnPageIndex[track];
            visible.step.stepIndex = m_returnDireIndex[track];
            visible.step.directionIndex = gpDirectionArrayGyaku[track][m_returnDireIndex[track] & 15];
            // Must run before the loop below, which takes the steps already passed off the count
            // set here.
            CalcTargetPps(m_rollIndex_to_NumOfStepsToTargetTransport[k], &m_remainStepNum[track], &m_targetPps[track],
                          p);

            const float base = static_cast<float>(gRollBaseCounter[track]) + p;
            // The remainder of base by length. Counter 3 and p 0.25 with length 2 give 3.25 and x
            // = 1.25: one step forward, 0.25 into it.
            float x = base - static_cast<float>(static_cast<int32_t>(base / length)) * length;
            while (x >= 1.0f)
            {
                x -= 1.0f;
                if (m_remainStepNum[track] > 0)
                    --m_remainStepNum[track];
                CalcNextTotalDirectionIndex(track, kDirectionVisible);
            }
            ResetStepDataRemainDivideCount(track, 1, visible.step.pageIndex * 16 + visible.step.stepIndex);
            // The factor turns step time into position within a divide. With factor 2, x = 0.75
            // gives 1.5: one divide is used up and 0.5 remains.
            float y = x * gAccelerationByStepCountAndDivide[track];
            while (y >= 1.0f)
            {
                y -= 1.0f;
                // One divide is kept for the part of the step now playing.
                if (gRemainDivideCountInCurrentStep[track] > 1)
                    --gRemainDivideCountInCurrentStep[track];
            }
            visible.posInStep = y;
            // The target was just worked out for this position, so a pending request is dropped.
            m_needCalcNextReturnTimingBit &= static_cast<uint16_t>(~bit);
        }
    }
    // Cleared even when no roll is working, so an old change does not refit a later roll.
    m_rollIndexChangedBit &= static_cast<uint16_t>(~bit);
}

void CalcRollProc(int32_t track, int32_t released)
{
    const uint16_t bit = _bit(track);
    if (GetRollWorkingIndex(track) < 0 || (gIsAllStepDataNonActiveTrackBit & bit) != 0)
        return;

    const float f = GetDirectionTransportPpsIgnoreDivide(track);
    const float target = m_targetPps[track];
    // The crossing that comes with a sequence start is not counted, or the roll would return one
    // step early.
    if ((gVsblStepCrossingOverBitWithoutDivide & bit) != 0 && (gIsSequenceStartedBit & bit) == 0 &&
        m_remainStepNum[track] > 0)
        --m_remainStepNum[track];
    // A nonzero released forces the jump. Otherwise, with target 0.5 and no steps left, f = 0.4
    // waits and f = 0.5625 jumps.
    if (released == 0 && (f < target || m_remainStepNum[track] > 0))
        return;

    // Comes before the jump so that the running-order lookups below use the direction now in
    // force.
    ApplyRunningDirectionReservation(track);
    TransportPosition& visible = gVsblTransport[track];
    // Keeps the overshoot instead of starting at 0, so repeats do not drift: 0.5625 with target
    // 0.5 starts at 0.0625.
    if (target > 0.0f)
        visible.posInStep = f - static_cast<float>(static_cast<int32_t>(f / target)) * target;
    visible.step.offsetIndex = static_cast<uint8_t>(static_cast<int32_t>(6.0f * visible.posInStep));
    visible.step.pageIndex = m_returnPageIndex[track];
    visible.step.stepIndex = m_returnDireIndex[track];
    visible.step.directionIndex = gpDirectionArrayGyaku[track][m_returnDireIndex[track] & 15];

    const SequenceDataV3_& seq = GetActivePatternData(track)->seqData;
    const int returnIndex = m_returnPageIndex[track] * 16 + m_returnDireIndex[track];
    // A return step beyond the pattern's pages or switched off cannot be played, so the transport
    // moves on in running order.
    if (returnIndex >= seq.pageCount * 16 || seq.stepData[returnIndex & 63].active == 0)
        CalcNextTotalDirectionIndex(track, kDirectionVisible);

    // Taken before the reset, as the position so far is measured with this factor.
    const float a = gAccelerationByStepCountAndDivide[track];
    ResetStepDataRemainDivideCount(track, 1, visible.step.pageIndex * 16 + visible.step.stepIndex);
    if (a > 0.0f)
    {
        const float oldPos = visible.posInStep;
        // Going from factor 1 to 2 turns position 0.1 into 0.2, and delta grows by the same 0.1.
        const float newPos = (gAccelerationByStepCountAndDivide[track] / a) * oldPos;
        visible.posInStep = newPos;
        visible.delta = visible.delta - oldPos + newPos;
    }

    // The jump counts as a crossing of step and offset, although the transport did not run across
    // a border.
    gVsblStepCrossingOverBit |= bit;
    gVsblStepCrossingOverBitWithoutDivide |= bit;
    gVsblOffsetCrossingOverBit |= bit;
    m_needCalcNextReturnTimingBit |= bit;
}

void CalcNextReturnTiming(int32_t track)
{
    const uint16_t bit = _bit(track);
    // Works on request, once per start or jump. With no roll working the request stays set for a
    // later call.
    if ((m_needCalcNextReturnTimingBit & bit) == 0)
        return;
    const int8_t working = GetRollWorkingIndex(track);
    if (working < 0)
        return;
    const int k = working + 4 * _workingTiming(track);
    if (k > 11)
        return;
    // Uses the position left after the jump, so CalcRollProc has to come first when both run for
    // the same track.
    CalcTargetPps(m_rollIndex_to_NumOfStepsToTargetTransport[k], &m_remainStepNum[track], &m_targetPps[track],
                  gVsblTransport[track].posInStep);
    m_needCalcNextReturnTimingBit &= static_cast<uint16_t>(~bit);
}
