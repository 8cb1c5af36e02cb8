// Rendering a pattern into a recorded sequence: where notes land, how long
// they last, and how the step shapes and speeds move them. Expected values
// follow from the timing rules: a step is a sixteenth, a gate of g lasts
// (g + 1) / 8 of a (visible) step, and the recorder writes 8 x d - 1 for a
// note of d master steps.

#include "RenderTestSupport.h"

#include "engine/EngineShared.h"
#include "engine/PatternData.h"
#include "engine/SequencerSimulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using velio_test::notesOf;
using velio_test::RecordedNote;
using velio_test::render;
using velio_test::TestPattern;

namespace
{

std::vector<RecordedNote> everyBar(int bars, std::vector<RecordedNote> perBar)
{
    std::vector<RecordedNote> all;
    for (int b = 0; b < bars; ++b)
        for (RecordedNote n : perBar)
        {
            n.bar = b;
            all.push_back(n);
        }
    return all;
}

} // namespace

TEST(Render, EmptyPatternRecordsEightBlankBlocks)
{
    TestPattern pattern;
    const auto rendering = render(pattern, 4);
    ASSERT_TRUE(rendering.ok);
    const auto blank = velio_test::blankBlock();
    for (int k = 0; k < RECORDED_SEQ_BLOCK_NUM; ++k)
        EXPECT_EQ(0, std::memcmp(&rendering.seq->block[k], blank.get(), sizeof(SequenceDataV3_))) << "block " << k;
}

struct OneNoteCase
{
    int step;
    int gate;
    int bars;
};

void PrintTo(const OneNoteCase& c, std::ostream* os)
{
    *os << "step " << c.step << ", gate " << c.gate << ", " << c.bars << " bars";
}

class RenderOneNote : public ::testing::TestWithParam<OneNoteCase>
{
};

TEST_P(RenderOneNote, IsRecordedOnceInEveryBarWithItsGate)
{
    const OneNoteCase c = GetParam();
    TestPattern pattern;
    pattern.addNote(c.step, 0, 64, 90, c.gate);
    const auto rendering = render(pattern, c.bars);
    ASSERT_TRUE(rendering.ok);
    EXPECT_EQ(everyBar(c.bars, {{0, c.step, 0, 64, 90, c.gate}}), notesOf(*rendering.seq));

    // Block b / 4 holds bar b at steps (b mod 4) x 16 + s, slot 0, offset 0.
    for (int b = 0; b < c.bars; ++b)
    {
        const SequenceDataV3_& block = rendering.seq->block[b / 4];
        const int i = (b % 4) * 16 + c.step;
        EXPECT_EQ(1u, block.stepData[i].midiNoteBit);
        EXPECT_EQ(1, block.offsetMidiNoteBit[i][0]);
    }
}

INSTANTIATE_TEST_SUITE_P(StepsAndGates, RenderOneNote,
                         ::testing::Values(OneNoteCase{0, 7, 4}, OneNoteCase{5, 3, 8}, OneNoteCase{13, 23, 2},
                                           OneNoteCase{4, 0, 1}, OneNoteCase{7, 7, 32}));

TEST(Render, TieOnTheNextStepHoldsTheNoteOneStepLonger)
{
    TestPattern pattern;
    pattern.addNote(4, 0, 60, 100, 7);
    pattern.seq().stepData[5].tie = 1;
    const auto rendering = render(pattern, 1);
    EXPECT_EQ(std::vector<RecordedNote>({{0, 4, 0, 60, 100, 15}}), notesOf(*rendering.seq));
}

struct MidStepTieCase
{
    uint32_t directionType;
    int tieStep;
    RecordedNote expected;
};

void PrintTo(const MidStepTieCase& c, std::ostream* os)
{
    *os << "direction " << c.directionType << ", tie at step " << c.tieStep;
}

class RenderMidStepTie : public ::testing::TestWithParam<MidStepTieCase>
{
};

TEST_P(RenderMidStepTie, GateEndingInsideAStepReadsTheTieOfTheNextStepInRunningOrder)
{
    // A half-step note on step 4 runs out in the middle of its step; the tie
    // that counts is the one of the step after 4 in running order (5 going
    // right, 8 going down), and it adds one step.
    const MidStepTieCase& c = GetParam();
    TestPattern pattern;
    pattern->runDireType = c.directionType;
    pattern.addNote(4, 0, 60, 100, 3);
    pattern.seq().stepData[c.tieStep].tie = 1;
    EXPECT_EQ(std::vector<RecordedNote>({c.expected}), notesOf(*render(pattern, 1).seq));
}

