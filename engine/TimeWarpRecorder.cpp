/*
 * Keeps a ring of recently sent notes, controller values and slides for each track, plays bars of
 * it back and saves them into a pattern. The UpdateTimeWarpOnSend functions only queue events,
 * stamped with the position last given to PrepareUpdateTimeWarpOnSend; TimeWarpTask later writes
 * them into the bar at m_RecordPosIndex. That bar does not come from the stamp, so the queues have
 * to be drained before UpdateRecordPosition moves on. For playback PreparePreviewTimeWarp chooses
 * the bar, then PreviewTimeWarp plays it track by track. Recording pauses while a preview runs.
 */
#include "engine/TimeWarpRecorder.h"

#include "engine/MidiOutputLayer.h"
#include "engine/NotePipeline.h"
#include "engine/StepTrigger.h"
#include "engine/Transport.h"

#include <cstring>

// A block holds four bars of 16 steps, and a track's blocks start at four times its index. Bar
// position 6 of track 2 is block 9, steps 32 to 47.
SequenceDataV3_* m_TimeWarpSeq[TIME_WARP_BLOCK_NUM];
uint8_t m_RecordPosIndex;
// Bit n is set once recording has moved on from bar position n, and stays set until everything is
// cleared.
uint16_t m_RecordedBit;

uint16_t m_pureTransportBarIndex;
uint8_t m_pureTransportStepIndex;
uint8_t m_pureTransportOffsetIndex;
// Counted in eighths of a step, so 4 is the middle.
uint8_t m_pureTransportPosInStep;

TimeWarpNoteReservation m_TimeWarpUpdateProcReservationsOnNote[TW_NOTE_RING_SIZE];
TimeWarpCcReservation m_TimeWarpUpdateProcReservationsOnCC[TW_CC_RING_SIZE];
TimeWarpCvSlideReservation m_TimeWarpUpdateProcReservationsOnCVSlide[TW_CVSLIDE_RING_SIZE];
uint16_t TW_ON_NOTE_FROM;
uint16_t TW_ON_NOTE_TO;
uint16_t TW_ON_CC_FROM;
uint16_t TW_ON_CC_TO;
uint16_t TW_ON_CVSLIDE_FROM;
uint16_t TW_ON_CVSLIDE_TO;

RecordMetaInfo m_RecordMetaInfo[16][TW_OPEN_NOTES_PER_TRACK];
// A set bit marks the entry of the same number in m_RecordMetaInfo as a note still waiting for its
// note-off; without the bit the entry's contents mean nothing.
uint16_t m_RecordMetaInfoBit[16];

uint8_t gTimeWarpMode;
uint8_t gTimeWarpModeChangeReq;
uint8_t gTimeWarpPreviewState;
uint8_t gTimeWarpPreviewStartReq;
uint8_t gTimeWarpPreviewStartReqPadIndex;
uint8_t gTimeWarpPreviewSwitchReq;
// The length in bars that playback and saving use. Edits go to gTimeWarpDispReadLength first and
// arrive here through ApplyReadLength.
uint8_t gTimeWarpReadLength;
uint8_t gTimeWarpDispReadLength;
uint8_t gTimeWarpReadLengthChangeReq;
// Pads count from the current record position, not from the start of the ring, so the same pad
// names another bar once that position moves.
uint8_t m_ReadStartPadIndex;
// Outlives the preview so that a save can follow it; leaving the mode clears it.
uint8_t m_LastPreviewPadIndex;
uint8_t gTimeWarpAllClearReq;
uint8_t gTimeWarpClearReq;
uint8_t m_SaveReq;
uint8_t m_SaveExeReq;
uint8_t m_SaveTrackIndex;
uint8_t m_SavePadIndex;

static constexpr uint8_t kNoPad = 255;
static constexpr float kMaxGateSteps = 64.0f;
// 64 steps are 512 eighths, stored as one less.
static constexpr int kMaxGateLength = 511;
static constexpr uint8_t kUndoKindTimeWarpSave = 1;

