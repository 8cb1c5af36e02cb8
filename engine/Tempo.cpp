// Tempo in tenths of BPM, the device's tempo control and its nudge.

#include "engine/Tempo.h"

#include "engine/EngineDefs.h"

int16_t gBpmAsX10 = 1200;
int8_t gBpmNudge;
float gSlaveDeltaPpq = -1.0f;

// Tempo nudge and tap tempo of the device's controls.
static int8_t stNudgeDirection;
static uint8_t stNudgeCount;
static uint8_t stTapTempoCount;

static constexpr int16_t kBpmMin = 300;
static constexpr int16_t kBpmMax = 3000;
static constexpr int16_t kBpmDefault = 1200;

void SetBpmForProject(int32_t bpmAsX10)
{
    // Clamped before the narrowing to 16 bits; a request for 250 becomes 300.
    gBpmAsX10 = static_cast<int16_t>(INT_LIMIT(kBpmMin, kBpmMax, bpmAsX10));
}

void SetBpmNudge(int8_t nudge)
{
    gBpmNudge = nudge;
}

void InitBpm(ControlHandler* handlerSlot)
{
    gBpmNudge = 0;
    if (handlerSlot != nullptr)
        *handlerSlot = bpm_task;
    // The first call then runs with a delta of 0.
    gSlaveDeltaPpq = 0.0f;
    stTapTempoCount = 0;
    // Only a tempo out of range is replaced, so one set earlier survives this call.
    if (gBpmAsX10 < kBpmMin || gBpmAsX10 > kBpmMax)
        gBpmAsX10 = kBpmDefault;
}

void AddBpmAsX10(int32_t delta, int32_t direction, int32_t coarse)
{
    int32_t value = gBpmAsX10 + delta;
    if (coarse != 0)
    {
        // Coarse changes land on whole BPM in the direction of the turn. From 1234, up by 10 gives
        // 1244 and then 1240; down by 10 gives 1224, plus 9 is 1233, and then 1230. Without the 9
        // it would skip to 1220.
        if (direction < 0)
            value += 9;
        value = value / 10 * 10;
    }
    gBpmAsX10 = static_cast<int16_t>(INT_LIMIT(kBpmMin, kBpmMax, value));
}

int32_t bpm_task(uint8_t, e_pushpot_cmd command, int32_t value, uint32_t, int32_t, uint8_t, uint8_t)
{
    switch (command)
    {
    case kPushPotUp:
        AddBpmAsX10(value, 1, 0);
        break;
    case kPushPotDown:
        AddBpmAsX10(-value, -1, 0);
        break;
    case kPushPotUpLarge:
        // A coarse turn counts in whole BPM, hence the factor of 10.
        AddBpmAsX10(10 * value, 1, 1);
        break;
    case kPushPotDownLarge:
        AddBpmAsX10(-10 * value, -1, 1);
        break;
    default:
        break;
    }
    return command == kPushPotBack || command == kPushPotBackAlt || command == kPushPotClose ? 1 : 0;
}

void SetNudge(int32_t direction)
{
    const int8_t d = static_cast<int8_t>(INT_LIMIT(-1, 1, direction));
    // Repeating the same direction keeps the present nudge; a change of direction or a 0 drops it
    // at once.
    if (d == 0 || d != stNudgeDirection)
        gBpmNudge = 0;
    stNudgeDirection = d;
    stNudgeCount = 10;
}

void InitNudge()
{
    stNudgeCount = 10;
    stNudgeDirection = 0;
}
