/*
 * Derives each track's speed-controlled transport from its groove-bend transport: followed as it
 * is, run at half or double speed, or held still. The live state is set directly while stopped and
 * reserved while playing, until one of the apply functions takes it over. A second state comes
 * from the automation bytes of the steps and counts only while the live state is normal. Leaving a
 * state or changing segments sets the track's bit in gIsSpeedCtrlReleased, which is cleared here
 * only by InitSpeedCtrl.
 */
#include "engine/SpeedControl.h"

#include "engine/Recording.h"
#include "engine/RunningDirection.h"
#include "engine/Transport.h"

uint8_t gSpeedCtrlState[16];
uint8_t gAutomationState[16];
uint8_t gSpeedCtrlReservation = 240;
uint16_t gSpeedCtrlReservedTrackBit;
uint16_t gIsSpeedCtrlReleased;
uint8_t m_applyAutomationStartIndex[16];
uint16_t m_recordAutomationStartReqBit;
uint8_t m_recordAutomationStartIndex[16];

static constexpr uint8_t kNoReservation = 240;
static constexpr uint8_t kNoStep = 255;

// Returns a reference, so callers both read and write the pattern through it. The mask wraps the
// step into 0 to 63: step 64 addresses step 0.
static uint8_t& _automationByte(int32_t track, int32_t step)
{
    return GetActivePatternData(track)->seqData.automation[step & 63][AUTOMATION_SPEED_CTRL];
}

void InitSpeedCtrl()
{
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        gSpeedCtrlState[t] = kSpeedCtrlNormal;
        gAutomationState[t] = kSpeedCtrlNormal;
        m_recordAutomationStartIndex[t] = 0;
        // Step 0 can begin a segment, so "none" needs a value outside the step range.
        m_applyAutomationStartIndex[t] = kNoStep;
    }
    gSpeedCtrlReservation = kNoReservation;
    gSpeedCtrlReservedTrackBit = 0;
    gIsSpeedCtrlReleased = 0;
    m_recordAutomationStartReqBit = 0;
}

void SetSpeedCtrlState(int32_t track, int32_t state)
{
    if (gTransportState == kTransportPlaying)
    {
        // One reserved state serves all reserved tracks: the latest call decides it for those
        // still waiting.
        gSpeedCtrlReservation = static_cast<uint8_t>(state);
        gSpeedCtrlReservedTrackBit |= _bit(track);
    }
    else
    {
        SetSpeedCtrlStateImmediately(track, state);
    }
}

void SetSpeedCtrlStateImmediately(int32_t track, int32_t state)
{
    // Only a real change back to normal counts as a release. Forgetting the segment start lets the
    // next automation step begin without reporting a second release.
    if (state == kSpeedCtrlNormal && gSpeedCtrlState[track] != kSpeedCtrlNormal)
    {
        gIsSpeedCtrlReleased |= _bit(track);
        m_applyAutomationStartIndex[track] = kNoStep;
    }
    gSpeedCtrlState[track] = static_cast<uint8_t>(state);
}

static void _dropReservation(int32_t track)
{
    // The reserved state is kept until the last waiting track has taken it. The track's record
    // request makes the new state start a segment if recording is on.
    gSpeedCtrlReservedTrackBit = static_cast<uint16_t>(gSpeedCtrlReservedTrackBit & ~_bit(track));
    if (gSpeedCtrlReservedTrackBit == 0)
        gSpeedCtrlReservation = kNoReservation;
    m_recordAutomationStartReqBit |= _bit(track);
}

void ApplySpeedCtrlHalfDoubleReservation(int32_t track)
{
    // Takes any reserved state but hold, including normal. Hold stays reserved for the function
    // below, so the two kinds can take effect at different moments.
    if ((gSpeedCtrlReservedTrackBit & _bit(track)) == 0 || gSpeedCtrlReservation == kSpeedCtrlHold)
        return;
    SetSpeedCtrlStateImmediately(track, gSpeedCtrlReservation);
    _dropReservation(track);
}

void ApplySpeedCtrlGateHoldReservation(int32_t track)
{
    if (gSpeedCtrlReservation != kSpeedCtrlHold || (gSpeedCtrlReservedTrackBit & _bit(track)) == 0)
        return;
    gSpeedCtrlState[track] = kSpeedCtrlHold;
    _dropReservation(track);
}

void DeleteNextContinueAutomation_SpeedCtrl(int32_t track)
{
    // Cuts off the rest of an older segment, which would otherwise seem to continue the value just
    // written.
    uint8_t& next = _automationByte(track, GetNextTotalDirectionIndex(track, kDirectionSlip));
    if (next == SPEED_CTRL_AUTOMATION_CONTINUE)
        next = 0;
}

// Recording of the live state as automation (only while recording is on).
static void _recordAutomation(int32_t track, int s, int o)
{
    const uint16_t bit = _bit(track);
    const uint8_t state = gSpeedCtrlState[track];
    if ((m_recordAutomationStartReqBit & bit) != 0)
    {
        // The request stays pending while the state is normal, so the segment starts at the first
        // step with another state.
        if (state == kSpeedCtrlNormal)
            return;
        uint8_t value = 0;
        if (state == kSpeedCtrlHalf)
            value = SPEED_CTRL_AUTOMATION_HALF;
        else if (state == kSpeedCtrlHold)
            value = static_cast<uint8_t>(o + SPEED_CTRL_AUTOMATION_HOLD);
        else if (state == kSpeedCtrlDouble)
            value = SPEED_CTRL_AUTOMATION_DOUBLE;
        _automationByte(track, s) = value;
        DeleteNextContinueAutomation_SpeedCtrl(track);
        m_recordAutomationStartReqBit = static_cast<uint16_t>(m_recordAutomationStartReqBit & ~bit);
        m_recordAutomationStartIndex[track] = static_cast<uint8_t>(s);
    }
    else if (o == 0 && s != m_recordAutomationStartIndex[track] && state != kSpeedCtrlNormal)
    {
        // Written at the first sixth of a later step. The start step is left out, or its start
        // value would be overwritten.
        _automationByte(track, s) = SPEED_CTRL_AUTOMATION_CONTINUE;
        DeleteNextContinueAutomation_SpeedCtrl(track);
    }
}