// Read position of the preview in the current call, and the preview's own
// bar counter.
static uint8_t stPreviewReadPos = 0;
static uint16_t stPreviewBar = 0;

// Rings keep one entry free: equal indices mean empty.
template <int Size> static bool _ringFull(uint16_t from, uint16_t to)
{
    // A new entry is dropped when the ring is full. Taking it would make both indices equal, and
    // the full ring would look empty.
    return (to + 1) % Size == from;
}

static bool _previewRuns()
{
    return gTimeWarpPreviewState != 0;
}

// The record block of a track for a bar position; null where the track's
// ring would run past the last block.
static SequenceDataV3_* _recordBlock(int track, int position)
{
    const int index = position / 4 + 4 * track;
    return index < TIME_WARP_BLOCK_NUM ? m_TimeWarpSeq[index] : nullptr;
}

// area must hold TIME_WARP_BLOCK_NUM sequences, be aligned for SequenceDataV3_ and stay alive as
// long as the recorder is used, because only pointers into it are kept.
void InitTimeWarp(ControlHandler* handlerSlot, uint8_t* area)
{
    if (handlerSlot != nullptr)
        *handlerSlot = KuruponTimeWarpTask;
    for (int k = 0; k < TIME_WARP_BLOCK_NUM; ++k)
        m_TimeWarpSeq[k] = reinterpret_cast<SequenceDataV3_*>(area + sizeof(SequenceDataV3_) * k);
    // The pointers must be set by now, as the clearing skips blocks without one. It leaves
    // gTimeWarpMode alone, which is why the mode is set here.
    AllClearTimeWarpSeqInternal();
    gTimeWarpClearReq = 0;
    gTimeWarpMode = 0;
    PrepareUpdateTimeWarpOnSend(0, 0, 0, 0);
}

void AllClearTimeWarpSeqInternal()
{
    gTimeWarpPreviewState = 0;
    for (SequenceDataV3_* block : m_TimeWarpSeq)
        if (block != nullptr)
            InitSequenceDataRelatedPatternData(block);
    m_RecordPosIndex = 0;
    m_RecordedBit = 0;
    std::memset(m_RecordMetaInfo, 0, sizeof(m_RecordMetaInfo));
    std::memset(m_RecordMetaInfoBit, 0, sizeof(m_RecordMetaInfoBit));
    gTimeWarpReadLength = 1;
    gTimeWarpDispReadLength = 1;
    gTimeWarpReadLengthChangeReq = 0;
    gTimeWarpPreviewStartReq = 0;
    gTimeWarpPreviewSwitchReq = 0;
    gTimeWarpAllClearReq = 0;
    gTimeWarpClearReq = 0;
    gTimeWarpPreviewStartReqPadIndex = kNoPad;
    m_ReadStartPadIndex = kNoPad;
    m_LastPreviewPadIndex = kNoPad;
    std::memset(m_TimeWarpUpdateProcReservationsOnNote, 0, sizeof(m_TimeWarpUpdateProcReservationsOnNote));
    std::memset(m_TimeWarpUpdateProcReservationsOnCC, 0, sizeof(m_TimeWarpUpdateProcReservationsOnCC));
    std::memset(m_TimeWarpUpdateProcReservationsOnCVSlide, 0, sizeof(m_TimeWarpUpdateProcReservationsOnCVSlide));
    // Equal indices empty the queues, so nothing sent before the clearing is recorded after it.
    TW_ON_NOTE_FROM = TW_ON_NOTE_TO = 0;
    TW_ON_CC_FROM = TW_ON_CC_TO = 0;
    TW_ON_CVSLIDE_FROM = TW_ON_CVSLIDE_TO = 0;
    m_SaveReq = 0;
    m_SaveExeReq = 0;
    m_SaveTrackIndex = 0;
    m_SavePadIndex = 0;
    gTimeWarpModeChangeReq = 0;
}

// out needs room for eight blocks, which are those of tracks 0 and 1. The block pointers must have
// been set by InitTimeWarp.
void GetRecordedSeq(SequenceDataV3_* out)
{
    for (int k = 0; k < 8; ++k)
        std::memcpy(&out[k], m_TimeWarpSeq[k], sizeof(SequenceDataV3_));
}

