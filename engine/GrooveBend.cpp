#include "engine/GrooveBend.h"

#include "engine/Recording.h"
#include "engine/Transport.h"

uint8_t gGrooveBendValue[16];
uint8_t m_grooveBendReservation[16];
uint16_t m_reservedTrackIndexBit;

// The bend read from the automation of the current sixth.
static uint8_t m_automationValue[16];

static constexpr int kGlideStep = 8; // largest change of the live value per sixth

// A bend value in steps (-1 .. +1); values past 127 bend as 127.
static float _bendInSteps(uint8_t value)
{
    return gNormalizedMidi[value > 127 ? 127 : value];
}

void InitGrooveBend(uint8_t*, uint8_t*, ControlHandler* handlerSlot)
{
    if (handlerSlot != nullptr)
        *handlerSlot = groovebend_popup_task;
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        m_grooveBendReservation[t] = GROOVE_BEND_CENTRE;
        gGrooveBendValue[t] = GROOVE_BEND_CENTRE;
        m_automationValue[t] = GROOVE_BEND_CENTRE;
    }
    m_reservedTrackIndexBit = 0;
}

int32_t groovebend_popup_task(uint8_t, e_pushpot_cmd, int32_t, uint32_t, int32_t, uint8_t, uint8_t)
{
    return 0;
}

void SetGrooveBendValue(int32_t track, uint8_t value)
{
    m_grooveBendReservation[track] = value;
    m_reservedTrackIndexBit |= _bit(track);
}

uint8_t GetGrooveBendAutomationValue(int32_t track)
{
    return m_automationValue[track];
}

void ApplyGrooveBendReservation(int32_t track)
{
    const uint16_t bit = _bit(track);
    if (gTransportState != kTransportPlaying)
    {
        // Stopping parks the live bend; playing again glides back to it.
        if (gGrooveBendValue[track] != GROOVE_BEND_CENTRE)
        {
            m_grooveBendReservation[track] = gGrooveBendValue[track];
            m_reservedTrackIndexBit |= bit;
        }
        gGrooveBendValue[track] = GROOVE_BEND_CENTRE;
        m_automationValue[track] = GROOVE_BEND_CENTRE;
        return;
    }

    if ((m_reservedTrackIndexBit & bit) != 0)
    {
        const int diff =
            static_cast<int8_t>(m_grooveBendReservation[track]) - static_cast<int8_t>(gGrooveBendValue[track]);
        gGrooveBendValue[track] =
            static_cast<uint8_t>(gGrooveBendValue[track] + INT_LIMIT(-kGlideStep, kGlideStep, diff));
        if (gGrooveBendValue[track] == m_grooveBendReservation[track])
            m_reservedTrackIndexBit = static_cast<uint16_t>(m_reservedTrackIndexBit & ~bit);
    }

    const TransportPosition& slip = gSlipTransport[track];
    const int s = (slip.step.pageIndex & 3) * 16 + (slip.step.directionIndex & 15);
    const int o = INT_LIMIT(0, STEP_OFFSET_NUM - 1, slip.step.offsetIndex);
    uint8_t& stored = GetActivePatternData(track)->seqData.automation[s][AUTOMATION_GROOVE_BEND + o];
    if (IsSequenceRecState() != 0 && gGrooveBendValue[track] != GROOVE_BEND_CENTRE)
        stored = gGrooveBendValue[track];
    if (stored <= 127)
        m_automationValue[track] = stored;
}

// Whether position b lies before position a. Bars are compared by their
// signed distance, so a bend back from bar 0 is earlier; a bar that went
// back by 4095 or more has wrapped (the modulated position counts bars
// modulo 4096) and counts as later.
static bool _isBefore(const TransportPosition& b, const TransportPosition& a)
{
    if (b.master.barIndex != a.master.barIndex)
    {
        const int back = static_cast<int16_t>(static_cast<uint16_t>(a.master.barIndex - b.master.barIndex));
        return back > 0 && back < 4095;
    }
    if (b.master.stepIndex != a.master.stepIndex)
        return b.master.stepIndex < a.master.stepIndex;
    return b.posInStep < a.posInStep;
}

void CalcGrooveBendTransport(int32_t track)
{
    float b = 0.0f;
    if (gGrooveBendValue[track] != GROOVE_BEND_CENTRE)
        b = _bendInSteps(gGrooveBendValue[track]);
    else if (gTransportState == kTransportPlaying)
        b = _bendInSteps(m_automationValue[track]);

    const TransportPosition previous = gGrooveBendTransport[track];
    TransportPosition& bent = gGrooveBendTransport[track];
    bent = gSpeedModTransport[track];
    if (gTransportState == kTransportStopped || (gTransportResetTimingBit & _bit(track)) != 0)
        return;

    bent.posInStep += b;
    while (bent.posInStep < 0.0f)
    {
        bent.posInStep += 1.0f;
        if (bent.master.stepIndex == 0)
        {
            bent.master.stepIndex = 15;
            --bent.master.barIndex;
        }
        else
        {
            --bent.master.stepIndex;
        }
    }
    while (bent.posInStep >= 1.0f)
    {
        bent.posInStep -= 1.0f;
        if (bent.master.stepIndex >= 15)
        {
            bent.master.stepIndex = 0;
            ++bent.master.barIndex;
        }
        else
        {
            ++bent.master.stepIndex;
        }
    }

    // A bend that swings back does not move the track backwards: it waits
    // until the bent position passes the one it reached.
    if (_isBefore(bent, previous))
    {
        bent = previous;
        bent.delta = 0.0f;
        return;
    }
    bent.delta = DiffTransportPositionIgnoringBarIndex(&previous, &bent);
    if (bent.delta > 64.0f)
    {
        bent.delta = 0.0f;
        bent.posInStep = 0.0f;
    }
}
