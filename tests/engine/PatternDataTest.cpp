// Step words, blank sequence data and the step operations.

#include "engine/EngineDefs.h"
#include "engine/EngineShared.h"
#include "engine/InterruptProc.h"
#include "engine/PatternData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Gives each test a block that was filled with 0x5A before it was initialised, so bytes the
// initialiser skips can be told from bytes it sets to 0.
class BlankBlock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::memset(&block, 0x5A, sizeof block);
        InitSequenceDataRelatedPatternData(&block);
    }

    uint32_t word(int step) const { return StepDataToWord(block.stepData[step]); }

    SequenceDataV3_ block;
};

// Velocity 90 and gate 15 differ from the blank's 100 and 7, so a written record can be told from
// an untouched one.
MidiNote note(uint8_t number)
{
    return MidiNote{number, 90, 15};
}
} // namespace

TEST(EngineHelpers, ClampAndCountBits)
{
    struct Case
    {
        int32_t min, max, value, expected;
    };
    const Case cases[] = {{0, 15, -3, 0}, {0, 15, 7, 7}, {0, 15, 99, 15}, {-1, 127, -5, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(INT_LIMIT(c.min, c.max, c.value), c.expected) << c.value;

    EXPECT_EQ(COUNT_NUM_OF_BITS_32(0), 0);
    // Bits 31 and 0 are set, so a count that missed either end of the word would fail.
    EXPECT_EQ(COUNT_NUM_OF_BITS_32(0x80000001u), 2);
    EXPECT_EQ(COUNT_NUM_OF_BITS_32(0xFFFFFFFFu), 32);
}

// Each word sets bits of one field only, which fixes both its place and its order among the
// others. Saved patterns depend on this layout: 6 << 6, for instance, must read back as harmonizer
// index 6.
TEST(StepDataWord, FieldsSitAtTheirBits)
{
    EXPECT_EQ(StepDataFromWord(1u << 0).active, 1u);
    EXPECT_EQ(StepDataFromWord(1u << 1).tie, 1u);
    EXPECT_EQ(StepDataFromWord(3u << 2).stepCount, 3u);
    EXPECT_EQ(StepDataFromWord(3u << 4).divide, 3u);
    EXPECT_EQ(StepDataFromWord(6u << 6).harmonizerIndex, 6u);
    EXPECT_EQ(StepDataFromWord(1u << 9).slide, 1u);
    EXPECT_EQ(StepDataFromWord(0xA5u << 10).midiNoteBit, 0xA5u);
    EXPECT_EQ(StepDataFromWord(0x15u << 18).midiCcBit, 0x15u);
    EXPECT_EQ(StepDataFromWord(0x1FFu << 23).unused, 0x1FFu);
    // Sets bits 23..31 and nothing else; they must not spill into the active flag.
    EXPECT_EQ(StepDataFromWord(0xFF800000u).active, 0u);
}

TEST_F(BlankBlock, HoldsOnePageAtNormalSpeedWithTheDefaultNoteInEverySlot)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block);
    // The first byte is the page count, and the second is the speed index, where 2 means 1.0.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 0x5A) << "bytes 2 and 3 are left as they were";
    EXPECT_EQ(bytes[3], 0x5A);
    for (int s = 0; s < STEP_NUM; ++s)
    {
        // Bits 23..31 are not the engine's and stay as they were.
        EXPECT_EQ(word(s), (0x5A5A5A5Au & 0xFF800000u) | 1u) << s;
        // Slot 0 is already assigned to offset 0 although the step word marks no slot as used.
        // AddStepDataNote therefore still finds slot 0 free.
        const uint8_t masks[6] = {1, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(block.offsetMidiNoteBit[s], masks, 6), 0);
        for (int k = 0; k < NOTE_SLOT_NUM; ++k)
        {
            EXPECT_EQ(block.midiNote[s][k].noteNumber, 60);
            EXPECT_EQ(block.midiNote[s][k].velocity, 100);
            EXPECT_EQ(block.midiNote[s][k].gateLength, 7);
        }
        for (int lane = 0; lane < 5; ++lane)
            EXPECT_EQ(block.midiCcValue[s][lane], 0);
        const uint8_t automation[9] = {8, 0, 0, 64, 64, 64, 64, 64, 64};
        EXPECT_EQ(std::memcmp(block.automation[s], automation, 9), 0);
    }
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(block.activeStepBit[p], 0xFFFF);
}