// Has to run before the events of a moment are sent, since they take their time from here and not
// from their own arguments.
void PrepareUpdateTimeWarpOnSend(uint16_t bar, uint8_t step, uint8_t offset, uint8_t eighth)
{
    m_pureTransportBarIndex = bar;
    m_pureTransportStepIndex = step;
    m_pureTransportOffsetIndex = offset;
    m_pureTransportPosInStep = eighth;
}

int32_t UpdateRecordPosition()
{
    // The position is frozen in the mode and during a preview, so that pads go on naming the same
    // bars.
    if (gTimeWarpMode != 0 || _previewRuns())
        return 0;
    const uint16_t mark = m_RecordPosIndex < 16 ? static_cast<uint16_t>(1u << m_RecordPosIndex) : 0;
    m_RecordedBit = static_cast<uint16_t>(m_RecordedBit | mark);
    m_RecordPosIndex = static_cast<uint8_t>((m_RecordPosIndex + 1) % TIME_WARP_BAR_POSITIONS);
    return mark;
}

// A velocity of 0 queues a note-off. The caller is not told when an event is dropped.
void UpdateTimeWarpOnSendNote(int32_t track, uint8_t note, uint8_t velocity)
{
    if (_previewRuns() || _ringFull<TW_NOTE_RING_SIZE>(TW_ON_NOTE_FROM, TW_ON_NOTE_TO))
        return;
    TimeWarpNoteReservation& entry = m_TimeWarpUpdateProcReservationsOnNote[TW_ON_NOTE_TO];
    entry.bar = m_pureTransportBarIndex;
    entry.step = m_pureTransportStepIndex;
    entry.offset = m_pureTransportOffsetIndex;
    entry.eighth = m_pureTransportPosInStep;
    entry.note = note;
    entry.velocity = velocity;
    entry.track = static_cast<uint8_t>(track);
    TW_ON_NOTE_TO = static_cast<uint16_t>((TW_ON_NOTE_TO + 1) % TW_NOTE_RING_SIZE);
}

void UpdateTimeWarpOnSendCC(int32_t track, int32_t lane, uint8_t value)
{
    if (_previewRuns() || _ringFull<TW_CC_RING_SIZE>(TW_ON_CC_FROM, TW_ON_CC_TO))
        return;
    // No sixth is kept, only the step, because PreviewTimeWarp sends controller values in the
    // first sixth alone.
    TimeWarpCcReservation& entry = m_TimeWarpUpdateProcReservationsOnCC[TW_ON_CC_TO];
    entry.bar = m_pureTransportBarIndex;
    entry.step = m_pureTransportStepIndex;
    entry.lane = static_cast<uint8_t>(lane);
    entry.value = value;
    entry.track = static_cast<uint8_t>(track);
    TW_ON_CC_TO = static_cast<uint16_t>((TW_ON_CC_TO + 1) % TW_CC_RING_SIZE);
}

void UpdateTimeWarpOnSendCVSlide(int32_t track)
{
    if (_previewRuns() || _ringFull<TW_CVSLIDE_RING_SIZE>(TW_ON_CVSLIDE_FROM, TW_ON_CVSLIDE_TO))
        return;
    TimeWarpCvSlideReservation& entry = m_TimeWarpUpdateProcReservationsOnCVSlide[TW_ON_CVSLIDE_TO];
    entry.bar = m_pureTransportBarIndex;
    entry.step = m_pureTransportStepIndex;
    entry.track = static_cast<uint8_t>(track);
    TW_ON_CVSLIDE_TO = static_cast<uint16_t>((TW_ON_CVSLIDE_TO + 1) % TW_CVSLIDE_RING_SIZE);
}

