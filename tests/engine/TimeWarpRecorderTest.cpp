// The recorder's rings and record blocks, driven directly.

#include "engine/PatternData.h"
#include "engine/SequencerSimulator.h"
#include "engine/TimeWarpRecorder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

// Feeds the recorder by hand and reads what it stores. An event is latched in a ring together with
// its position, TimeWarpTask later moves it into a record block, and UpdateRecordPosition moves
// the record bar on. A block holds four bars of 16 steps, so bar 5, step 4 is row 20 of block 1.
// The order of these calls decides which row an event reaches. The recorder's state is global,
// which is why a new simulator is built before each test.
class TimeWarpRecorderTest : public ::testing::Test
{
  protected:
    void SetUp() override { simulator = std::make_unique<SequencerSimulator>(); }

    // The position has to be announced first, since the note call itself carries none. Velocity 0
    // is the note-off.
    static void noteAt(int bar, int step, int offset, int eighth, int note, int velocity, int track = 0)
    {
        PrepareUpdateTimeWarpOnSend(static_cast<uint16_t>(bar), static_cast<uint8_t>(step),
                                    static_cast<uint8_t>(offset), static_cast<uint8_t>(eighth));
        UpdateTimeWarpOnSendNote(track, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity));
    }

    std::unique_ptr<SequencerSimulator> simulator;
};

} // namespace

TEST_F(TimeWarpRecorderTest, OneStepNoteIsRecordedInSlotZeroWithGateSeven)
{
    noteAt(0, 0, 0, 0, 60, 100);
    TimeWarpTask();
    noteAt(0, 1, 0, 0, 60, 0);
    TimeWarpTask();
    const SequenceDataV3_& block = *m_TimeWarpSeq[0];
    EXPECT_EQ(1u, block.stepData[0].midiNoteBit);
    EXPECT_EQ(1, block.offsetMidiNoteBit[0][0]);
    for (int o = 1; o < 6; ++o)
        EXPECT_EQ(0, block.offsetMidiNoteBit[0][o]);
    EXPECT_EQ(60, block.midiNote[0][0].noteNumber);
    EXPECT_EQ(100, block.midiNote[0][0].velocity);
    // Gates count eighths of a step, less one: one step is 8 eighths and is stored as 7.
    EXPECT_EQ(7, block.midiNote[0][0].gateLength);
}

TEST_F(TimeWarpRecorderTest, GateIsMeasuredInEighthsAcrossBarsAndCappedAtSixtyFourSteps)
{
    // Bar 3, step 15, eighth 2 to bar 4, step 1, eighth 6: 2.5 steps.
    m_RecordPosIndex = 3;
    noteAt(3, 15, 1, 2, 50, 90);
    TimeWarpTask();
    // The record bar moves on while the note is still open. Its gate must still reach row 63 of
    // block 0, where the note began, and leave block 1 untouched.
    UpdateRecordPosition();
    noteAt(4, 1, 4, 6, 50, 0);
    TimeWarpTask();
    // From eighth 63 x 8 + 2 = 506 to 65 x 8 + 6 = 526 is 20 eighths, stored as 19.
    EXPECT_EQ(19, m_TimeWarpSeq[0]->midiNote[63][0].gateLength);
    EXPECT_EQ(0u, m_TimeWarpSeq[1]->stepData[0].midiNoteBit);

    // 70 steps long: stored as 64 steps.
    noteAt(4, 2, 0, 0, 51, 90);
    TimeWarpTask();
    noteAt(8, 8, 0, 0, 51, 0);
    TimeWarpTask();
    // 70 steps would be 560 eighths; the limit of 64 steps is 512, stored as 511.
    EXPECT_EQ(511, m_TimeWarpSeq[1]->midiNote[2][0].gateLength);
}

TEST_F(TimeWarpRecorderTest, NoteOffInTheNoteOnsEighthLeavesTheGateAtZero)
{
    noteAt(0, 5, 2, 3, 60, 100);
    TimeWarpTask();
    noteAt(0, 5, 2, 3, 60, 0);
    TimeWarpTask();
    // The length is 0 eighths here, and the usual "less one" must not take the gate below zero.
    EXPECT_EQ(0, m_TimeWarpSeq[0]->midiNote[5][0].gateLength);
    // A bit stands for an open entry, so the note counts as closed even though its gate is 0.
    EXPECT_EQ(0, m_RecordMetaInfoBit[0]);
}

