/*
 * Bends each track's swung position inside cycles of the pattern's rate and hands the result on as
 * a further transport. CalcSpeedModTransport splits the position into a cycle start and an offset,
 * CalcSpeedModPosition maps that offset through the chosen speed curve, and the sum is split again
 * into bar, step and fraction. The sine and cosine shapes read a table that InitCosineTable must
 * fill first. The track's swing transport has to be up to date before the call, since the
 * modulated one is derived from it. A separate part runs a timed popup that writes its values to
 * two display areas.
 */
#include "engine/SpeedModulation.h"

#include "engine/Transport.h"

// Static storage starts at zero, so until InitCosineTable has run COSINE gives 0 for any angle and
// shapes 2 and 3 come out wrong.
float m_cosine[COSINE_TABLE_SIZE];

static constexpr float kPi2 = 6.2831855f;    // 2 pi
static constexpr float kPiHalf = 1.5707964f; // pi / 2
static constexpr float kRest = 0.0001f;      // a square wave's rest before a cycle ends

namespace
{
// The popup of the device's speed-modulation encoders: item last changed
// (0 type, 1 rate, 2 depth, 3 none), values shown and the values before.
struct SpeedModPopup
{
    int32_t countdown;
    uint32_t item;
    uint32_t changed;
    uint32_t type;
    uint32_t typePrevious;
    uint16_t rate;
    uint16_t ratePrevious;
    uint16_t depth;
    uint16_t depthPrevious;
};
} // namespace
static SpeedModPopup stPopSmod;
static uint8_t* stpSpeedModDisplay = nullptr;
static uint8_t* stpSpeedModEditorDisplay = nullptr;

static constexpr int32_t kPopupMs = 2000;
static constexpr uint32_t kPopupNoItem = 3;

// One period of the cosine in 128 steps: entry i is cos(2 pi i / 128).
static const float cCosineTable[COSINE_TABLE_SIZE] = {
    1.0f,          0.99879545f,   0.99518472f,   0.989176512f,   0.980785251f,   0.970031261f,   0.956940353f,
    0.941544056f,  0.923879504f,  0.903989315f,  0.881921291f,   0.857728601f,   0.831469595f,   0.803207517f,
    0.773010433f,  0.740951121f,  0.707106769f,  0.671558976f,   0.634393275f,   0.59569931f,    0.555570245f,
    0.514102757f,  0.471396744f,  0.427555084f,  0.382683426f,   0.336889863f,   0.290284663f,   0.242980182f,
    0.195090324f,  0.146730468f,  0.0980171412f, 0.0490676761f,  0.0f,           -0.0490676761f, -0.0980171412f,
    -0.146730468f, -0.195090324f, -0.242980182f, -0.290284663f,  -0.336889863f,  -0.382683426f,  -0.427555084f,
    -0.471396744f, -0.514102757f, -0.555570245f, -0.59569931f,   -0.634393275f,  -0.671558976f,  -0.707106769f,
    -0.740951121f, -0.773010433f, -0.803207517f, -0.831469595f,  -0.857728601f,  -0.881921291f,  -0.903989315f,
    -0.923879504f, -0.941544056f, -0.956940353f, -0.970031261f,  -0.980785251f,  -0.989176512f,  -0.99518472f,
    -0.99879545f,  -1.0f,         -0.99879545f,  -0.99518472f,   -0.989176512f,  -0.980785251f,  -0.970031261f,
    -0.956940353f, -0.941544056f, -0.923879504f, -0.903989315f,  -0.881921291f,  -0.857728601f,  -0.831469595f,
    -0.803207517f, -0.773010433f, -0.740951121f, -0.707106769f,  -0.671558976f,  -0.634393275f,  -0.59569931f,
    -0.555570245f, -0.514102757f, -0.471396744f, -0.427555084f,  -0.382683426f,  -0.336889863f,  -0.290284663f,
    -0.242980182f, -0.195090324f, -0.146730468f, -0.0980171412f, -0.0490676761f, 0.0f,           0.0490676761f,
    0.0980171412f, 0.146730468f,  0.195090324f,  0.242980182f,   0.290284663f,   0.336889863f,   0.382683426f,
    0.427555084f,  0.471396744f,  0.514102757f,  0.555570245f,   0.59569931f,    0.634393275f,   0.671558976f,
    0.707106769f,  0.740951121f,  0.773010433f,  0.803207517f,   0.831469595f,   0.857728601f,   0.881921291f,
    0.903989315f,  0.923879504f,  0.941544056f,  0.956940353f,   0.970031261f,   0.980785251f,   0.989176512f,
    0.99518472f,   0.99879545f,
};