static void _recordNoteOn(const TimeWarpNoteReservation& entry, int position)
{
    const int track = entry.track & 15;
    SequenceDataV3_* block = _recordBlock(track, position);
    if (block == nullptr)
        return;
    const uint16_t open = m_RecordMetaInfoBit[track];
    int free = 0;
    // Finds the lowest free entry: open bits of binary 1011 give 2. With none left the note is not
    // recorded at all, as its end could not be matched later.
    while (free < TW_OPEN_NOTES_PER_TRACK && ((open >> free) & 1u) != 0)
        ++free;
    if (free == TW_OPEN_NOTES_PER_TRACK)
        return;

    const int stepInBlock = (position % 4) * 16 + (entry.step & 15);
    // The gate length starts at 0, which _recordNoteOff takes to mean that no length has been set
    // yet.
    const MidiNote note = {entry.note, entry.velocity, 0};
    const uint8_t slot = AddStepDataNote(block, stepInBlock, entry.offset, &note);
    // The open entry is filled only after the step has accepted the note; otherwise a later
    // note-off would look for a slot that does not exist.
    if (slot >= NOTE_SLOT_NUM)
        return;
    // The place is remembered because m_RecordPosIndex may have moved to another bar before the
    // note-off comes.
    RecordMetaInfo& info = m_RecordMetaInfo[track][free];
    info.blockIndex = static_cast<uint8_t>(position / 4);
    info.note = entry.note;
    info.stepInBlock = static_cast<uint8_t>(stepInBlock);
    info.slot = slot;
    info.bar = entry.bar;
    info.eighth = entry.eighth;
    info.unused = 0;
    m_RecordMetaInfoBit[track] = static_cast<uint16_t>(open | (1u << free));
}

static void _recordNoteOff(const TimeWarpNoteReservation& entry)
{
    const int track = entry.track & 15;
    const uint16_t open = m_RecordMetaInfoBit[track];
    for (int k = 0; k < TW_OPEN_NOTES_PER_TRACK; ++k)
    {
        RecordMetaInfo& info = m_RecordMetaInfo[track][k];
        // The first open entry with this note number is closed and the search ends. A second open
        // note of the same number waits for the next note-off, and a note-off without a match is
        // ignored.
        if (((open >> k) & 1u) == 0 || info.note != entry.note)
            continue;
        const int blockIndex = info.blockIndex + 4 * track;
        if (blockIndex < TIME_WARP_BLOCK_NUM)
        {
            SequenceDataV3_* block = m_TimeWarpSeq[blockIndex];
            // A length already set is left as it is, but the entry is freed all the same.
            if (block->midiNote[info.stepInBlock & 63][info.slot & 7].gateLength == 0)
            {
                TransportPosition from = cInitTransportPositionV1;
                from.posInStep = static_cast<float>(info.eighth) / 8.0f;
                from.master.stepIndex = static_cast<uint8_t>(info.stepInBlock % 16);
                from.master.barIndex = info.bar;
                TransportPosition to = cInitTransportPositionV1;
                to.posInStep = static_cast<float>(entry.eighth) / 8.0f;
                to.master.stepIndex = entry.step;
                to.master.barIndex = entry.bar;
                // A note from step 4 to step 6 of one bar, both at eighth 2, lasts 2 steps. It is
                // stored as 2 * 8 - 1 = 15, and playback gets (15 + 1) / 8 = 2 back.
                float d = DiffTransportPosition(&from, &to);
                if (d > kMaxGateSteps)
                    d = kMaxGateSteps;
                // A note-off in the note-on's eighth gives -1, which is no gate.
                const uint16_t gate = static_cast<uint16_t>(static_cast<int32_t>(d * 8.0f - 1.0f));
                // In 16 bits -1 is 65535 and fails this test. The length then stays 0, which
                // playback treats as an eighth of a step.
                if (gate <= kMaxGateLength)
                    SetStepDataMidiGateLength(block, info.stepInBlock, info.slot, gate);
            }
        }
        m_RecordMetaInfoBit[track] = static_cast<uint16_t>(open & ~(1u << k));
        return;
    }
}