void ApplySpeedCtrlAutomation(int32_t track)
{
    if (gTransportState != kTransportPlaying)
        return;
    const TransportPosition& slip = gSlipTransport[track];
    // Page 2 with direction index 5 gives step 2 * 16 + 5 = 37.
    const int s = (slip.step.pageIndex & 3) * 16 + (slip.step.directionIndex & 15);
    const int o = slip.step.offsetIndex;
    if (IsSequenceRecState() != 0)
        _recordAutomation(track, s, o);

    const uint8_t v = _automationByte(track, s);
    // A continuing step leaves the automation state and segment start as they are.
    if (v >= SPEED_CTRL_AUTOMATION_CONTINUE)
        return;
    if (v == 0)
    {
        // While a live state is in force, the end of the automation changes nothing audible, so no
        // release is reported.
        if (gSpeedCtrlState[track] == kSpeedCtrlNormal && gAutomationState[track] != kSpeedCtrlNormal)
            gIsSpeedCtrlReleased |= _bit(track);
        gAutomationState[track] = kSpeedCtrlNormal;
        m_applyAutomationStartIndex[track] = kNoStep;
        return;
    }
    // A hold waits for its sixth: value 5 stays normal at offsets 0 to 2 and holds from offset 3
    // on, since 3 + 2 >= 5.
    if (v == SPEED_CTRL_AUTOMATION_HALF)
        gAutomationState[track] = kSpeedCtrlHalf;
    else if (v == SPEED_CTRL_AUTOMATION_DOUBLE)
        gAutomationState[track] = kSpeedCtrlDouble;
    else
        gAutomationState[track] = o + SPEED_CTRL_AUTOMATION_HOLD >= v ? kSpeedCtrlHold : kSpeedCtrlNormal;

    if (m_applyAutomationStartIndex[track] != s)
    {
        // A new segment first ends the one in force.
        if (m_applyAutomationStartIndex[track] != kNoStep)
            gIsSpeedCtrlReleased |= _bit(track);
        m_applyAutomationStartIndex[track] = static_cast<uint8_t>(s);
    }
}

void CalcSpeedCtrlTransport(int32_t track, int32_t playing)
{
    const TransportPosition& bent = gGrooveBendTransport[track];
    TransportPosition& controlled = gSpeedCtrlTransport[track];
    const bool reset = (gTransportResetTimingBit & _bit(track)) != 0;

    // The live state wins over the automation, which is ignored while stopped.
    uint8_t m = gSpeedCtrlState[track];
    if (m == kSpeedCtrlNormal && playing != 0)
        m = gAutomationState[track];

    if (m == kSpeedCtrlHalf || m == kSpeedCtrlDouble)
    {
        const float factor = m == kSpeedCtrlHalf ? 0.5f : 2.0f;
        const float d = bent.delta * factor;
        if (reset)
        {
            // A reset re-aligns the track with the groove-bend position, scaling only the place
            // within the step: 0.4 becomes 0.2 at half speed.
            controlled = bent;
            controlled.posInStep = bent.posInStep * factor;
            controlled.delta = d;
            return;
        }
        // The track runs on its own at the changed speed.
        controlled.delta = d;
        // Steps are taken off before the delta is added, so the position may be negative for a
        // moment: 0.9 with delta 0.3 becomes -0.1, then 0.2 in the next step. Step 15 wraps to 0
        // and raises the bar.
        while (controlled.posInStep + d >= 1.0f)
        {
            controlled.posInStep -= 1.0f;
            if (++controlled.master.stepIndex >= 16)
            {
                controlled.master.stepIndex = 0;
                ++controlled.master.barIndex;
            }
        }
        const float x = controlled.posInStep + d;
        controlled.posInStep = x > 0.0f ? x : 0.0f;
        controlled.master.offsetIndex = static_cast<uint8_t>(static_cast<int>(controlled.posInStep * 6.0f));
        return;
    }
    if (m == kSpeedCtrlHold)
    {
        // The position stays untouched, even on a reset.
        controlled.delta = 0.0f;
        return;
    }

    // The old position is saved before the overwrite, because the delta must cover the jump back
    // from a hold or a changed speed.
    const TransportPosition previous = controlled;
    controlled = bent;
    if (playing != 0 && !reset)
    {
        controlled.delta = DiffTransportPositionIgnoringBarIndex(&previous, &controlled);
        if (controlled.delta > 64.0f)
            controlled.delta = 0.0f;
    }
}

void StartAutomationSpeedCtrl()
{
    // With no segment in force, the first one found starts without a release.
    for (auto& index : m_applyAutomationStartIndex)
        index = kNoStep;
}

void StartAutomationSpeedCtrlRec()
{
    m_recordAutomationStartReqBit = 0xFFFF;
}