void InitCosineTable()
{
    for (int i = 0; i < COSINE_TABLE_SIZE; ++i)
        m_cosine[i] = cCosineTable[i];
}

// Interpolates linearly between two neighbouring entries. An angle of pi / 4 gives q = 16 and so
// entry 16, about 0.7071.
float COSINE(float x)
{
    if (x < 0.0f || x > kPi2)
        return 0.0f;
    const float q = x / kPi2 * static_cast<float>(COSINE_TABLE_SIZE);
    const int i = static_cast<int>(q);
    // At exactly 2 pi q is 128; the modulo brings that back to entry 0, and it also lets entry 127
    // blend towards entry 0.
    const float a = m_cosine[i % COSINE_TABLE_SIZE];
    const float b = m_cosine[(i + 1) % COSINE_TABLE_SIZE];
    return a + (b - a) * (q - static_cast<float>(i));
}

void InitSpeedModDataRelatedPatternData(uint8_t* speedModBytes)
{
    speedModBytes[0] = 0;  // triangle
    speedModBytes[1] = 16; // a cycle of one bar
    speedModBytes[2] = 64; // no depth
}

void InitSpeedMod(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot)
{
    stpSpeedModDisplay = displayArea;
    stpSpeedModEditorDisplay = editorDisplayArea;
    if (handlerSlot != nullptr)
        *handlerSlot = spdmod_popup_task;
    stPopSmod = SpeedModPopup();
    stPopSmod.countdown = kPopupMs;
    stPopSmod.item = kPopupNoItem;
    stPopSmod.changed = 0;
}

void UpdateSpeedModeDisp(int32_t track)
{
    const PatternDataV3_* pattern = GetActivePatternData(track);
    // Current and previous values are set alike, so a refresh does not look like a change.
    stPopSmod.type = stPopSmod.typePrevious = pattern->speedModType;
    stPopSmod.rate = stPopSmod.ratePrevious = pattern->speedModRate;
    stPopSmod.depth = stPopSmod.depthPrevious = pattern->speedModDepth;
    stPopSmod.countdown = kPopupMs;
}

// Each shape is the integral of its speed curve from 0 to p, so apart from the square's small rest
// a whole cycle maps to L. A depth between -1 and 1 keeps the speed from turning negative, and
// with it the position from running backwards.
float CalcSpeedModPosition(uint32_t type, float p, float cycleLength, float depth)
{
    const float L = cycleLength;
    const float D = depth;
    // A cycle of no steps has no shape to follow.
    if (L <= 0.0f)
        return p;
    const float u = p / L;
    switch (type)
    {
    case 0: // triangle 1 -> 1 + D -> 1 - D -> 1
        // With L = 16 and D = 0.5 the three pieces meet: p = 4 gives 5 from the first and second,
        // p = 12 gives 13 from the second and third, and p = 16 gives 16.
        if (u < 0.25f)
            return p * (1.0f + 2.0f * D * u);
        if (u < 0.75f)
            return p * (1.0f + 2.0f * D * (1.0f - u)) + D * L * -0.25f;
        return p * (1.0f + 2.0f * D * (u + -2.0f)) + 2.0f * D * L;
    case 1: // triangle 1 + D -> 1 - D -> 1 + D
        if (u < 0.5f)
            return p * (1.0f + D * (1.0f - 2.0f * u));
        // The halves meet in the middle: with L = 16 and D = 0.5, p = 8 gives 8 from both.
        return p * (1.0f - D * (3.0f - 2.0f * u)) + L * D;
    case 2: // 1 + D sin
        // The integral of the sine is 1 - cos, scaled by L / 2 pi. Half way through 16 steps with
        // D = 0.5 this adds about 2.55 steps.
        return p + D * L * (1.0f - COSINE(kPi2 * u)) / kPi2;
    case 3: // 1 + D cos
    {
        // sin(2 pi u) is read as cos(pi / 2 - 2 pi u). Past a quarter of the cycle that angle is
        // negative, where COSINE would return 0, so a full turn is added.
        float a = kPiHalf - kPi2 * u;
        if (a < 0.0f)
            a += kPi2;
        return p + D * L * COSINE(a) / kPi2;
    }
    case 4: // ramp 1 + D down to 1 - D
        // With L = 16 and D = 0.5, p = 8 gives 10; the deviation is largest in mid-cycle and gone
        // at its end.
        return p * (1.0f + D * (1.0f - u));
    case 5: // square: 1 + D, then 1 - D
        if (u < 0.5f)
        {
            const float y = (1.0f + D) * p;
            // y is 0 at the very start of a cycle, or through this whole half if D is -1; kRest
            // then moves it just off the cycle's start.
            return y == 0.0f ? kRest : y;
        }
        else
        {
            // L * D carries on where the first half stopped: with L = 16, D = 0.5 and p = 8 both
            // give 12.
            const float y = (1.0f - D) * p + L * D;
            // At D = 1 this half stands still at L, which is already the first step of the next
            // cycle. Stepping back by kRest keeps it in the last step of this one.
            return y == L * D ? L * D - kRest : y;
        }
    default:
        return p;
    }
}

