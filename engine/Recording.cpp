/*
 * Records played notes into the selected track's active pattern, live or as reserved step input,
 * and holds the quantize setting that places live notes. A live note is written at once with the
 * longest gate; its slot keeps a pointer to that record, CalcRecordingMidiNoteGateLength adds up
 * the steps it is held, and the release or the time limit sets the final gate through the pointer.
 * The in-use bit, pointer and elapsed time of a slot must change together. Step input goes into
 * two note sets and a short reservation list.
 */
#include "engine/Recording.h"

#include "engine/RunningDirection.h"
#include "engine/StepTrigger.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"
#include "engine/Utility.h"

#include <cstring>

uint8_t m_recState = 0;
uint8_t m_quantizeSetting = kQuantizeStep;
uint8_t gIsRealRecordingNowBit = 0;
MidiNote* m_recordingMidiNote[REC_NOTE_SLOT_NUM] = {};
float m_recordingPpsSinceStart[REC_NOTE_SLOT_NUM] = {};
StepRecReservation m_stepRecReservation[STEP_REC_RESERVATION_NUM] = {};
uint8_t m_stepRecNum = 0;
uint8_t m_isStepRecordingNowBit = 0;
uint32_t QuarterNote = 0;
uint8_t gReqMidiNoteOffForRealtimePlayingTrackIndex = REC_TRACK_NONE;
NN128Bit gNoteOnStatNNRecBit = {};
NN128Bit gNoteOnHistNNRecBit = {};
uint8_t* stpQuantizeDisplay = nullptr;

// The note record 60, 100, gate 7 (one step) as its 32-bit image.
static uint32_t defaultNoteImage()
{
    const MidiNote note{60, 100, 7};
    uint32_t image = 0;
    std::memcpy(&image, &note, sizeof image);
    return image;
}

// While the project is busy this reads 0 even with recording enabled, which also holds back the
// writing of roll automation.
int32_t IsSequenceRecState()
{
    return m_recState != 0 && IsProjectBusy() == 0 ? 1 : 0;
}

// Ends recording slot k with the gate its elapsed time gives.
static void closeRecording(int32_t k, uint16_t gate)
{
    // The pointer leads into the pattern itself, so this store replaces the provisional gate of
    // 511 in place.
    if (m_recordingMidiNote[k] != nullptr)
        m_recordingMidiNote[k]->gateLength = gate;
    m_recordingMidiNote[k] = nullptr;
    m_recordingPpsSinceStart[k] = 0.0f;
    gIsRealRecordingNowBit = static_cast<uint8_t>(gIsRealRecordingNowBit & ~(1u << k));
}

// Gate of a note held for the given steps: eighths of a step, minus one.
static uint16_t gateOfElapsed(float steps)
{
    // One step gives 8 - 0.5 = 7.5, cut to 7; half a step gives 3. An immediate release gives
    // -0.5, cut to 0, and 64 steps give 511, the upper limit.
    const int32_t gate = static_cast<int32_t>(steps * 8.0f - 0.5f);
    return static_cast<uint16_t>(INT_LIMIT(0, REC_GATE_WHILE_RECORDING, gate));
}

// Compares with the note number in the pattern record, as the slots keep no copy of it.
static int32_t findRecording(uint8_t note)
{
    for (int32_t k = 0; k < REC_NOTE_SLOT_NUM; ++k)
        if ((gIsRealRecordingNowBit & (1u << k)) != 0 && m_recordingMidiNote[k] != nullptr &&
            m_recordingMidiNote[k]->noteNumber == note)
            return k;
    return -1;
}

static int32_t findFreeRecordingSlot()
{
    for (int32_t k = 0; k < REC_NOTE_SLOT_NUM; ++k)
        if ((gIsRealRecordingNowBit & (1u << k)) == 0)
            return k;
    return -1;
}