TEST_F(BlankBlock, AddStepDataNoteKeepsOneSlotPerNoteAndOffsetAndRefusesANinthNote)
{
    const MidiNote first = note(64);
    // Slot 0 is free by the step word, so it is taken. Its bit also leaves the mask of offset 0,
    // where the blank had put it, and moves to offset 2.
    EXPECT_EQ(AddStepDataNote(&block, 10, 2, &first), 0);
    const uint8_t masks[6] = {0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(block.offsetMidiNoteBit[10], masks, 6), 0);
    EXPECT_EQ(block.stepData[10].midiNoteBit, 1u);
    EXPECT_EQ(block.midiNote[10][0].gateLength, 15);

    MidiNote again = note(64);
    again.velocity = 33;
    EXPECT_EQ(AddStepDataNote(&block, 10, 2, &again), 0) << "same note, same offset: same slot";
    EXPECT_EQ(block.midiNote[10][0].velocity, 33) << "the second call overwrites the record";

    const MidiNote other = note(65);
    EXPECT_EQ(AddStepDataNote(&block, 10, 2, &other), 1);
    for (uint8_t n = 66; n < 72; ++n)
    {
        const MidiNote more = note(n);
        // 64 and 65 hold slots 0 and 1, so 66 to 71 get slots 2 to 7, which is n - 64.
        EXPECT_EQ(AddStepDataNote(&block, 10, 2, &more), n - 64);
    }
    EXPECT_EQ(block.stepData[10].midiNoteBit, 0xFFu);
    const MidiNote ninth = note(80);
    // 255 is the refusal value; slot numbers run from 0 to 7 only.
    EXPECT_EQ(AddStepDataNote(&block, 10, 2, &ninth), 255);
}

TEST_F(BlankBlock, AddStepDataNoteGivesTheSameNoteAtAnotherOffsetASecondSlot)
{
    const MidiNote n = note(64);
    EXPECT_EQ(AddStepDataNote(&block, 3, 0, &n), 0);
    // The offset is part of what identifies a note, so 64 at offset 4 does not reuse the slot of
    // 64 at offset 0. It gets slot 1, whose mask bit is 2.
    EXPECT_EQ(AddStepDataNote(&block, 3, 4, &n), 1);
    EXPECT_EQ(block.offsetMidiNoteBit[3][0], 1);
    EXPECT_EQ(block.offsetMidiNoteBit[3][4], 2);
    EXPECT_EQ(block.stepData[3].midiNoteBit, 3u);

    EXPECT_EQ(AddStepDataNote(&block, 3, 6, &n), 255) << "offset above 5";
    EXPECT_EQ(AddStepDataNote(&block, 64, 0, &n), 255) << "step above 63";
}

TEST_F(BlankBlock, DelStepDataNoteClearsTheSlotFromItsOffsetAndTheStepWord)
{
    const MidiNote a = note(60);
    const MidiNote b = note(62);
    AddStepDataNote(&block, 5, 1, &a);
    AddStepDataNote(&block, 5, 3, &b);
    // The last argument is a slot, not an offset. Slot 1 holds note 62 at offset 3, so offset 3
    // loses its bit while offset 1 keeps slot 0.
    DelStepDataNote(&block, 5, 1);
    EXPECT_EQ(block.offsetMidiNoteBit[5][3], 0);
    EXPECT_EQ(block.offsetMidiNoteBit[5][1], 1);
    EXPECT_EQ(block.stepData[5].midiNoteBit, 1u);
    EXPECT_EQ(block.midiNote[5][1].noteNumber, 62) << "the note record stays";
}