TEST_F(TimeWarpRecorderTest, NoteOnLatchedInTheLastCallOfABarLandsInTheNextBarsRow)
{
    noteAt(0, 15, 5, 7, 72, 100);
    UpdateRecordPosition(); // the bar crossing comes before the recorder runs
    TimeWarpTask();
    // The step comes from the latched event but the bar from the record position at the time the
    // recorder runs, hence row 16 + 15.
    EXPECT_EQ(1u, m_TimeWarpSeq[0]->stepData[16 + 15].midiNoteBit);
    EXPECT_EQ(0u, m_TimeWarpSeq[0]->stepData[15].midiNoteBit);
}

TEST_F(TimeWarpRecorderTest, ControllerLaneTwoAtBarFiveStepFourSetsBitTwentyInBlockOne)
{
    m_RecordPosIndex = 5;
    PrepareUpdateTimeWarpOnSend(5, 4, 0, 0);
    UpdateTimeWarpOnSendCC(0, 2, 99);
    TimeWarpTask();
    const SequenceDataV3_& block = *m_TimeWarpSeq[1];
    EXPECT_EQ(0x00100001u, StepDataToWord(block.stepData[20]));
    EXPECT_EQ(99, block.midiCcValue[20][2]);
}

TEST_F(TimeWarpRecorderTest, FullNoteRingDropsFurtherEvents)
{
    // TimeWarpTask is left out on purpose, so nothing drains the ring while it fills.
    for (int k = 0; k < 127; ++k)
        noteAt(0, 0, 0, 0, k, 100);
    // Adding the ring size before the modulo keeps the count right when TO has wrapped round and
    // is smaller than FROM.
    EXPECT_EQ(127, (TW_ON_NOTE_TO - TW_ON_NOTE_FROM + TW_NOTE_RING_SIZE) % TW_NOTE_RING_SIZE);
    noteAt(0, 0, 0, 0, 127, 100);
    EXPECT_EQ(127, (TW_ON_NOTE_TO - TW_ON_NOTE_FROM + TW_NOTE_RING_SIZE) % TW_NOTE_RING_SIZE);
}

TEST_F(TimeWarpRecorderTest, SeventeenthOpenNoteOfATrackIsDropped)
{
    // Two notes per step (offsets 0 and 3), so that no step runs out of slots.
    for (int k = 0; k < 17; ++k)
        noteAt(0, k / 2, 3 * (k % 2), 0, 40 + k, 100);
    TimeWarpTask();
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(40 + k, m_TimeWarpSeq[0]->midiNote[k / 2][k % 2].noteNumber);
    EXPECT_EQ(3u, m_TimeWarpSeq[0]->stepData[7].midiNoteBit);
    // Note 16 would have been the first on step 8. With all 16 entries of the track open it leaves
    // no trace in the block.
    EXPECT_EQ(0u, m_TimeWarpSeq[0]->stepData[8].midiNoteBit);
    EXPECT_EQ(0xFFFF, m_RecordMetaInfoBit[0]);
}

// Old notes end while a new note starts at step 4. The report hands the
// recorder these changes in ascending note order, at most eight events per
// call and the rest one call later, so the new note may come before the
// note-offs that free open entries.
struct ReplacementCase
{
    // Also becomes the end of the test's name, so it must be unique and made of characters allowed
    // in an identifier.
    const char* name;
    int oldNotes; // open notes 70, 71, ..: eight struck at step 0, a ninth at step 1
    int newNote;
};

// GoogleTest finds this by argument lookup and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const ReplacementCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds GetParam() to the existing fixture; TestWithParam would bring in a
// second Test base.
class RecorderReplacement : public TimeWarpRecorderTest, public ::testing::WithParamInterface<ReplacementCase>
{
};