INSTANTIATE_TEST_SUITE_P(Directions, RenderMidStepTie,
                         ::testing::Values(MidStepTieCase{0, 5, {0, 4, 0, 60, 100, 11}},
                                           MidStepTieCase{0, 8, {0, 4, 0, 60, 100, 3}},
                                           MidStepTieCase{1, 8, {0, 1, 0, 60, 100, 11}},
                                           MidStepTieCase{1, 5, {0, 1, 0, 60, 100, 3}}));

TEST(Render, DividedStepPlaysItsNotesOncePerSubStep)
{
    // Divide 1: two sub-steps in one step, on offsets 0 and 3 of the master
    // step; a one-step gate lasts one sub-step, half a master step.
    TestPattern pattern;
    pattern.addNote(3, 0, 62, 80, 7);
    pattern.seq().stepData[3].divide = 1;
    pattern.addNote(4, 0, 70, 80, 7);
    const auto rendering = render(pattern, 1);
    EXPECT_EQ(std::vector<RecordedNote>({{0, 3, 0, 62, 80, 3}, {0, 3, 3, 62, 80, 3}, {0, 4, 0, 70, 80, 7}}),
              notesOf(*rendering.seq));
}

TEST(Render, FourSubStepsPlayTheNoteFourTimesWithinOneStep)
{
    // Divide 3 at rate 4: sub-steps at 5.0, 5.25, 5.5 and 5.75 (offsets 0,
    // 1, 3, 4); a one-step gate lasts a sub-step, two eighths of the step.
    TestPattern pattern;
    pattern.addNote(5, 0, 66, 90, 7);
    pattern.seq().stepData[5].divide = 3;
    const auto rendering = render(pattern, 1);
    EXPECT_EQ(std::vector<RecordedNote>(
                  {{0, 5, 0, 66, 90, 1}, {0, 5, 1, 66, 90, 1}, {0, 5, 3, 66, 90, 1}, {0, 5, 4, 66, 90, 1}}),
              notesOf(*rendering.seq));
}

TEST(Render, StepCountLengthensAStepAndDelaysTheRest)
{
    // Step count 1: step 3 lasts two master steps, so its one-step gate does
    // too, and pattern step 4 starts at master step 5.
    TestPattern pattern;
    pattern.addNote(3, 0, 62, 80, 7);
    pattern.seq().stepData[3].stepCount = 1;
    pattern.addNote(4, 0, 70, 80, 7);
    const auto rendering = render(pattern, 1);
    EXPECT_EQ(std::vector<RecordedNote>({{0, 3, 0, 62, 80, 15}, {0, 5, 0, 70, 80, 7}}), notesOf(*rendering.seq));
}

TEST(Render, StepCountAndDivideTogetherSpreadTheSubStepsOverTheLength)
{
    // Step count 1 and divide 2: three sub-steps over two master steps, each
    // 2/3 of a master step long, at master 3.0, 3 + 2/3 and 4 + 1/3.
    TestPattern pattern;
    pattern.addNote(3, 0, 62, 80, 7);
    pattern.seq().stepData[3].stepCount = 1;
    pattern.seq().stepData[3].divide = 2;
    const auto rendering = render(pattern, 1);
    const auto notes = notesOf(*rendering.seq);
    ASSERT_EQ(3u, notes.size());
    EXPECT_EQ((RecordedNote{0, 3, 0, 62, 80, 4}), notes[0]); // 3.0 .. 3 5/8 (eighths of the latched end)
    EXPECT_EQ(3, notes[1].step);
    EXPECT_EQ(4, notes[1].offset);
    EXPECT_EQ(4, notes[2].step);
    EXPECT_EQ(2, notes[2].offset);
}

struct SpeedCase
{
    int speedIndex;
    int patternStep;
    int gate;
    std::vector<RecordedNote> expected;
};

void PrintTo(const SpeedCase& c, std::ostream* os)
{
    *os << "speed " << c.speedIndex << ", step " << c.patternStep << ", gate " << c.gate;
}