void CalcSpeedModTransport(int32_t track)
{
    const TransportPosition& swing = gSwingTransport[track];
    TransportPosition& modulated = gSpeedModTransport[track];
    if (gTransportState == kTransportStopped)
    {
        modulated = swing;
        return;
    }

    const PatternDataV3_* pattern = GetActivePatternData(track);
    // The depth indexes the 128 normalised values; a larger byte is full depth.
    const float D = gNormalizedMidi[pattern->speedModDepth > 127 ? 127 : pattern->speedModDepth];
    const uint16_t L = pattern->speedModRate;
    const bool reset = (gTransportResetTimingBit & _bit(track)) != 0;

    uint16_t r = 0;
    uint16_t c = 0;
    if (!reset)
    {
        // Steps since bar 0 are split into r, the step within the cycle, and c, the cycle's start.
        // Bar 2, step 5 is n = 37; a rate of 12 gives r = 1 and c = 36, so cycles need not line up
        // with bars.
        const uint16_t n = static_cast<uint16_t>(swing.master.barIndex * 16 + swing.master.stepIndex);
        r = L != 0 ? static_cast<uint16_t>(n % L) : 0;
        c = static_cast<uint16_t>(n - r);
    }
    float p = static_cast<float>(r) + swing.posInStep;
    // The shapes expect p inside the cycle, so a negative position is taken from the cycle's end.
    if (p < 0.0f)
        p += static_cast<float>(L);
    // A rate of 0 selects a type without a shape, which returns p unchanged. With r = 0 and c = n
    // the swing position then passes straight through.
    const float y =
        CalcSpeedModPosition(L != 0 ? pattern->speedModType : SPEED_MOD_TYPE_NUM, p, static_cast<float>(L), D);

    if (reset)
    {
        modulated.master.stepIndex = 0;
        modulated.master.offsetIndex = 0;
        modulated.master.barIndex = 0;
        modulated.posInStep = y;
        // After a reset the movement counts from position 0, so the distance covered equals the
        // new position.
        modulated.delta = y;
    }
    else
    {
        // Copied before the fields are overwritten, because modulated is a reference and the delta
        // needs the old position.
        const TransportPosition previous = modulated;
        const int whole = static_cast<int>(y);
        // Shape 0 with a rate of 16 and D = 0.5 at bar 2, step 4 gives y = 5, so k = 32 + 5 = 37:
        // bar 2, step 5.
        const uint16_t k = static_cast<uint16_t>(c + whole);
        modulated.posInStep = y - static_cast<float>(whole);
        modulated.master.offsetIndex = static_cast<uint8_t>(static_cast<int>(modulated.posInStep * 6.0f));
        modulated.master.barIndex = static_cast<uint16_t>(k >> 4);
        modulated.master.stepIndex = static_cast<uint8_t>(k & 15);
        modulated.delta = DiffTransportPositionIgnoringBarIndex(&previous, &modulated);
    }
    // A jump of more than 64 steps is not counted as movement; the position itself stays as
    // computed.
    if (modulated.delta > 64.0f)
        modulated.delta = 0.0f;
}

// ---- popup (device only) ----

int32_t spdmod_popup_task(uint8_t first, e_pushpot_cmd command, int32_t, uint32_t, int32_t elapsed, uint8_t, uint8_t)
{
    if (first != 0 || stPopSmod.changed != 0)
    {
        stPopSmod.countdown = kPopupMs;
        stPopSmod.changed = 0;
    }
    else
    {
        stPopSmod.countdown -= elapsed;
    }
    if (stpSpeedModDisplay != nullptr)
    {
        stpSpeedModDisplay[0] = static_cast<uint8_t>(stPopSmod.type);
        stpSpeedModDisplay[1] = static_cast<uint8_t>(stPopSmod.rate);
        stpSpeedModDisplay[2] = static_cast<uint8_t>(stPopSmod.depth);
    }
    if (stpSpeedModEditorDisplay != nullptr)
        stpSpeedModEditorDisplay[0] = static_cast<uint8_t>(stPopSmod.item);
    // Closing parks the countdown below zero, forgets the item and returns 1; a return of 0 means
    // the popup goes on.
    if (stPopSmod.countdown <= 0 || command == kPushPotClose)
    {
        stPopSmod.countdown = -1;
        stPopSmod.item = kPopupNoItem;
        return 1;
    }
    return 0;
}