TEST_P(RecorderReplacement, NewNoteIsRecordedWithItsGateAndTheOldNotesKeepTheirs)
{
    const ReplacementCase& c = GetParam();
    for (int k = 0; k < c.oldNotes; ++k)
        noteAt(0, k < 8 ? 0 : 1, 0, 0, 70 + k, 90);
    TimeWarpTask();

    std::vector<std::pair<int, int>> events;
    for (int note = 0; note < 128; ++note)
    {
        // For an equal note the note-off goes in before the note-on, so the old 73 is closed
        // before the new 73 opens.
        if (note >= 70 && note < 70 + c.oldNotes)
            events.push_back({note, 0});
        if (note == c.newNote)
            events.push_back({note, 80});
    }
    int inCall = 0;
    for (const auto& [note, velocity] : events)
    {
        noteAt(0, 4, 0, 0, note, velocity);
        // With nine old notes and a new one below them, the first call gets 60 on and 70 to 76
        // off, and the offs of 77 and 78 follow in the next call.
        if (++inCall == 8)
        {
            TimeWarpTask();
            inCall = 0;
        }
    }
    // Takes the remaining events, so that the note-off of the new note arrives in a call of its
    // own.
    TimeWarpTask();
    noteAt(0, 5, 0, 0, c.newNote, 0);
    TimeWarpTask();

    const SequenceDataV3_& block = *m_TimeWarpSeq[0];
    ASSERT_EQ(1u, block.stepData[4].midiNoteBit) << "the new note";
    EXPECT_EQ(c.newNote, block.midiNote[4][0].noteNumber);
    EXPECT_EQ(80, block.midiNote[4][0].velocity);
    EXPECT_EQ(7, block.midiNote[4][0].gateLength);
    for (int k = 0; k < c.oldNotes; ++k)
    {
        const MidiNote& old = k < 8 ? block.midiNote[0][k] : block.midiNote[1][k - 8];
        EXPECT_EQ(70 + k, old.noteNumber);
        // From step 0 to step 4 is 32 eighths, stored as 31; the ninth note starts at step 1 and
        // gets 24 - 1 = 23.
        EXPECT_EQ(k < 8 ? 31 : 23, old.gateLength) << "old note " << 70 + k;
    }
    EXPECT_EQ(0, m_RecordMetaInfoBit[0]);
}

// Seven old notes and the new one make exactly one full call of eight events, while eight and nine
// spill into a second call. Each count is tried with the new note below, among and above the old
// ones.
INSTANTIATE_TEST_SUITE_P(
    Neighbours, RecorderReplacement,
    ::testing::Values(ReplacementCase{"SevenOldNewBelow", 7, 60}, ReplacementCase{"SevenOldNewEqual", 7, 73},
                      ReplacementCase{"SevenOldNewAbove", 7, 90}, ReplacementCase{"EightOldNewBelow", 8, 60},
                      ReplacementCase{"EightOldNewEqual", 8, 73}, ReplacementCase{"EightOldNewAbove", 8, 90},
                      ReplacementCase{"NineOldNewBelow", 9, 60}, ReplacementCase{"NineOldNewEqual", 9, 73},
                      ReplacementCase{"NineOldNewAbove", 9, 90}),
    [](const ::testing::TestParamInfo<ReplacementCase>& info) { return info.param.name; });

TEST_F(TimeWarpRecorderTest, NothingIsRecordedWhileThePreviewRuns)
{
    SetTimeWarpPreviewState(1);
    noteAt(0, 0, 0, 0, 60, 100);
    // Equal ends mean an empty ring: the event was refused at the entrance, not just left
    // unprocessed.
    EXPECT_EQ(TW_ON_NOTE_FROM, TW_ON_NOTE_TO);
    EXPECT_EQ(0, UpdateRecordPosition());
    EXPECT_EQ(0, m_RecordPosIndex);
    SetTimeWarpPreviewState(0);
}

TEST_F(TimeWarpRecorderTest, RecordPositionMarksBarsAndWrapsAtThirtyTwo)
{
    for (int k = 0; k < 32; ++k)
        UpdateRecordPosition();
    EXPECT_EQ(0, m_RecordPosIndex);
    EXPECT_EQ(0xFFFF, m_RecordedBit);
    SetTimeWarpMode(1);
    // In this mode the position stands still, so it stays at the 0 reached by the wrap.
    UpdateRecordPosition();
    EXPECT_EQ(0, m_RecordPosIndex);
    SetTimeWarpMode(0);
}