TEST_F(BlankBlock, DelStepDataTriggerKeepsOnlyTheControllerLanes)
{
    // Sets bits 1 to 23 and leaves the step inactive. The next line then cuts the controller lanes
    // down to 0 and 3.
    block.stepData[7] = StepDataFromWord(0x00FFFFFEu | (1u << 18) | (1u << 21));
    block.stepData[7].midiCcBit = (1u << 0) | (1u << 3);
    block.activeStepBit[0] = 0;
    block.offsetMidiNoteBit[7][2] = 0x0F;
    block.midiNote[7][4] = note(20);
    DelStepDataTrigger(&block, 7);
    // Bits 18 and 21 are the kept lanes and bit 0 is the active flag: 0x40000 + 0x200000 + 1. Bit
    // 23, set above, is gone as well.
    EXPECT_EQ(word(7), 0x240001u);
    // The step's bit in the page mask has to follow the active flag in its word, or the two would
    // disagree.
    EXPECT_EQ(block.activeStepBit[0], 1u << 7);
    EXPECT_EQ(block.offsetMidiNoteBit[7][0], 1);
    EXPECT_EQ(block.offsetMidiNoteBit[7][2], 0);
    EXPECT_EQ(block.midiNote[7][4].noteNumber, 60);
}

TEST_F(BlankBlock, ControllerValuesOutOfRangeChangeNothing)
{
    SetStepDataMidiCcValue(&block, 2, 1, 127);
    EXPECT_EQ(GetStepDataMidiCcValue(&block, 2, 1), 127);
    SetStepDataMidiCcValue(&block, 2, 1, 128);
    SetStepDataMidiCcValue(&block, 2, 5, 3);
    SetStepDataMidiCcValue(&block, 2, 1, -1);
    EXPECT_EQ(GetStepDataMidiCcValue(&block, 2, 1), 127);
    // Lane 5 does not exist, as the lanes are 0 to 4; reading it gives 0.
    EXPECT_EQ(GetStepDataMidiCcValue(&block, 2, 5), 0);
    // Setting a value does not switch its lane on: the lane bits in the step word are separate
    // from the stored values.
    EXPECT_EQ(StepDataToWord(block.stepData[2]) & (0x1Fu << 18), 0u) << "the step word is not touched";
}

TEST_F(BlankBlock, DelStepDataMidiCcValueClearsTheLaneAndActivatesTheStep)
{
    block.stepData[20] = StepDataFromWord(0);
    block.stepData[20].midiCcBit = 0x1F;
    block.activeStepBit[1] = 0;
    block.midiCcValue[20][4] = 99;
    DelStepDataMidiCcValue(&block, 20, 4);
    EXPECT_EQ(block.stepData[20].midiCcBit, 0x0Fu);
    EXPECT_EQ(block.stepData[20].active, 1u);
    // Step 20 is on the second page: 20 - 16 = 4, so bit 4 of mask 1 is set.
    EXPECT_EQ(block.activeStepBit[1], 1u << 4);
    EXPECT_EQ(block.midiCcValue[20][4], 0);
}

TEST_F(BlankBlock, GateLengthsAbove511AndSlotsAbove7AreIgnored)
{
    SetStepDataMidiGateLength(&block, 0, 7, 511);
    EXPECT_EQ(block.midiNote[0][7].gateLength, 511);
    SetStepDataMidiGateLength(&block, 0, 7, 512);
    // Slot 8 of step 0 would lie in memory at slot 0 of step 1, so an unchecked write would damage
    // the next step.
    SetStepDataMidiGateLength(&block, 0, 8, 1);
    EXPECT_EQ(block.midiNote[0][7].gateLength, 511);
}

TEST_F(BlankBlock, OffsetMaskSettersKeepTheSlotBitsInStep)
{
    // Slot 6 goes to offset 5, and the step's bits are rebuilt from all masks: 0x40 from here and
    // 0x01 from the blank's offset 0 give 0x41.
    SetProgramWithOffsetMidiNoteBit(&block, 1, 5, 6, 1);
    EXPECT_EQ(block.stepData[1].midiNoteBit, 0x41u) << "OR of all six masks";
    SetProgramWithOffsetMidiNoteBit(&block, 1, 5, 6, 0);
    EXPECT_EQ(block.stepData[1].midiNoteBit, 0x01u);

    // These masks replace all six at once, so slot 0 is dropped and 0x02 | 0x10 = 0x12 remains.
    const uint8_t masks[6] = {0, 2, 0, 0x10, 0, 0};
    SetProgramWithStepMidiNoteBit(&block, 1, masks, 1);
    EXPECT_EQ(block.stepData[1].midiNoteBit, 0x12u);
    // With 0 as the last argument the step's slot bits are cleared, but the offset masks keep the
    // values passed in.
    SetProgramWithStepMidiNoteBit(&block, 1, masks, 0);
    EXPECT_EQ(block.stepData[1].midiNoteBit, 0u);
    EXPECT_EQ(block.offsetMidiNoteBit[1][3], 0x10);
}

