// Running direction: the order tables, the next-step tables derived from a
// pattern, and what a rendering plays with them. Each step s carries the
// note 40 + s, so the recorded note at master step k names the step played.

#include "RenderTestSupport.h"

#include "engine/RunningDirection.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

using velio_test::notesOf;
using velio_test::RecordedNote;
using velio_test::render;
using velio_test::TestPattern;

namespace
{

// Gives each step its own note so that a rendering can be read back: with two pages the notes run
// from 40 to 71, and subtracting 40 yields the total step index again. The page count has to match
// the steps filled.
TestPattern numberedPattern(int pages)
{
    TestPattern pattern;
    pattern.seq().pageCount = static_cast<uint8_t>(pages);
    for (int s = 0; s < 16 * pages; ++s)
        pattern.addNote(s, 0, 40 + s, 100, 3);
    return pattern;
}

// The total step index played at each master step of the rendering.
std::vector<int> playedSteps(const velio_test::Rendering& rendering)
{
    std::vector<int> steps;
    // A master step that plays nothing adds no entry here, so a position in the list equals the
    // master step only as long as each step sounds.
    for (const RecordedNote& n : notesOf(*rendering.seq))
        steps.push_back(n.note - 40);
    return steps;
}

} // namespace

struct DirectionCase
{
    uint32_t type;
    std::vector<int> order; // the running order of one page
};

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the same
// namespace as DirectionCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const DirectionCase& c, std::ostream* os)
{
    *os << "type " << c.type;
}

class RunningDirectionType : public ::testing::TestWithParam<DirectionCase>
{
};

// One bar over one page gives 16 master steps, so the rendering walks the order exactly once. For
// type 1, master step 1 plays step 4, which is recorded as note 44 and read back as 4.
TEST_P(RunningDirectionType, PlaysItsOrderTable)
{
    const DirectionCase& c = GetParam();
    TestPattern pattern = numberedPattern(1);
    pattern->runDireType = c.type;
    EXPECT_EQ(c.order, playedSteps(render(pattern, 1)));
}

