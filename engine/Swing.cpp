/*
 * Delays the second step of each pair by warping a track's offset transport into its swing
 * transport. CalcSwingTransport reads the cached factor in m_normalizedSwingValue, not the
 * pattern, so UpdateAccordingToCurrentSwingValue must run when the swing byte changes by another
 * way than AddSwingValue. The popup functions share one record, which AddSwingValue marks as
 * changed and swing_popup_task counts down.
 */
#include "engine/Swing.h"

#include "engine/Transport.h"

float m_normalizedSwingValue[16];

namespace
{
// The popup of the device's swing control.
struct SwingPopup
{
    int32_t countdown; // ms, -1 closed
    uint32_t changed;
    uint16_t value;
    uint16_t previous;
};
} // namespace
static SwingPopup stPopSwing;
static uint8_t* stpSwingDisplay = nullptr;
static uint8_t* stpSwingEditorDisplay = nullptr;

static constexpr int32_t kPopupMs = 2000;

void InitSwingDataRelatedPatternData(uint8_t* swingByte)
{
    swingByte[0] = 0;
}

void InitSwing(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot)
{
    stpSwingDisplay = displayArea;
    stpSwingEditorDisplay = editorDisplayArea;
    if (handlerSlot != nullptr)
        *handlerSlot = swing_popup_task;
    for (auto& value : m_normalizedSwingValue)
        value = 0.0f;
    stPopSwing = SwingPopup();
    // Starts closed, so that the first AddSwingValue keeps the popup value from before the change.
    stPopSwing.countdown = -1;
}

void UpdateAccordingToCurrentSwingValue(int32_t track)
{
    // A stored swing above 100 would fold the warp back on itself; it plays
    // as 100.
    const uint8_t swing = GetActivePatternData(track)->swingValue;
    m_normalizedSwingValue[track] = static_cast<float>(swing > SWING_MAX ? SWING_MAX : swing) / 100.0f;
}

void UpdateSwingDisp(int32_t track)
{
    stPopSwing.value = GetActivePatternData(track)->swingValue;
    stPopSwing.previous = stPopSwing.value;
    stPopSwing.countdown = kPopupMs;
}

void AddSwingValue(int32_t track, int8_t delta)
{
    PatternDataV3_* pattern = GetActivePatternData(track);
    const int32_t swing = INT_LIMIT(0, SWING_MAX, pattern->swingValue + delta);
    // Pattern byte, cached factor and popup value are updated together, or the sound and the
    // display would disagree.
    pattern->swingValue = static_cast<uint8_t>(swing);
    m_normalizedSwingValue[track] = static_cast<float>(swing) / 100.0f;
    // While the popup is open it keeps the value the change started from.
    if (stPopSwing.countdown < 0)
        stPopSwing.previous = stPopSwing.value;
    stPopSwing.value = static_cast<uint16_t>(swing);
    stPopSwing.changed = 1;
}

// Position x (0 up to 2) inside a pair of steps -> swung position:
// (1 - S) x + (S / 2) x^2, so the pair keeps its length.
static float _warp(float x, float s)
{
    // At S = 1 the middle of the pair, x = 1, maps to 0.5 while x = 2 still maps to 2, so the
    // second step begins only at about x = 1.41. The speed at x = 0 is 1 - S, which would be
    // negative for S above 1.
    return (1.0f - (1.0f + x * -0.5f) * s) * x;
}

void CalcSwingTransport(int32_t track)
{
    const TransportPosition& offset = gOffsetTransport[track];
    TransportPosition& swing = gSwingTransport[track];
    const float s = m_normalizedSwingValue[track];

    if ((gTransportResetTimingBit & _bit(track)) != 0)
    {
        const float y = _warp(offset.posInStep, s);
        swing.posInStep = y;
        swing.master.stepIndex = 0;
        swing.master.offsetIndex = 0;
        swing.master.barIndex = 0;
        swing.delta = y;
    }
    else
    {
        const TransportPosition previous = swing;
        // An odd step is the second half of its pair. Step 5 at 0.2 gives x = 1.2 and, at S = 1, y
        // = 0.72: still step 4, in its sixth 4.
        const float x = offset.posInStep + ((offset.master.stepIndex & 1) != 0 ? 1.0f : 0.0f);
        const float y = _warp(x, s);
        const int i = static_cast<int>(y);
        const float rest = y - static_cast<float>(i);
        swing.posInStep = rest;
        swing.master.offsetIndex = static_cast<uint8_t>(static_cast<int>(rest * 6.0f));
        swing.master.stepIndex = static_cast<uint8_t>(i + (offset.master.stepIndex & ~1));
        // A pair starts on an even step and stays within its bar, so the bar needs no carry.
        swing.master.barIndex = offset.master.barIndex;
        swing.delta = DiffTransportPositionIgnoringBarIndex(&previous, &swing);
    }
    if (swing.delta > 64.0f)
    {
        // A jump this large counts as no movement, and the position goes back to the start of the
        // step.
        swing.delta = 0.0f;
        swing.posInStep = 0.0f;
    }
}

// ---- popup (device only) ----

int32_t swing_popup_task(uint8_t first, e_pushpot_cmd command, int32_t, uint32_t, int32_t elapsed, uint8_t, uint8_t)
{
    if (first != 0 || stPopSwing.changed != 0)
    {
        stPopSwing.countdown = kPopupMs;
        stPopSwing.changed = 0;
    }
    else
    {
        stPopSwing.countdown -= elapsed;
    }
    if (stpSwingDisplay != nullptr)
        stpSwingDisplay[0] = static_cast<uint8_t>(stPopSwing.value);
    // The editor display gets the value the change started from, the other display the present
    // one.
    if (stpSwingEditorDisplay != nullptr)
        stpSwingEditorDisplay[0] = static_cast<uint8_t>(stPopSwing.previous);
    if (stPopSwing.countdown <= 0 || command == kPushPotClose)
    {
        stPopSwing.countdown = -1;
        return 1;
    }
    return 0;
}