// Clears the steps of the current bar position in every track's ring.
static void _clearCurrentBar()
{
    for (int track = 0; track < 16; ++track)
    {
        SequenceDataV3_* block = _recordBlock(track, m_RecordPosIndex);
        if (block == nullptr)
            continue;
        const int first = (m_RecordPosIndex % 4) * 16;
        for (int s = first; s < first + 16; ++s)
        {
            DelStepDataTrigger(block, s);
            for (int lane = 0; lane < MIDI_CC_LANE_NUM; ++lane)
                DelStepDataMidiCcValue(block, s, lane);
        }
    }
}

// Copies up to four recorded bars, from the last previewed one on, into a
// pattern of the selected track (the device's save of the ring).
static void _saveRecordedBars()
{
    // Without a previewed bar there is nothing to copy, so a save still pending when the mode is
    // left does nothing.
    if (m_LastPreviewPadIndex >= TIME_WARP_BAR_POSITIONS || m_SavePadIndex >= PATTERN_NUM_PER_TRACK)
        return;
    PatternDataV3_* target = *gCurrentTrkPtnData[m_SavePadIndex];
    const int bars = INT_LIMIT(1, 4, gTimeWarpReadLength);
    for (int k = 0; k < bars; ++k)
    {
        // With 16 bar positions, pad 14 and record position 5 start at bar 3. The next bar is 4,
        // the first of the following block, so the block is looked up again for each bar.
        const int position = (m_LastPreviewPadIndex + k + m_RecordPosIndex) % TIME_WARP_BAR_POSITIONS;
        const SequenceDataV3_* block = _recordBlock(m_SaveTrackIndex & 15, position);
        if (block == nullptr)
            continue;
        SequenceDataV3_& seq = target->seqData;
        for (int s = 0; s < 16; ++s)
        {
            const int from = (position % 4) * 16 + s;
            const int to = k * 16 + s;
            seq.stepData[to] = block->stepData[from];
            std::memcpy(seq.offsetMidiNoteBit[to], block->offsetMidiNoteBit[from], STEP_OFFSET_NUM);
            std::memcpy(seq.midiNote[to], block->midiNote[from], sizeof(seq.midiNote[to]));
            std::memcpy(seq.midiCcValue[to], block->midiCcValue[from], MIDI_CC_LANE_NUM);
        }
        // Makes all 16 steps of the copied page active. Pages after the last copied one keep their
        // data but lie outside pageCount.
        seq.activeStepBit[k] = 0xFFFF;
    }
    target->seqData.pageCount = static_cast<uint8_t>(bars);
}