// Finds a slot, picks the place, writes the note, then ties the slot to the written record. A
// return after the slot search may record nothing and still have closed the earlier recording of
// the same note.
int32_t StartRealtimeRec(uint8_t note, uint8_t velocity)
{
    if (note > 127)
        return kRecPlacedAsPlayed;
    const int32_t track = gCurTRK < TRACK_NUM ? gCurTRK : 0;

    // The same note struck again ends its running recording first.
    const int32_t running = findRecording(note);
    if (running >= 0)
        closeRecording(running, gateOfElapsed(m_recordingPpsSinceStart[running]));
    // Reusing the slot just closed lets a repeated note record even when the other seven are
    // taken.
    const int32_t recSlot = running >= 0 ? running : findFreeRecordingSlot();
    if (recSlot < 0)
        return kRecPlacedAsPlayed;

    // Where the note goes: the played place, or the quantize grid's nearest
    // point, which may lie in the next step of the running order.
    const TransportPosition& visible = gVsblTransport[track];
    const int32_t step = visible.step.pageIndex * STEP_NUM_PER_PAGE + visible.step.stepIndex;
    const int32_t offset = visible.step.offsetIndex;
    const float posInStep = visible.posInStep;
    int32_t placeStep = step;
    int32_t placeOffset = 0;
    int32_t result = kRecPlacedBefore;
    bool nextStep = false;
    switch (m_quantizeSetting)
    {
    case kQuantizeOff:
        placeOffset = offset;
        result = kRecPlacedAsPlayed;
        break;
    case kQuantizeHalfStep:
        // The step is split at 0.25 and 0.75: position 0.1 goes back to offset 0, 0.4 on to offset
        // 3, 0.6 back to offset 3, and 0.8 to the next step.
        if (offset < 3)
        {
            placeOffset = posInStep < 0.25f ? 0 : 3;
            result = posInStep < 0.25f ? kRecPlacedBefore : kRecPlacedAfter;
        }
        else if (posInStep < 0.75f)
        {
            placeOffset = 3;
        }
        else
        {
            nextStep = true;
        }
        break;
    case kQuantizeStep:
        nextStep = offset >= 3;
        break;
    default: // two steps
        // Step 6 goes back to its own start; step 7 moves on to whatever follows it in the running
        // order.
        nextStep = (step & 1) != 0;
        break;
    }
    if (nextStep)
    {
        // The running order decides, not step + 1, so the note lands on a step the visible
        // transport is heading for.
        placeStep = GetNextTotalDirectionIndex(track, kDirectionVisible);
        placeOffset = 0;
        result = kRecPlacedAfter;
    }
    // The step indexes midiNote below, so a place outside the pattern records nothing.
    if (placeStep < 0 || placeStep >= STEP_NUM)
        return kRecPlacedAsPlayed;

    PatternDataV3_* pattern = GetActivePatternData(track);
    if (pattern == nullptr)
        return kRecPlacedAsPlayed;
    // The length is unknown until the release, so the note starts with the longest gate.
    const MidiNote record{note, velocity, REC_GATE_WHILE_RECORDING};
    const uint8_t slot = AddStepDataNote(&pattern->seqData, placeStep, placeOffset, &record);
    if (slot >= NOTE_SLOT_NUM)
        return kRecPlacedAsPlayed; // the step is full: the note only plays

    // Points at the stored copy, since the local record ends with this call.
    m_recordingMidiNote[recSlot] = &pattern->seqData.midiNote[placeStep][slot];
    m_recordingPpsSinceStart[recSlot] = 0.0f;
    gIsRealRecordingNowBit = static_cast<uint8_t>(gIsRealRecordingNowBit | (1u << recSlot));
    return result;
}

void StopRealtimeRec(uint8_t note)
{
    // A note whose recording has already ended, for example by the time limit, finds no slot and
    // changes nothing.
    const int32_t k = findRecording(note);
    if (k >= 0)
        closeRecording(k, gateOfElapsed(m_recordingPpsSinceStart[k]));
}

void CalcRecordingMidiNoteGateLength()
{
    if (gIsRealRecordingNowBit == 0 || gCurTRK >= TRACK_NUM)
        return;
    const float delta = gVsblTransport[gCurTRK].delta;
    // The negated test also turns away NaN, which would spoil the elapsed time for good.
    if (!(delta > 0.0f))
        return;
    for (int32_t k = 0; k < REC_NOTE_SLOT_NUM; ++k)
    {
        if ((gIsRealRecordingNowBit & (1u << k)) == 0)
            continue;
        m_recordingPpsSinceStart[k] += delta;
        // A note held this long keeps the longest gate and stops recording.
        if (m_recordingPpsSinceStart[k] >= REC_MAX_STEPS)
            closeRecording(k, REC_GATE_WHILE_RECORDING);
    }
}

