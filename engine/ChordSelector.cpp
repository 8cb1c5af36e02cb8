/*
 * Steps the selected chord with the encoder and, when the selection changes, ends the notes
 * counted as held by chord pads.
 */
#include "engine/ChordSelector.h"

#include "engine/StepTrigger.h"
#include "engine/TrackSetting.h"

uint8_t gSelectedChordIndex = 0;
int8_t gChordTranspose = 0;
int8_t gReqChordTransposeDelta = 0;
uint8_t m_chordModeNNCount[128] = {};

int32_t ChordPushEncTask(uint8_t, e_pushpot_cmd command, int32_t value, uint32_t, int32_t, uint8_t, uint8_t)
{
    const bool up = command == kPushPotUp || command == kPushPotUpLarge;
    const bool down = command == kPushPotDown || command == kPushPotDownLarge;
    if (up || down)
    {
        // The command gives the direction, so value counts only by its size, and 0 counts as one
        // step. Index 15 turned up by 5 gives 20, which is limited to 17.
        int32_t size = value < 0 ? -value : value;
        if (size == 0)
            size = 1;
        const int32_t chosen = INT_LIMIT(0, CHORD_NUM - 1, gSelectedChordIndex + (up ? size : -size));
        if (chosen != gSelectedChordIndex)
        {
            gSelectedChordIndex = static_cast<uint8_t>(chosen);
            // The pads now mean another chord: what they hold stops.
            const int32_t track = gCurTRK < TRACK_NUM ? gCurTRK : 0;
            for (int32_t note = 0; note < 128; ++note)
            {
                // A note held by several pads gets one note-off, and its count goes straight to 0.
                if (m_chordModeNNCount[note] == 0)
                    continue;
                MakeMidiNoteOffDatasForTrg(track, static_cast<uint8_t>(note));
                m_chordModeNNCount[note] = 0;
            }
        }
    }
    return command == kPushPotBack ? 1 : 0;
}

// Clears the counts without producing note-offs, unlike a chord change.
void InitChord(ControlHandler* handlerSlot)
{
    gSelectedChordIndex = 0;
    gChordTranspose = 0;
    gReqChordTransposeDelta = 0;
    for (uint8_t& count : m_chordModeNNCount)
        count = 0;
    if (handlerSlot != nullptr)
        *handlerSlot = ChordPushEncTask;
}
