// Fixed length: a track restarts at its first step every L steps of the
// master clock, whatever its speed, divide or direction.

#include "engine/FixedLength.h"

#include "engine/PatternData.h"
#include "engine/Transport.h"

// The settings in force, held apart from the pattern's own so that an edit can wait for
// ApplyFixEndRestartReservation. On with length 16 is 16 * 2 + 1 = 33; the longest length, 64,
// still fits the byte as 128.
uint8_t gFixEndInternalDatas[16];
uint8_t gFixEndCount[16];
uint16_t gFixEndRestartReservationBit;
uint16_t gFixEndLengthChangeReservationBit;

// Fixed-length view of the device's display (on, length).
static uint8_t stFixedLengthDisp[2];

// Switching on is stored in the pattern at once but comes into force with the next
// ApplyFixEndRestartReservation. Switching off acts immediately and also withdraws a switch-on
// that is still waiting.
void SetFixEndState(int32_t track, int32_t on)
{
    const uint16_t bit = _bit(track);
    GetActivePatternData(track)->fixEndIsOn = static_cast<uint8_t>(on);
    if (on != 0)
    {
        gFixEndRestartReservationBit |= bit;
    }
    else
    {
        gFixEndRestartReservationBit = static_cast<uint16_t>(gFixEndRestartReservationBit & ~bit);
        gFixEndInternalDatas[track] = static_cast<uint8_t>(gFixEndInternalDatas[track] & ~1u);
    }
}

// The length stops at 1 and 64. While bit 0 is set the new length waits as a reservation, so a
// running track keeps its old length until then; otherwise it is copied straight away.
void AddFixEndLength(int32_t track, int32_t delta)
{
    PatternDataV3_* pattern = GetActivePatternData(track);
    pattern->fixEndLength = static_cast<uint8_t>(INT_LIMIT(1, 64, pattern->fixEndLength + delta));
    if ((gFixEndInternalDatas[track] & 1) != 0)
        gFixEndLengthChangeReservationBit |= _bit(track);
    else
        gFixEndInternalDatas[track] =
            static_cast<uint8_t>((gFixEndInternalDatas[track] & 1) | (pattern->fixEndLength << 1));
}

void UpdateAccordingToFixEndState(int32_t track, const uint8_t* fixEndBytes)
{
    gFixEndInternalDatas[track] = static_cast<uint8_t>((gFixEndInternalDatas[track] & ~1u) | (fixEndBytes[0] & 1u));
}

void UpdateAccordingToFixEndLength(int32_t track, const uint8_t* fixEndBytes)
{
    gFixEndInternalDatas[track] = static_cast<uint8_t>((gFixEndInternalDatas[track] & 1u) | (fixEndBytes[1] << 1));
}

// Takes the waiting state and length from the pattern, both in one call if both wait, and then
// requests a reset of the track's slip and visible transports. Returns 0 when nothing was waiting.
int32_t ApplyFixEndRestartReservation(int32_t track)
{
    const uint16_t bit = _bit(track);
    const PatternDataV3_* pattern = GetActivePatternData(track);
    int32_t applied = 0;
    if ((gFixEndRestartReservationBit & bit) != 0)
    {
        gFixEndInternalDatas[track] =
            static_cast<uint8_t>((gFixEndInternalDatas[track] & ~1u) | (pattern->fixEndIsOn & 1u));
        gFixEndRestartReservationBit = static_cast<uint16_t>(gFixEndRestartReservationBit & ~bit);
        applied = 1;
    }
    if ((gFixEndLengthChangeReservationBit & bit) != 0)
    {
        gFixEndInternalDatas[track] =
            static_cast<uint8_t>((gFixEndInternalDatas[track] & 1u) | (pattern->fixEndLength << 1));
        gFixEndLengthChangeReservationBit = static_cast<uint16_t>(gFixEndLengthChangeReservationBit & ~bit);
        applied = 1;
    }
    if (applied != 0)
    {
        gSlipTransportResetReservationBit |= bit;
        gVsblTransportResetReservationBit |= bit;
    }
    return applied;
}

void UpdateFixedLengthDisp(int32_t track)
{
    const PatternDataV3_* pattern = GetActivePatternData(track);
    stFixedLengthDisp[0] = pattern->fixEndIsOn;
    stFixedLengthDisp[1] = pattern->fixEndLength;
}

int32_t fixed_length_pushenc_task(uint8_t, e_pushpot_cmd command, int32_t, uint32_t, int32_t, uint8_t track, uint8_t)
{
    // The large turn commands also move the length by one. A track out of range is neither edited
    // nor shown, but the return value still follows the command.
    if (track < TRACK_NUM)
    {
        if (command == kPushPotUp || command == kPushPotUpLarge)
            AddFixEndLength(track, 1);
        else if (command == kPushPotDown || command == kPushPotDownLarge)
            AddFixEndLength(track, -1);
        UpdateFixedLengthDisp(track);
    }
    return command == kPushPotBack || command == kPushPotBackAlt || command == kPushPotClose ? 1 : 0;
}

void InitFixedLengthCallback(ControlHandler* handlerSlot)
{
    if (handlerSlot != nullptr)
        *handlerSlot = fixed_length_pushenc_task;
}

void InitFixEndDataRelatedPatternData(uint8_t* fixEndBytes)
{
    // Same byte order as the UpdateAccordingTo functions read: state, then length.
    fixEndBytes[0] = 0;  // off
    fixEndBytes[1] = 16; // one bar of master steps
}
