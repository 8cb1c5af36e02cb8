/*
 * Drains the ring of received notes in ring order, giving each to step recording while pads are
 * targeted and otherwise playing or releasing it on the selected track. The ring counts as empty
 * when both indices wrap to the same slot.
 */
#include "engine/MidiInputRing.h"

#include "engine/EngineShared.h"
#include "engine/Recording.h"
#include "engine/StepTrigger.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"

MidiHoNote gMidiHoNoteBuff[MIDI_HO_NOTE_BUFF_NUM] = {};
uint32_t gMidiHoNoteIndexRead = 0;
uint32_t gMidiHoNoteIndexWrite = 0;

// Indices are wrapped before use and before comparison, so 260 and 4 name the same slot.
static uint32_t ringIndex(uint32_t index)
{
    return index % MIDI_HO_NOTE_BUFF_NUM;
}

void RecMidiHoNote(int32_t playing)
{
    // The held ring is being previewed: what arrives meanwhile is dropped.
    if (gTimeWarpMode != 0)
    {
        gMidiHoNoteIndexRead = gMidiHoNoteIndexWrite;
        return;
    }
    const int32_t track = gCurTRK < TRACK_NUM ? gCurTRK : 0;
    while (ringIndex(gMidiHoNoteIndexRead) != ringIndex(gMidiHoNoteIndexWrite))
    {
        // Copied and stepped past before the checks, so a rejected entry cannot hold up the loop.
        const MidiHoNote entry = gMidiHoNoteBuff[ringIndex(gMidiHoNoteIndexRead)];
        gMidiHoNoteIndexRead = ringIndex(gMidiHoNoteIndexRead + 1);
        // MIDI data bytes are 7-bit; anything else did not come from a note message.
        if (entry.note > 127 || entry.velocity > 127)
            continue;

        const uint16_t pads = GetStepRecTargetPadBitmap();
        if (pads != 0)
        {
            ReqStepRec(pads, entry.note, entry.velocity);
        }
        else if (entry.velocity > 0)
        {
            const int32_t record = playing != 0 && IsSequenceRecState() != 0 ? 1 : 0;
            MakeMidiNoteOnDatasForTrg(track, entry.note, entry.velocity, record, REALTIME_GATE);
        }
        else
        {
            MakeMidiNoteOffDatasForTrg(track, entry.note);
            // Runs even when stopped or not recording, unlike the note-on's record flag.
            StopRealtimeRec(entry.note);
        }
    }
}

void InitMidiReceiveManager()
{
    gMidiHoNoteIndexRead = 0;
    gMidiHoNoteIndexWrite = 0;
    for (MidiHoNote& entry : gMidiHoNoteBuff)
        entry = MidiHoNote{};
}
