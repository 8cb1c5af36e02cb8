/*
 * Edits the steps of a sequence block in place and restores blocks and whole slots to their blank
 * state. A step's notes are described in three places that the note operations keep in line: the
 * note records, the six offset masks telling where in the step each slot starts, and midiNoteBit
 * in the step word telling which slots are in use. The step's active bit likewise has a copy in
 * the page masks. Range checks come first, so a rejected call changes nothing, but the block
 * pointer itself is not checked.
 */
#include "engine/PatternData.h"

#include "engine/EngineDefs.h"
#include "engine/EngineShared.h"

#include <cstring>

PatternDataV3_* m_emptyPatternData = nullptr;
StepData gDefaultStepData = StepDataFromWord(1);
uint8_t gStepMidiNoteBit0[STEP_OFFSET_NUM] = {0, 0, 0, 0, 0, 0};
uint8_t gStepMidiNoteBit1[STEP_OFFSET_NUM] = {1, 0, 0, 0, 0, 0};
MidiNote gLastNote = DEFAULT_MIDI_NOTE;
uint8_t gCurrentSeqPageIndex = 0;

namespace
{
// Blank automation: transpose centre 8, no speed control, no roll, groove
// bend centred (64) at every sixth of the step.
constexpr uint8_t kBlankAutomation[AUTOMATION_BYTE_NUM] = {8, 0, 0, 64, 64, 64, 64, 64, 64};

// Speed factors of the speed indices 0..4.
constexpr float kSeqSpeedFactor[5] = {0.25f, 0.5f, 1.0f, 1.5f, 2.0f};

bool isValidStep(int32_t step)
{
    return step >= 0 && step < STEP_NUM;
}

// Step 37 sets bit 5 of page 2. Callers set the step word's active bit as well, since
// IsAllStepDataNonActive reads only these masks.
void setPageMaskBit(SequenceDataV3_* block, int32_t step)
{
    block->activeStepBit[step / STEP_NUM_PER_PAGE] =
        static_cast<uint16_t>(block->activeStepBit[step / STEP_NUM_PER_PAGE] | (1u << (step % STEP_NUM_PER_PAGE)));
}

// Masks {1, 0, 4, 0, 0, 0} give 5: slots 0 and 2 are in use.
uint8_t orOfOffsetMasks(const SequenceDataV3_* block, int32_t step)
{
    uint8_t all = 0;
    for (int o = 0; o < STEP_OFFSET_NUM; ++o)
        all = static_cast<uint8_t>(all | block->offsetMidiNoteBit[step][o]);
    return all;
}

} // namespace

uint32_t StepDataToWord(const StepData& step)
{
    // Copying the bytes avoids reading the record through a pointer of another type, which the
    // aliasing rules forbid.
    uint32_t word;
    std::memcpy(&word, &step, sizeof word);
    return word;
}

StepData StepDataFromWord(uint32_t word)
{
    StepData step;
    std::memcpy(&step, &word, sizeof step);
    return step;
}

// The whole signature word serves as the version, not the number 3.
int32_t GetLatestPatternDataVersion()
{
    return static_cast<int32_t>(PATTERN_DATA_SIGNATURE_V3);
}

void DeletePatternData(PatternDataV3_* slot)
{
    // Without a blank pattern there is nothing to copy, and the blank slot itself must not be both
    // source and target of memcpy.
    if (slot == nullptr || m_emptyPatternData == nullptr || slot == m_emptyPatternData)
        return;
    std::memcpy(slot, m_emptyPatternData, PATTERN_SLOT_SIZE);
}

// The same for every track: 3636, with the reverse table 64 bytes further on.
int32_t GetPatternRunDireOffset(int32_t /*track*/)
{
    return static_cast<int32_t>(offsetof(PatternDataV3_, nextTotalStepIndexFwd));
}

void InitSequenceDataRelatedPatternData(SequenceDataV3_* block)
{
    block->pageCount = 1;
    block->seqSpeed = 2;

    // The shared masks are reset before the loop because it copies gStepMidiNoteBit1 into every
    // step.
    std::memset(gStepMidiNoteBit0, 0, sizeof gStepMidiNoteBit0);
    std::memset(gStepMidiNoteBit1, 0, sizeof gStepMidiNoteBit1);
    gStepMidiNoteBit1[0] = 1;

    // Marks all 16 steps of every page, also those beyond pageCount, to match the active bit set
    // in each step word below.
    for (int p = 0; p < SEQ_PAGE_NUM; ++p)
        block->activeStepBit[p] = 0xFFFF;

    for (int s = 0; s < STEP_NUM; ++s)
    {
        // Keeps bits 23..31, sets active and clears the rest. midiNoteBit becomes 0 although the
        // offset mask copied next names slot 0, so it is midiNoteBit that tells whether a step has
        // notes.
        const uint32_t word = (StepDataToWord(block->stepData[s]) & STEP_WORD_KEPT_BITS) | 1u;
        block->stepData[s] = StepDataFromWord(word);
        std::memcpy(block->offsetMidiNoteBit[s], gStepMidiNoteBit1, STEP_OFFSET_NUM);
        for (int k = 0; k < NOTE_SLOT_NUM; ++k)
            block->midiNote[s][k] = DEFAULT_MIDI_NOTE;
        std::memset(block->midiCcValue[s], 0, MIDI_CC_LANE_NUM);
        std::memcpy(block->automation[s], kBlankAutomation, AUTOMATION_BYTE_NUM);
    }
}