// Types 0 to 11 have a table of their own. Type 12 is the first value past them and is expected to
// play in plain order, like type 0.
INSTANTIATE_TEST_SUITE_P(AllTypes, RunningDirectionType,
                         ::testing::Values(DirectionCase{0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
                                           DirectionCase{1, {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}},
                                           DirectionCase{2, {0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11, 15, 14, 13, 12}},
                                           DirectionCase{3, {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4, 5, 6, 10, 9}},
                                           DirectionCase{4, {0, 4, 8, 12, 13, 14, 15, 11, 7, 3, 2, 1, 5, 9, 10, 6}},
                                           DirectionCase{5, {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15}},
                                           DirectionCase{6, {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12}},
                                           DirectionCase{7, {3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12}},
                                           DirectionCase{8, {3, 2, 1, 0, 4, 5, 6, 7, 11, 10, 9, 8, 12, 13, 14, 15}},
                                           DirectionCase{9, {3, 2, 1, 0, 4, 8, 12, 13, 14, 15, 11, 7, 6, 5, 9, 10}},
                                           DirectionCase{10, {3, 7, 11, 15, 14, 13, 12, 8, 4, 0, 1, 2, 6, 10, 9, 5}},
                                           DirectionCase{11, {3, 1, 2, 0, 7, 5, 6, 4, 11, 9, 10, 8, 15, 13, 14, 12}},
                                           DirectionCase{12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}));

// For type 1, order[1] is 4, so inverse[4] must be 1. As the check runs over 16 places, it also
// proves that no step occurs twice in an order: a repeated step would need two different places in
// one inverse entry.
TEST(RunningDirection, InverseTablesGiveEachStepItsPlaceInTheOrder)
{
    for (uint32_t type = 0; type < 12; ++type)
    {
        const uint8_t* order = GetDirectionOrderTable(type);
        const uint8_t* inverse = GetDirectionInverseTable(type);
        for (int place = 0; place < 16; ++place)
            EXPECT_EQ(place, inverse[order[place]]) << "type " << type << " place " << place;
    }
}

// Only the last step of page 0 and the first of page 1 stay active within the two pages, so each
// search has to cross a page border. Steps 32 to 63 are not switched off here, yet step 40 on page
// 2 leads to 15, as pages past the count are no targets.
TEST(RunningDirection, NextStepTablesCrossIntoTheNextPageInUse)
{
    TestPattern pattern;
    pattern.seq().pageCount = 2;
    for (int s = 0; s < 32; ++s)
        if (s != 15 && s != 16)
            pattern.setInactive(s);
    CalcNextTotalStepIndexesWithDirection(pattern.get());
    EXPECT_EQ(16, pattern->nextTotalStepIndexFwd[15]);
    EXPECT_EQ(15, pattern->nextTotalStepIndexFwd[16]); // wraps from the last page to the first
    EXPECT_EQ(15, pattern->nextTotalStepIndexRev[16]);
    EXPECT_EQ(16, pattern->nextTotalStepIndexRev[15]);
    // A step of a page beyond the count leads into the pages in use.
    EXPECT_EQ(15, pattern->nextTotalStepIndexFwd[40]);
}

// With no active step to find, an entry names its own step, so a transport that follows the tables
// stays where it is.
TEST(RunningDirection, AllMasksEmptyMakesEveryStepItsOwnNext)
{
    TestPattern pattern;
    for (int s = 0; s < 64; ++s)
        pattern.setInactive(s);
    CalcNextTotalStepIndexesWithDirection(pattern.get());
    for (int s = 0; s < 64; ++s)
    {
        EXPECT_EQ(s, pattern->nextTotalStepIndexFwd[s]);
        EXPECT_EQ(s, pattern->nextTotalStepIndexRev[s]);
    }
}

// Two pages last two bars, so the four bars rendered run through steps 0 to 31 twice.
TEST(RunningDirection, TwoPagesPlayOneAfterTheOther)
{
    TestPattern pattern = numberedPattern(2);
    std::vector<int> expected;
    for (int s = 0; s < 32; ++s)
        expected.push_back(s);
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_EQ(expected, playedSteps(render(pattern, 4)));
}

TEST(RunningDirection, ReverseStartsOnTheLastStepOfTheLastPage)
{
    TestPattern pattern = numberedPattern(2);
    pattern->runDireRev = 1;
    std::vector<int> expected;
    for (int s = 31; s >= 0; --s)
        expected.push_back(s);
    EXPECT_EQ(expected, playedSteps(render(pattern, 2)));
}

TEST(RunningDirection, ReverseStartsOnTheNearestActiveStepBeforeAnInactiveLastOne)
{
    TestPattern pattern = numberedPattern(2);
    pattern->runDireRev = 1;
    pattern.setInactive(31);
    const auto steps = playedSteps(render(pattern, 1));
    // The assertion must come first, as the range taken below reads three entries from the start
    // of the list.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ((std::vector<int>{30, 29, 28}), std::vector<int>(steps.begin(), steps.begin() + 3));
}

// Step 15 falls on master steps 15 and 16, step 0 on 31 and 32. The expected list ends with the
// second forward run's step 1, which gives 34 entries; the remaining master steps of the three
// bars are not compared.
TEST(RunningDirection, AlternatePlaysTheEndStepsTwice)
{
    TestPattern pattern = numberedPattern(1);
    pattern->runDireAlt = 1;
    std::vector<int> expected;
    for (int s = 0; s < 16; ++s)
        expected.push_back(s);
    for (int s = 15; s >= 0; --s)
        expected.push_back(s);
    expected.push_back(0);
    expected.push_back(1);
    const auto steps = playedSteps(render(pattern, 3));
    ASSERT_GE(steps.size(), expected.size());
    EXPECT_EQ(expected, std::vector<int>(steps.begin(), steps.begin() + static_cast<long>(expected.size())));
}

TEST(RunningDirection, ReverseAlternatePlaysTheFirstStepTwiceOnItsWayBack)
{
    // Two pages, starting backward on step 31: the turn comes at the first
    // active step of the first page, not at the end of a page.
    TestPattern pattern = numberedPattern(2);
    // Both flags together: 32 steps backward and 16 forward fill the three bars, with step 0 on
    // master steps 31 and 32. Step 16, though first on its page, is played once on the way down.
    pattern->runDireRev = 1;
    pattern->runDireAlt = 1;
    std::vector<int> expected;
    for (int s = 31; s >= 0; --s)
        expected.push_back(s);
    for (int s = 0; s < 16; ++s)
        expected.push_back(s);
    const auto steps = playedSteps(render(pattern, 3));
    ASSERT_GE(steps.size(), expected.size());
    EXPECT_EQ(expected, std::vector<int>(steps.begin(), steps.begin() + static_cast<long>(expected.size())));
}

TEST(RunningDirection, InactiveStepsAreSkipped)
{
    TestPattern pattern = numberedPattern(1);
    pattern.setInactive(3);
    pattern.setInactive(7);
    // Fourteen active steps leave two of the 16 master steps over, so the pattern starts again
    // with 0 and 1 inside the same bar.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}),
              playedSteps(render(pattern, 1)));
}

TEST(RunningDirection, OnlyActiveStepIsPlayedOnEveryStep)
{
    TestPattern pattern = numberedPattern(1);
    for (int s = 1; s < 16; ++s)
        pattern.setInactive(s);
    // The parentheses matter: they build 16 entries of value 0, while braces would build a list of
    // the two numbers 16 and 0.
    EXPECT_EQ(std::vector<int>(16, 0), playedSteps(render(pattern, 1)));
}

TEST(RunningDirection, AllStepsInactiveIsSilentAndTheTransportsStay)
{
    TestPattern pattern = numberedPattern(1);
    for (int s = 0; s < 16; ++s)
        pattern.setInactive(s);
    EXPECT_TRUE(playedSteps(render(pattern, 2)).empty());

    // Engine state is global and a simulator releases its memory when it ends, so this one is kept
    // in scope while the transports are read after the two bars.
    SequencerSimulator simulator;
    RecordedSeq recorded;
    ASSERT_TRUE(simulator.StoreSequenceData(pattern.get(), recorded.block, velio_test::kHarmonizerWords, 2));
    EXPECT_EQ(0, gVsblTransport[0].step.stepIndex);
    EXPECT_EQ(0, gVsblTransport[0].step.pageIndex);
    EXPECT_EQ(0, gSlipTransport[0].step.stepIndex);
}