class RenderSpeed : public ::testing::TestWithParam<SpeedCase>
{
};

TEST_P(RenderSpeed, MovesNotesAndScalesGates)
{
    const SpeedCase& c = GetParam();
    TestPattern pattern;
    pattern.seq().seqSpeed = static_cast<uint8_t>(c.speedIndex);
    pattern.addNote(c.patternStep, 0, 67, 99, c.gate);
    const auto rendering = render(pattern, 1);
    EXPECT_EQ(c.expected, notesOf(*rendering.seq));
}

INSTANTIATE_TEST_SUITE_P(Speeds, RenderSpeed,
                         ::testing::Values(
                             // x0.25: pattern step 3 at master step 12, one step lasts four.
                             SpeedCase{0, 3, 7, {{0, 12, 0, 67, 99, 31}}},
                             // x0.5: pattern step 3 at master step 6, a step lasts two.
                             SpeedCase{1, 3, 7, {{0, 6, 0, 67, 99, 15}}},
                             // x2: the pattern runs twice per bar; step 5 at master 2.5 and 10.5,
                             // half a master step long.
                             SpeedCase{4, 5, 7, {{0, 2, 3, 67, 99, 3}, {0, 10, 3, 67, 99, 3}}}));

TEST(Render, LastNoteIsCutAtTheEndOfTheLastBar)
{
    // Eight steps from step 12: in bars 0..2 the note reaches step 4 of the
    // next bar; in the last bar it is cut at the end, four steps long.
    TestPattern pattern;
    pattern.addNote(12, 0, 48, 110, 63);
    const auto rendering = render(pattern, 4);
    EXPECT_EQ(std::vector<RecordedNote>(
                  {{0, 12, 0, 48, 110, 63}, {1, 12, 0, 48, 110, 63}, {2, 12, 0, 48, 110, 63}, {3, 12, 0, 48, 110, 31}}),
              notesOf(*rendering.seq));
}

TEST(Render, NoteCrossingABlockIsStoredOnceInItsNoteOnStep)
{
    // Bar 3, step 15 lies in block 0 at step 63; its two steps reach into
    // bar 4 (block 1), which holds nothing for it. The last bar's note is
    // cut at the end of the rendering, one step long.
    TestPattern pattern;
    pattern.addNote(15, 0, 50, 70, 15);
    const auto rendering = render(pattern, 8);
    const auto notes = notesOf(*rendering.seq);
    auto expected = everyBar(8, {{0, 15, 0, 50, 70, 15}});
    expected.back().gate = 7;
    EXPECT_EQ(expected, notes);
    EXPECT_EQ(50, rendering.seq->block[0].midiNote[63][0].noteNumber);
    EXPECT_EQ(0u, rendering.seq->block[1].stepData[0].midiNoteBit);
}

TEST(Render, ReStruckHeldNoteEndsAndStartsAgain)
{
    // The two-step note of step 0 still sounds when step 1 strikes it again:
    // it ends there after one step and a new one starts.
    TestPattern pattern;
    pattern.addNote(0, 0, 60, 100, 15);
    pattern.addNote(1, 0, 60, 90, 7);
    const auto rendering = render(pattern, 1);
    EXPECT_EQ(std::vector<RecordedNote>({{0, 0, 0, 60, 100, 7}, {0, 1, 0, 60, 90, 7}}), notesOf(*rendering.seq));
}

TEST(Render, EightNotesAtOneOffsetPlayAndANinthNewNoteIsDropped)
{
    TestPattern pattern;
    for (int k = 0; k < 8; ++k)
        pattern.addNote(0, 0, 60 + k, 100, 15);
    pattern.addNote(1, 0, 80, 100, 7); // new, while all eight still sound
    pattern.addNote(1, 0, 61, 50, 7);  // one of the eight, struck again
    const auto rendering = render(pattern, 1);
    std::vector<RecordedNote> expected;
    for (int k = 0; k < 8; ++k)
        expected.push_back({0, 0, 0, 60 + k, 100, k == 1 ? 7 : 15});
    expected.push_back({0, 1, 0, 61, 50, 7});
    EXPECT_EQ(expected, notesOf(*rendering.seq));
}