// Falls back to normal speed for a bad track, a missing pattern or an index outside 0..4. A stored
// 200 reads as -56 after the signed cast and is caught by the lower bound.
float GetSeqSpeedAsFloat(int32_t track)
{
    if (track < 0 || track >= TRACK_NUM || gActivePtnData[track] == nullptr || *gActivePtnData[track] == nullptr)
        return 1.0f;
    const int8_t index = static_cast<int8_t>(GetActivePatternData(track)->seqData.seqSpeed);
    if (index >= 0 && index <= 4)
        return kSeqSpeedFactor[index];
    return 1.0f;
}

void InitSequencerSpeed() {}

void SetDispSeqPage(int32_t page)
{
    if (page >= 0 && page < SEQ_PAGE_NUM)
        gCurrentSeqPageIndex = static_cast<uint8_t>(page);
}

// Replaces the step word alone. The page mask and offset masks stay as they were, so a caller that
// changes active or midiNoteBit has to bring them into line.
void SetStepData(SequenceDataV3_* block, int32_t step, const StepData* stepData)
{
    if (!isValidStep(step) || stepData == nullptr)
        return;
    block->stepData[step] = *stepData;
}

// Only pages within pageCount are read, so active steps on later pages do not count, and a page
// count of 0 yields 1.
int32_t IsAllStepDataNonActive(const SequenceDataV3_* block)
{
    // A page count above 4 (a foreign block) still reads only the 4 masks.
    const int pages = INT_LIMIT(0, SEQ_PAGE_NUM, block->pageCount);
    for (int p = 0; p < pages; ++p)
        if (block->activeStepBit[p] != 0)
            return 0;
    return 1;
}

// Any value of on other than 1 clears the slide; an inactive step is left alone.
void SetStepDataSlide(SequenceDataV3_* block, int32_t step, int32_t on)
{
    if (!isValidStep(step) || block->stepData[step].active == 0)
        return;
    block->stepData[step].slide = on == 1 ? 1u : 0u;
}

// Returns the slot used, 0..7, or 255 if nothing was stored.
uint8_t AddStepDataNote(SequenceDataV3_* block, int32_t step, int32_t offset, const MidiNote* note)
{
    if (!isValidStep(step) || offset < 0 || offset >= STEP_OFFSET_NUM || note == nullptr)
        return 255;

    const uint32_t used = block->stepData[step].midiNoteBit;
    if (used == 0)
    {
        // The blank mark for slot 0 at offset 0 has to go first. Otherwise a first note at offset
        // 2 would have slot 0 starting at both sixths.
        std::memset(block->offsetMidiNoteBit[step], 0, STEP_OFFSET_NUM);
        block->offsetMidiNoteBit[step][offset] = 1;
        block->stepData[step].midiNoteBit = 1;
        block->midiNote[step][0] = *note;
        return 0;
    }
    if (used == 0xFF)
        return 255;

    // A note of the same number at the same offset is overwritten in its slot. At another offset
    // it counts as a different note and takes the lowest free slot: with slots 0 and 2 in use,
    // slot 1.
    int slot = -1;
    const uint8_t offsetMask = block->offsetMidiNoteBit[step][offset];
    for (int k = 0; k < NOTE_SLOT_NUM; ++k)
    {
        if ((offsetMask & (1u << k)) != 0 && block->midiNote[step][k].noteNumber == note->noteNumber)
        {
            slot = k;
            break;
        }
    }
    if (slot < 0)
    {
        for (int k = 0; k < NOTE_SLOT_NUM; ++k)
        {
            if ((used & (1u << k)) == 0)
            {
                slot = k;
                break;
            }
        }
    }
    if (slot < 0)
        return 255;

    SetProgramWithOffsetMidiNoteBit(block, step, offset, slot, 1);
    block->midiNote[step][slot] = *note;
    return static_cast<uint8_t>(slot);
}