TEST_F(BlankBlock, SlideIsSetOnlyOnActiveSteps)
{
    SetStepDataSlide(&block, 4, 1);
    EXPECT_EQ(block.stepData[4].slide, 1u);
    SetStepDataSlide(&block, 4, 2);
    EXPECT_EQ(block.stepData[4].slide, 0u) << "only the value 1 switches slide on";
    block.stepData[9].active = 0;
    // Step 9 was made inactive above, so the request is ignored even with the value 1.
    SetStepDataSlide(&block, 9, 1);
    EXPECT_EQ(block.stepData[9].slide, 0u);
}

TEST_F(BlankBlock, AllStepsInactiveLooksOnlyAtPagesInUse)
{
    struct Case
    {
        uint8_t pageCount;
        uint16_t masks[4];
        int32_t expected;
    };
    // A page count of 0 gives 1 even with full masks, because no page is looked at. Within the
    // pages in use a single set bit is enough for 0.
    const Case cases[] = {
        {1, {0, 0xFFFF, 0, 0}, 1}, // page 2's mask does not count
        {2, {0, 0x0001, 0, 0}, 0}, {0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 1},
        {9, {0, 0, 0, 0}, 1}, // a foreign page count reads the four masks only
        {9, {0, 0, 0, 0x8000}, 0},
    };
    for (const Case& c : cases)
    {
        block.pageCount = c.pageCount;
        std::memcpy(block.activeStepBit, c.masks, sizeof c.masks);
        EXPECT_EQ(IsAllStepDataNonActive(&block), c.expected) << int(c.pageCount);
    }
}

TEST(SeqSpeed, IndexTableWithEveryOtherValueAtNormalSpeed)
{
    PatternDataV3_ pattern{};
    // The engine reaches a pattern through two pointers, so the test needs a pointer variable of
    // its own to point gActivePtnData at.
    PatternDataV3_* address = &pattern;
    PatternDataV3_** saved = gActivePtnData[3];
    gActivePtnData[3] = &address;
    struct Case
    {
        uint8_t index;
        float expected;
    };
    // Indices 0 to 4 have their own speeds. 5, 128 and 255 lie past the table and must give 1.0
    // instead of reading beyond it.
    const Case cases[] = {{0, 0.25f}, {1, 0.5f}, {2, 1.0f}, {3, 1.5f}, {4, 2.0f}, {5, 1.0f}, {255, 1.0f}, {128, 1.0f}};
    for (const Case& c : cases)
    {
        pattern.seqData.seqSpeed = c.index;
        EXPECT_FLOAT_EQ(GetSeqSpeedAsFloat(3), c.expected) << int(c.index);
    }
    // The slot pointed at local variables, so the old pointer has to be back before they go out of
    // scope.
    gActivePtnData[3] = saved;
}

TEST(StepEditState, DisplayPageAndDefaultStep)
{
    SetDispSeqPage(3);
    EXPECT_EQ(gCurrentSeqPageIndex, 3);
    // Pages run from 0 to 3; a page outside that range leaves the display where it was.
    SetDispSeqPage(4);
    EXPECT_EQ(gCurrentSeqPageIndex, 3);

    // The active flag is clear while bits 1..15 and 23..31 are set. Initialising must turn the
    // flag on, clear the fields between and leave the top nine bits.
    gDefaultStepData = StepDataFromWord(0xFF80FFFEu);
    InitSequencerStepEdit();
    EXPECT_EQ(StepDataToWord(gDefaultStepData), 0xFF800001u) << "bits 23..31 kept";
    EXPECT_EQ(gCurrentSeqPageIndex, 0);
    EXPECT_EQ(gLastNote.noteNumber, 60);
    EXPECT_EQ(gLastNote.velocity, 100);
    EXPECT_EQ(gLastNote.gateLength, 7);
    // Puts a plain active step back, without the top bits, because the default step is a global
    // that outlives this test.
    gDefaultStepData = StepDataFromWord(1);
}