TEST(Render, NoteBelowEightEndingNotesIsRecorded)
{
    // Note 60 is reported before the note-offs of 70..77, all eight of which
    // are still open in the recorder when it takes the note-on.
    TestPattern pattern;
    for (int k = 0; k < 8; ++k)
        pattern.addNote(0, 0, 70 + k, 90, 7);
    pattern.addNote(1, 0, 60, 80, 3);
    const auto rendering = render(pattern, 1);
    std::vector<RecordedNote> expected;
    for (int k = 0; k < 8; ++k)
        expected.push_back({0, 0, 0, 70 + k, 90, 7});
    expected.push_back({0, 1, 0, 60, 80, 3});
    EXPECT_EQ(expected, notesOf(*rendering.seq));
}

struct ChordReplacementCase
{
    const char* name;
    int newLowest; // the new chord: 8 notes from here, replacing 70..77
};

void PrintTo(const ChordReplacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderChordReplacement : public ::testing::TestWithParam<ChordReplacementCase>
{
};

TEST_P(RenderChordReplacement, AllSixteenEventsAreRecordedAndTheNewChordKeepsItsGates)
{
    // Sixteen events at one step: eight (or nine) reported in one call, the
    // rest one call later.
    const int lowest = GetParam().newLowest;
    TestPattern pattern;
    for (int k = 0; k < 8; ++k)
        pattern.addNote(0, 0, 70 + k, 90, 7);
    for (int k = 0; k < 8; ++k)
        pattern.addNote(1, 0, lowest + k, 60 + k, 7 + 8 * (k % 2));
    const auto rendering = render(pattern, 1);
    std::vector<RecordedNote> expected;
    for (int k = 0; k < 8; ++k)
        expected.push_back({0, 0, 0, 70 + k, 90, 7});
    for (int k = 0; k < 8; ++k)
        expected.push_back({0, 1, 0, lowest + k, 60 + k, 7 + 8 * (k % 2)});
    EXPECT_EQ(expected, notesOf(*rendering.seq));
}

INSTANTIATE_TEST_SUITE_P(NewChords, RenderChordReplacement,
                         ::testing::Values(ChordReplacementCase{"Below", 60}, ChordReplacementCase{"Overlapping", 74},
                                           ChordReplacementCase{"Above", 80}),
                         [](const ::testing::TestParamInfo<ChordReplacementCase>& info) { return info.param.name; });

TEST(Render, ControllerValuesAreRecordedOncePerStepWithTheirLane)
{
    TestPattern pattern;
    pattern.seq().stepData[4].midiCcBit = 0x04; // lane 2
    pattern.seq().midiCcValue[4][2] = 99;
    pattern.seq().stepData[4].divide = 3; // four sub-steps, one controller value
    const auto rendering = render(pattern, 2);
    for (int b = 0; b < 2; ++b)
    {
        const int i = b * 16 + 4;
        EXPECT_EQ(0x04u, rendering.seq->block[0].stepData[i].midiCcBit);
        EXPECT_EQ(99, rendering.seq->block[0].midiCcValue[i][2]);
    }
}

TEST(Render, SlideStepsAreRecorded)
{
    TestPattern pattern;
    pattern.addNote(6, 0, 60, 100, 7);
    pattern.seq().stepData[6].slide = 1;
    const auto rendering = render(pattern, 1);
    EXPECT_EQ(1u, rendering.seq->block[0].stepData[6].slide);
    EXPECT_EQ(0u, rendering.seq->block[0].stepData[5].slide);
}

TEST(Render, ProbabilityOfHundredPercentPlaysEveryNote)
{
    TestPattern pattern;
    for (int s = 0; s < 16; ++s)
        pattern.addNote(s, 0, 40 + s, 100, 3);
    pattern->probabilityIsOn = 1;
    pattern->probability = 100;
    const auto rendering = render(pattern, 2);
    EXPECT_EQ(32u, notesOf(*rendering.seq).size());
}

TEST(Render, RandomDrawsOnePerNoteOnlyWithProbabilityOn)
{
    TestPattern pattern;
    for (int s = 0; s < 16; ++s)
        pattern.addNote(s, 0, 40 + s, 100, 3);

    // Off: the system's sequence is not touched.
    std::srand(4711);
    const int first = std::rand();
    std::srand(4711);
    render(pattern, 1);
    EXPECT_EQ(first, std::rand());

    // On: one draw per note slot played, 16 in one bar.
    pattern->probabilityIsOn = 1;
    pattern->probability = 100;
    std::srand(4711);
    for (int k = 0; k < 16; ++k)
        std::rand();
    const int seventeenth = std::rand();
    std::srand(4711);
    render(pattern, 1);
    EXPECT_EQ(seventeenth, std::rand());
}

TEST(Render, ConsecutiveRenderingsContinueTheRandomSequence)
{
    TestPattern pattern;
    for (int s = 0; s < 16; ++s)
        pattern.addNote(s, 0, 40 + s, 100, 3);
    pattern->probabilityIsOn = 1;
    pattern->probability = 50;
    std::srand(99);
    for (int k = 0; k < 32; ++k)
        std::rand();
    const int afterTwo = std::rand();
    std::srand(99);
    render(pattern, 1);
    render(pattern, 1);
    EXPECT_EQ(afterTwo, std::rand());
}

TEST(Render, SecondRenderingInOneRunGivesTheSameRecording)
{
    TestPattern pattern;
    pattern.addNote(2, 0, 60, 100, 7);
    pattern.addNote(9, 3, 72, 64, 20);
    const auto first = render(pattern, 4);
    const auto second = render(pattern, 4);
    EXPECT_EQ(notesOf(*first.seq), notesOf(*second.seq));
    EXPECT_EQ(8u, notesOf(*first.seq).size());
}

TEST(Render, PageCountOfZeroIsSilentAndAnOversizedOneIsReadAsFourPages)
{
    TestPattern silent;
    silent.addNote(0, 0, 60, 100, 7);
    silent.seq().pageCount = 0;
    auto rendering = render(silent, 1);
    EXPECT_TRUE(rendering.ok);
    EXPECT_TRUE(notesOf(*rendering.seq).empty());

    TestPattern oversized;
    oversized.addNote(0, 0, 60, 100, 7);
    oversized.addNote(63, 0, 61, 100, 7);
    oversized.seq().pageCount = 200;
    rendering = render(oversized, 4);
    EXPECT_EQ(std::vector<RecordedNote>({{0, 0, 0, 60, 100, 7}, {3, 15, 0, 61, 100, 7}}), notesOf(*rendering.seq));

    // Reversed, the start page is the last one: page 255 for a count of 0,
    // page 199 for 200; both are read within the four pages.
    silent->runDireRev = 1;
    rendering = render(silent, 1);
    EXPECT_TRUE(rendering.ok);
    EXPECT_TRUE(notesOf(*rendering.seq).empty());
    oversized->runDireRev = 1;
    rendering = render(oversized, 4);
    EXPECT_EQ(std::vector<RecordedNote>({{0, 0, 0, 61, 100, 7}, {3, 15, 0, 60, 100, 7}}), notesOf(*rendering.seq));
}

TEST(Render, NoEndRequestedWithZeroBarsLeavesTheOutputUntouched)
{
    TestPattern pattern;
    pattern.addNote(0, 0, 60, 100, 7);
    const auto rendering = render(pattern, 0);
    EXPECT_FALSE(rendering.ok);
    const auto* bytes = reinterpret_cast<const uint8_t*>(rendering.seq.get());
    for (size_t i = 0; i < sizeof(RecordedSeq); ++i)
        ASSERT_EQ(0xEE, bytes[i]);
}

TEST(Render, NeighbourTrackHoldingANoteStillPlaysIntoTheBlocksItSharesWithTrackZero)
{
    // Track 1's ring of bar positions starts four blocks into track 0's, so
    // what track 1 plays in bars 0..15 lands in bars 16..31 of the recording.
    // Only a track that holds nothing may be passed over.
    TestPattern empty;
    SequencerSimulator simulator;
    PatternDataV3_* neighbour = GetActivePatternData(1);
    const MidiNote note = {64, 90, 7};
    AddStepDataNote(&neighbour->seqData, 0, 0, &note);

    auto seq = std::make_unique<RecordedSeq>();
    ASSERT_TRUE(simulator.StoreSequenceData(empty.get(), seq->block, velio_test::kHarmonizerWords, 32));
    std::vector<RecordedNote> expected;
    for (int bar = 16; bar < 32; ++bar)
        expected.push_back({bar, 0, 0, 64, 90, 7});
    EXPECT_EQ(expected, notesOf(*seq));
}