// Stops at the first offset holding the slot, relying on a slot starting at one sixth only, as
// AddStepDataNote assigns it. The note record stays behind, and the step remains active even after
// its last note.
void DelStepDataNote(SequenceDataV3_* block, int32_t step, int32_t slot)
{
    if (!isValidStep(step) || slot < 0 || slot >= NOTE_SLOT_NUM)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << slot);
    for (int o = 0; o < STEP_OFFSET_NUM; ++o)
    {
        if ((block->offsetMidiNoteBit[step][o] & bit) != 0)
        {
            block->offsetMidiNoteBit[step][o] = static_cast<uint8_t>(block->offsetMidiNoteBit[step][o] & ~bit);
            block->stepData[step].midiNoteBit = block->stepData[step].midiNoteBit & ~static_cast<uint32_t>(bit);
            return;
        }
    }
}

// Strips the step of its notes and playback settings but leaves it on, with its controller lanes,
// their values and its automation. The lane bits must be read before the default word overwrites
// them.
void DelStepDataTrigger(SequenceDataV3_* block, int32_t step)
{
    if (!isValidStep(step))
        return;
    const uint32_t ccBits = block->stepData[step].midiCcBit;
    block->stepData[step] = gDefaultStepData;
    block->stepData[step].midiCcBit = ccBits;
    setPageMaskBit(block, step);
    std::memcpy(block->offsetMidiNoteBit[step], gStepMidiNoteBit1, STEP_OFFSET_NUM);
    for (int k = 0; k < NOTE_SLOT_NUM; ++k)
        block->midiNote[step][k] = DEFAULT_MIDI_NOTE;
}

// A gate of 15 lasts (15 + 1) / 8 = 2 steps. Whether the slot is in use is not checked.
void SetStepDataMidiGateLength(SequenceDataV3_* block, int32_t step, int32_t slot, int32_t gate)
{
    if (!isValidStep(step) || slot < 0 || slot >= NOTE_SLOT_NUM || gate < 0 || gate >= 512)
        return;
    block->midiNote[step][slot].gateLength = static_cast<uint16_t>(gate);
}

// Stores the value without touching midiCcBit, so marking the lane as present is up to the caller.
void SetStepDataMidiCcValue(SequenceDataV3_* block, int32_t step, int32_t lane, int32_t value)
{
    if (!isValidStep(step) || lane < 0 || lane >= MIDI_CC_LANE_NUM || value < 0 || value >= 128)
        return;
    block->midiCcValue[step][lane] = static_cast<uint8_t>(value);
}

// Returns the stored value even if the lane is not marked present; 0 may also mean an argument out
// of range.
int32_t GetStepDataMidiCcValue(const SequenceDataV3_* block, int32_t step, int32_t lane)
{
    if (!isValidStep(step) || lane < 0 || lane >= MIDI_CC_LANE_NUM)
        return 0;
    return block->midiCcValue[step][lane];
}

// Removing a controller also switches the step on, in both the step word and the page mask.
void DelStepDataMidiCcValue(SequenceDataV3_* block, int32_t step, int32_t lane)
{
    if (!isValidStep(step) || lane < 0 || lane >= MIDI_CC_LANE_NUM)
        return;
    block->stepData[step].midiCcBit = block->stepData[step].midiCcBit & ~(1u << lane);
    block->stepData[step].active = 1;
    setPageMaskBit(block, step);
    block->midiCcValue[step][lane] = 0;
}

void SetProgramWithOffsetMidiNoteBit(SequenceDataV3_* block, int32_t step, int32_t offset, int32_t slot, int32_t set)
{
    if (!isValidStep(step) || offset < 0 || offset >= STEP_OFFSET_NUM || slot < 0 || slot >= NOTE_SLOT_NUM)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << slot);
    if (set != 0)
    {
        block->offsetMidiNoteBit[step][offset] = static_cast<uint8_t>(block->offsetMidiNoteBit[step][offset] | bit);
        block->stepData[step].midiNoteBit = orOfOffsetMasks(block, step);
    }
    else
    {
        block->offsetMidiNoteBit[step][offset] = static_cast<uint8_t>(block->offsetMidiNoteBit[step][offset] & ~bit);
        // Drops the slot without looking at the other offsets, unlike the branch above, which
        // rebuilds midiNoteBit from all six masks.
        block->stepData[step].midiNoteBit = block->stepData[step].midiNoteBit & ~static_cast<uint32_t>(bit);
    }
}

void SetProgramWithStepMidiNoteBit(SequenceDataV3_* block, int32_t step, const uint8_t masks[STEP_OFFSET_NUM],
                                   int32_t set)
{
    if (!isValidStep(step) || masks == nullptr)
        return;
    std::memcpy(block->offsetMidiNoteBit[step], masks, STEP_OFFSET_NUM);
    // With set at 0 the masks are stored but no slot counts as used, the same state a blank step
    // has.
    block->stepData[step].midiNoteBit = set != 0 ? orOfOffsetMasks(block, step) : 0u;
}