void ReqStepRec(uint16_t pads, uint8_t note, uint8_t velocity)
{
    if (pads == 0)
    {
        // No pads ends the step input and empties the sets and the list; without input running,
        // the preview is not reset either.
        if (m_isStepRecordingNowBit == 0)
            return;
        gNoteOnStatNNRecBit = NN128Bit_0;
        gNoteOnHistNNRecBit = NN128Bit_0;
        m_stepRecNum = 0;
        m_isStepRecordingNowBit = 0;
        ResetPreview(gCurTRK);
        return;
    }
    if (note > 127)
        return;
    m_isStepRecordingNowBit = 1;
    // Velocity 0 is a release: the note leaves the held set but stays in the struck set, and no
    // reservation is made.
    if (velocity == 0)
    {
        NN128BitClear(gNoteOnStatNNRecBit, note);
        return;
    }
    NN128BitSet(gNoteOnStatNNRecBit, note);
    NN128BitSet(gNoteOnHistNNRecBit, note);
    // A ninth strike still enters both sets but gets no reservation, which keeps the count inside
    // the array.
    if (m_stepRecNum < STEP_REC_RESERVATION_NUM)
        m_stepRecReservation[m_stepRecNum++] = StepRecReservation{pads, note, velocity};
}

static void showQuantize()
{
    if (stpQuantizeDisplay != nullptr)
        stpQuantizeDisplay[0] = m_quantizeSetting;
}

void InitQuantize(uint8_t* displayArea, ControlHandler* handlerSlot)
{
    // Either argument may be null; without a display area the setting still works but is not
    // shown.
    stpQuantizeDisplay = displayArea;
    m_quantizeSetting = kQuantizeStep;
    if (handlerSlot != nullptr)
        *handlerSlot = qt_setting_pushenc_task;
    showQuantize();
}

int32_t qt_setting_pushenc_task(uint8_t, e_pushpot_cmd command, int32_t, uint32_t, int32_t, uint8_t, uint8_t)
{
    switch (command)
    {
    case kPushPotUp:
    case kPushPotUpLarge:
        // The setting stops at its ends instead of wrapping, and a large turn also moves it by
        // one.
        if (m_quantizeSetting < kQuantizeMax)
            ++m_quantizeSetting;
        showQuantize();
        return 0;
    case kPushPotDown:
    case kPushPotDownLarge:
        if (m_quantizeSetting > 0)
            --m_quantizeSetting;
        showQuantize();
        return 0;
    case kPushPotBack:
    case kPushPotBackAlt:
    case kPushPotPush:
    case kPushPotPushAlt:
        // Back and push leave the setting alone and return 1; the other commands return 0.
        return 1;
    default:
        return 0;
    }
}

// Drops running recordings without writing a gate, so their notes keep 511. The quantize setting
// is left to InitQuantize.
void InitSequencerRec()
{
    m_recState = 0;
    gIsRealRecordingNowBit = 0;
    for (int32_t k = 0; k < REC_NOTE_SLOT_NUM; ++k)
    {
        m_recordingMidiNote[k] = nullptr;
        m_recordingPpsSinceStart[k] = 0.0f;
    }
    for (StepRecReservation& reservation : m_stepRecReservation)
        reservation = StepRecReservation{};
    m_stepRecNum = 0;
    m_isStepRecordingNowBit = 0;
    QuarterNote = defaultNoteImage();
    gNoteOnStatNNRecBit = NN128Bit_0;
    gNoteOnHistNNRecBit = NN128Bit_0;
    for (NN128Bit& set : gNoteOnStatNNRtpBit)
        set = NN128Bit_0;
    gReqMidiNoteOffForRealtimePlayingTrackIndex = REC_TRACK_NONE;
}