void TimeWarpTask()
{
    if (gTimeWarpAllClearReq != 0)
    {
        // Goes first and also withdraws the other pending requests, among them the clear request
        // below and a save.
        AllClearTimeWarpSeqInternal();
        gTimeWarpAllClearReq = 0;
    }
    if (gTimeWarpClearReq != 0)
    {
        // Must come before the queues are drained, or the bar would lose the notes just written to
        // it. While the ring is frozen the request is dropped, not kept for later.
        if (gTimeWarpMode == 0 && !_previewRuns())
            _clearCurrentBar();
        gTimeWarpClearReq = 0;
    }

    // Events queued before a preview started wait here until it ends.
    while (TW_ON_NOTE_FROM != TW_ON_NOTE_TO && !_previewRuns())
    {
        const TimeWarpNoteReservation entry = m_TimeWarpUpdateProcReservationsOnNote[TW_ON_NOTE_FROM];
        TW_ON_NOTE_FROM = static_cast<uint16_t>((TW_ON_NOTE_FROM + 1) % TW_NOTE_RING_SIZE);
        if (entry.velocity > 0)
            _recordNoteOn(entry, m_RecordPosIndex);
        else
            _recordNoteOff(entry);
    }

    while (TW_ON_CC_FROM != TW_ON_CC_TO && !_previewRuns())
    {
        const TimeWarpCcReservation entry = m_TimeWarpUpdateProcReservationsOnCC[TW_ON_CC_FROM];
        TW_ON_CC_FROM = static_cast<uint16_t>((TW_ON_CC_FROM + 1) % TW_CC_RING_SIZE);
        SequenceDataV3_* block = _recordBlock(entry.track & 15, m_RecordPosIndex);
        // The entry has already left the queue, so one without a place is skipped and cannot block
        // those behind it.
        if (block == nullptr || entry.lane >= MIDI_CC_LANE_NUM)
            continue;
        const int step = (m_RecordPosIndex % 4) * 16 + (entry.step & 15);
        // Without this bit playback would pass over the stored value.
        block->stepData[step].midiCcBit |= (1u << entry.lane);
        SetStepDataMidiCcValue(block, step, entry.lane, entry.value);
    }

    while (TW_ON_CVSLIDE_FROM != TW_ON_CVSLIDE_TO && !_previewRuns())
    {
        const TimeWarpCvSlideReservation entry = m_TimeWarpUpdateProcReservationsOnCVSlide[TW_ON_CVSLIDE_FROM];
        TW_ON_CVSLIDE_FROM = static_cast<uint16_t>((TW_ON_CVSLIDE_FROM + 1) % TW_CVSLIDE_RING_SIZE);
        SequenceDataV3_* block = _recordBlock(entry.track & 15, m_RecordPosIndex);
        if (block != nullptr)
            SetStepDataSlide(block, (m_RecordPosIndex % 4) * 16 + (entry.step & 15), 1);
    }

    if (gTimeWarpPreviewSwitchReq != 0)
    {
        bool anyOpen = false;
        for (uint16_t open : m_RecordMetaInfoBit)
            anyOpen = anyOpen || open != 0;
        // The request stays up as long as a track has an unfinished note, since note-offs are no
        // longer taken once a preview runs.
        if (!anyOpen)
            gTimeWarpPreviewSwitchReq = 0;
    }

    if (m_SaveReq != 0)
    {
        // The target pattern is stored for undo before it is overwritten. The copy waits, over
        // several calls if need be, until isUndoComp reports completion.
        UndoStorePtn_Paste(m_SaveTrackIndex, m_SavePadIndex, kUndoKindTimeWarpSave);
        m_SaveReq = 0;
        m_SaveExeReq = 1;
    }
    if (m_SaveExeReq != 0 && isUndoComp() != 0)
    {
        _saveRecordedBars();
        m_SaveExeReq = 0;
    }
}

void SetTimeWarpMode(uint8_t mode)
{
    gTimeWarpMode = mode;
    if (mode == 0)
        m_LastPreviewPadIndex = kNoPad;
}

void StartPreviewTimeWarp(uint8_t pad)
{
    if (gTimeWarpMode == 0 || pad >= TIME_WARP_BAR_POSITIONS)
        return;
    const int position = (pad + m_RecordPosIndex) % TIME_WARP_BAR_POSITIONS;
    // A bar position that recording has not yet completed since the last clearing cannot be
    // started.
    if (position >= 16 || ((m_RecordedBit >> position) & 1u) == 0)
        return;
    // Ends what the trigger set still holds, because PreviewTimeWarp plays into the same set and
    // counts its gates.
    MakeMidiAllNoteOffDatasForAllTrackTrg();
    gTimeWarpTransport = cInitTransportPositionV1;
    stPreviewBar = 0;
    m_ReadStartPadIndex = pad;
    m_LastPreviewPadIndex = pad;
    // The transport starts inside a sixth without having crossed into it. Setting all bits lets
    // each track play the notes at the very beginning.
    gTimeWarpOffsetCrossingOverBit = 0xFFFF;
    SetTimeWarpPreviewState(1);
}

void SetTimeWarpPreviewState(uint8_t state)
{
    gTimeWarpPreviewState = state;
    if (state == 0)
        m_ReadStartPadIndex = kNoPad;
}

void ApplyReadLength()
{
    gTimeWarpReadLength = static_cast<uint8_t>(INT_LIMIT(1, 4, gTimeWarpDispReadLength));
    gTimeWarpReadLengthChangeReq = 0;
}

