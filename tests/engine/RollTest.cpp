// Roll automation: a roll value at a step sends the visible transport back
// to that step every roll length while the following positions hold 21 (go
// on) or a roll value; the first position without one ends the roll.

#include "RenderTestSupport.h"

#include "engine/Roll.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

using velio_test::notesOf;
using velio_test::RecordedNote;
using velio_test::render;
using velio_test::TestPattern;

namespace
{

TestPattern numberedPattern()
{
    TestPattern pattern;
    for (int s = 0; s < 16; ++s)
        pattern.addNote(s, 0, 40 + s, 100, 3);
    return pattern;
}

void setRoll(TestPattern& pattern, int step, int value)
{
    pattern.seq().automation[step][AUTOMATION_ROLL] = static_cast<uint8_t>(value);
}

// Steps played (note - 40) with the master step and offset they began on.
std::vector<std::tuple<int, int, int>> played(const velio_test::Rendering& rendering)
{
    std::vector<std::tuple<int, int, int>> result;
    for (const RecordedNote& n : notesOf(*rendering.seq))
        result.emplace_back(n.step, n.offset, n.note - 40);
    return result;
}

std::vector<std::tuple<int, int, int>> inOrder(const std::vector<int>& steps)
{
    std::vector<std::tuple<int, int, int>> result;
    for (int k = 0; k < static_cast<int>(steps.size()); ++k)
        result.emplace_back(k, 0, steps[k]);
    return result;
}

} // namespace

TEST(Roll, TwoStepRollReturnsToItsStepUntilTheAutomationEnds)
{
    // Roll 2 (two steps) at step 4, continued over 5..7: the visible
    // transport is back on step 4 at master step 6 and plays 4, 5 again; at
    // step 8 the roll ends and the track rejoins the slip transport.
    TestPattern pattern = numberedPattern();
    setRoll(pattern, 4, 2);
    setRoll(pattern, 5, 21);
    setRoll(pattern, 6, 21);
    setRoll(pattern, 7, 21);
    EXPECT_EQ(inOrder({0, 1, 2, 3, 4, 5, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15}), played(render(pattern, 1)));
}

TEST(Roll, AutomationIsReadAtThePlaceInTheRunningOrder)
{
    // Going down (0, 4, 8, 12, 1, ..), the automation of places 1..3 belongs
    // to steps 4, 8 and 12: the two-step roll starts on step 4, plays 8, is
    // back on 4 at master step 3 and ends at place 4 (step 1).
    TestPattern pattern = numberedPattern();
    pattern->runDireType = 1;
    setRoll(pattern, 1, 2);
    setRoll(pattern, 2, 21);
    setRoll(pattern, 3, 21);
    EXPECT_EQ(inOrder({0, 4, 8, 4, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}), played(render(pattern, 1)));
}

TEST(Roll, OneStepRollStopsAtTheNextPositionWithoutAutomation)
{
    TestPattern pattern = numberedPattern();
    setRoll(pattern, 4, 3);
    EXPECT_EQ(inOrder({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), played(render(pattern, 1)));
}

TEST(Roll, HalfStepRollRepeatsTheStepOnItsHalves)
{
    // Roll 4 (half a step) over steps 2..3: step 2 plays on offsets 0 and 3
    // of master steps 2 and 3.
    TestPattern pattern = numberedPattern();
    setRoll(pattern, 2, 4);
    setRoll(pattern, 3, 21);
    const auto steps = played(render(pattern, 1));
    std::vector<std::tuple<int, int, int>> expected = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2},
                                                       {2, 3, 2}, {3, 0, 2}, {3, 3, 2}};
    for (int s = 4; s < 16; ++s)
        expected.emplace_back(s, 0, s);
    EXPECT_EQ(expected, steps);
}

TEST(Roll, TripletRollReturnsAfterTwoAndTwoThirdSteps)
{
    // Roll 9: index 0 with triplet timing, 8/3 steps, kept on by 21 on the
    // next three positions: step 4 again at master 4 + 8/3 = 6 2/3 (offset 4).
    TestPattern pattern = numberedPattern();
    setRoll(pattern, 4, 9);
    setRoll(pattern, 5, 21);
    setRoll(pattern, 6, 21);
    setRoll(pattern, 7, 21);
    const auto steps = played(render(pattern, 1));
    ASSERT_GE(steps.size(), 8u);
    EXPECT_EQ(std::make_tuple(4, 0, 4), steps[4]);
    EXPECT_EQ(std::make_tuple(5, 0, 5), steps[5]);
    EXPECT_EQ(std::make_tuple(6, 0, 6), steps[6]);
    EXPECT_EQ(std::make_tuple(6, 4, 4), steps[7]);
    EXPECT_EQ(std::make_tuple(8, 0, 8), steps[9]); // the roll has ended with step 8's position
}

TEST(Roll, PlainRenderingNeverWritesRollAutomationIntoItsPattern)
{
    TestPattern pattern = numberedPattern();
    setRoll(pattern, 4, 2);
    setRoll(pattern, 5, 21);
    SequencerSimulator simulator;
    RecordedSeq recorded;
    ASSERT_TRUE(simulator.StoreSequenceData(pattern.get(), recorded.block, velio_test::kHarmonizerWords, 2));
    const SequenceDataV3_& played = GetActivePatternData(0)->seqData;
    for (int s = 0; s < 64; ++s)
    {
        const int expected = s == 4 ? 2 : (s == 5 ? 21 : 0);
        EXPECT_EQ(expected, played.automation[s][AUTOMATION_ROLL]) << "step " << s;
    }
}

TEST(Roll, LastRollValueSeenSurvivesANewEngineSetUp)
{
    beatSelect_old[9] = 3;
    {
        SequencerSimulator next;
        EXPECT_EQ(3, beatSelect_old[9]);
    }
    beatSelect_old[9] = 0;
}