int32_t PreparePreviewTimeWarp()
{
    if (!_previewRuns() || m_ReadStartPadIndex >= TIME_WARP_BAR_POSITIONS)
        return 0;
    stPreviewBar = gTimeWarpTransport.master.barIndex;
    const int length = INT_LIMIT(1, 4, gTimeWarpReadLength);
    // The chosen bars loop: with pad 3 and a length of 2, preview bar 5 reads pad 3 + 1 = 4, to
    // which the record position is added.
    stPreviewReadPos = static_cast<uint8_t>(((m_ReadStartPadIndex + stPreviewBar % length) + m_RecordPosIndex) %
                                            TIME_WARP_BAR_POSITIONS);
    return 1;
}

void PreviewTimeWarp(int32_t track)
{
    const uint16_t bit = _bit(track);
    const SequenceDataV3_* block = _recordBlock(track, stPreviewReadPos);
    if (block != nullptr && (gTimeWarpOffsetCrossingOverBit & bit) != 0)
    {
        const int step = (stPreviewReadPos % 4) * 16 + (gTimeWarpTransport.master.stepIndex & 15);
        const int o = INT_LIMIT(0, 5, gTimeWarpTransport.master.offsetIndex);
        const StepData& word = block->stepData[step];
        // Once per step is enough; without this test the values would be sent again in later
        // sixths.
        if (o == 0)
            for (int lane = 0; lane < MIDI_CC_LANE_NUM; ++lane)
                if (((word.midiCcBit >> lane) & 1u) != 0)
                    SendMidiCcMessage(track, lane, block->midiCcValue[step][lane]);
        const uint8_t mask = word.midiNoteBit != 0 ? block->offsetMidiNoteBit[step][o] : 0;
        gNoteOnTriggerCountInOffset[track] = 0;
        for (int slot = 0; slot < NOTE_SLOT_NUM; ++slot)
        {
            if (((mask >> slot) & 1u) == 0)
                continue;
            const MidiNote& note = block->midiNote[step][slot];
            const float gate =
                static_cast<float>(note.gateLength + 1) * 0.125f - (gTimeWarpTransport.posInStep - cOffsetAsPps[o]);
            // The recorded note is played without a probability roll, and the 0 for realtime keeps
            // it away from StartRealtimeRec.
            MakeMidiNoteOnDatasForTrg(track, note.noteNumber, note.velocity, 0, gate);
        }
        if (word.slide != 0)
            StartCvSlide(track, step);
    }
    // A track clears its own bit on its turn, so a crossing stays pending for tracks not yet
    // served and is not played twice by one that was.
    gTimeWarpOffsetCrossingOverBit = static_cast<uint16_t>(gTimeWarpOffsetCrossingOverBit & ~bit);

    // The track is handled every fourth call: its gates run four calls' worth.
    const float d = gTimeWarpTransport.delta * 4.0f;
    // Taken after the note-ons, so a note started in this call already loses its share. Unlike in
    // GateEndProc, a gate that runs out ends the note without a look for a tie.
    const NN128Bit held = gNoteOnStatNNTrgBit_now[track];
    for (int w = 0; w < 4; ++w)
    {
        uint32_t bits = held.word[w];
        while (bits != 0)
        {
            const int n = w * 32 + __builtin_ctz(bits);
            bits &= bits - 1;
            float& gate = gNoteOnStatGateEndPps[track][n];
            gate -= d;
            if (gate < 0.0f)
                MakeMidiNoteOffDatasForTrg(track, static_cast<uint8_t>(n));
        }
    }
}

int32_t KuruponTimeWarpTask(uint8_t, e_pushpot_cmd command, int32_t value, uint32_t, int32_t, uint8_t, uint8_t)
{
    int32_t delta = 0;
    if (command == kPushPotUp || command == kPushPotUpLarge)
        delta = value;
    else if (command == kPushPotDown || command == kPushPotDownLarge)
        delta = -value;
    if (delta != 0)
    {
        // Clamped before the narrowing to a byte, so turning down from 1 stays at 1 instead of
        // wrapping.
        gTimeWarpDispReadLength = static_cast<uint8_t>(INT_LIMIT(1, 4, gTimeWarpDispReadLength + delta));
        gTimeWarpReadLengthChangeReq = 1;
    }
    return command == kPushPotBack || command == kPushPotClose ? 1 : 0;
}
