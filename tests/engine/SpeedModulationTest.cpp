// Speed modulation: six shapes bend time inside a cycle of the pattern's
// rate (steps) by the depth D = (v - 64) / 64 below 64, (v - 64) / 63 from
// 64 on; every shape keeps the cycle's length.

#include "RenderTestSupport.h"

#include "engine/SequencerSimulator.h"
#include "engine/SpeedModulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velio_test::RecordedNote;

namespace
{

std::vector<RecordedNote> renderModulated(uint8_t type, uint8_t rate, uint8_t depth)
{
    velio_test::TestPattern pattern;
    for (int s = 0; s < 16; ++s)
        pattern.addNote(s, 0, 60 + s, 100, 1);
    pattern->speedModType = type;
    pattern->speedModRate = rate;
    pattern->speedModDepth = depth;
    const auto rendering = velio_test::render(pattern, 1);
    EXPECT_TRUE(rendering.ok);
    return velio_test::notesOf(*rendering.seq);
}

void expectUnmodulated(const std::vector<RecordedNote>& notes, const char* what)
{
    ASSERT_EQ(16u, notes.size()) << what;
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ(60 + k, notes[k].note) << what;
        EXPECT_EQ(k, notes[k].step) << what;
        EXPECT_EQ(0, notes[k].offset) << what;
    }
}

class SpeedModShape : public ::testing::Test
{
  protected:
    SequencerSimulator simulator; // fills the cosine table
};

} // namespace

TEST_F(SpeedModShape, CosineTableInterpolatesOnePeriodAndIsZeroOutsideIt)
{
    EXPECT_FLOAT_EQ(1.0f, COSINE(0.0f));
    EXPECT_NEAR(-1.0f, COSINE(3.14159265f), 1e-5);
    EXPECT_NEAR(0.0f, COSINE(1.5707964f), 1e-5);
    EXPECT_FLOAT_EQ(1.0f, COSINE(6.2831855f));
    EXPECT_EQ(0.0f, COSINE(-0.01f));
    EXPECT_EQ(0.0f, COSINE(6.3f));
    for (float x = 0.0f; x < 6.28f; x += 0.05f)
        EXPECT_NEAR(std::cos(x), COSINE(x), 2e-3) << x;
}

TEST_F(SpeedModShape, EveryShapeKeepsTheCycleLengthAndDepthZeroKeepsTime)
{
    const float L = 16.0f;
    for (uint32_t type = 0; type < SPEED_MOD_TYPE_NUM; ++type)
    {
        for (float D : {-1.0f, -0.5f, 0.5f, 1.0f})
        {
            EXPECT_NEAR(0.0f, CalcSpeedModPosition(type, 0.0f, L, D), 2e-4) << type << " " << D;
            EXPECT_NEAR(L, CalcSpeedModPosition(type, L, L, D), 2e-4) << type << " " << D;
        }
        for (float p = 0.125f; p < L; p += 0.5f)
            EXPECT_NEAR(p, CalcSpeedModPosition(type, p, L, 0.0f), 1e-5) << type << " " << p;
    }
}

TEST_F(SpeedModShape, EachShapeBendsTheInsideOfTheCycleByItsFormula)
{
    struct Case
    {
        uint32_t type;
        float p;
        float expected; // for a cycle of 16 steps at depth D = 0.5
    };
    const float k = 16.0f / (2.0f * 3.14159265f) * 0.5f; // D L / (2 pi)
    const Case cases[] = {
        {0, 2.0f, 2.25f},                             // rising quarter: p (1 + 2 D u)
        {0, 8.0f, 10.0f},                             // middle: p (1 + 2 D (1 - u)) - D L / 4
        {0, 14.0f, 14.25f},                           // last quarter: p (1 + 2 D (u - 2)) + 2 D L
        {1, 4.0f, 5.0f},                              // first half: p (1 + D (1 - 2 u))
        {1, 12.0f, 11.0f},                            // second half: p (1 - D (3 - 2 u)) + L D
        {2, 4.0f, 4.0f + k},                          // p + D L (1 - cos (2 pi u)) / (2 pi)
        {2, 8.0f, 8.0f + 2 * k}, {3, 4.0f, 4.0f + k}, // p + D L cos (pi / 2 - 2 pi u) / (2 pi)
        {3, 12.0f, 12.0f - k},   {4, 8.0f, 10.0f},    // p (1 + D (1 - u))
        {4, 12.0f, 13.5f},       {5, 4.0f, 6.0f},     // (1 + D) p, then (1 - D) p + L D
        {5, 12.0f, 14.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected, CalcSpeedModPosition(c.type, c.p, 16.0f, 0.5f), 1e-3)
            << "type " << c.type << " p " << c.p;
}

TEST_F(SpeedModShape, SineAtDepthMinusOneLagsBehindThroughoutTheCycle)
{
    for (float p = 0.25f; p < 16.0f; p += 0.25f)
        EXPECT_LT(CalcSpeedModPosition(2, p, 16.0f, -1.0f), p) << p;
}

TEST_F(SpeedModShape, SquareAtFullDepthRunsTwiceAsFastThenRestsJustBeforeTheCycleEnds)
{
    EXPECT_FLOAT_EQ(0.0001f, CalcSpeedModPosition(5, 0.0f, 16.0f, 1.0f));
    EXPECT_FLOAT_EQ(6.0f, CalcSpeedModPosition(5, 3.0f, 16.0f, 1.0f));
    EXPECT_FLOAT_EQ(16.0f - 0.0001f, CalcSpeedModPosition(5, 8.0f, 16.0f, 1.0f));
    EXPECT_FLOAT_EQ(16.0f - 0.0001f, CalcSpeedModPosition(5, 12.5f, 16.0f, 1.0f));
}

TEST(SpeedModRender, DepthSixtyFourChangesNothingForAnyShape)
{
    for (uint8_t type = 0; type < SPEED_MOD_TYPE_NUM; ++type)
        expectUnmodulated(renderModulated(type, 16, 64), "depth 64");
}

TEST(SpeedModRender, SquareAtFullDepthPacksTheCycleIntoItsFirstHalf)
{
    // A depth byte past the 128 normalised values plays as full depth.
    for (uint8_t depth : {127, 200})
    {
        const auto notes = renderModulated(5, 16, depth);
        ASSERT_EQ(16u, notes.size()) << "depth " << int(depth);
        for (int k = 0; k < 16; ++k)
        {
            EXPECT_EQ(60 + k, notes[k].note);
            EXPECT_EQ(k / 2, notes[k].step) << "step " << k;
            EXPECT_EQ(k % 2 == 0 ? 0 : 3, notes[k].offset) << "step " << k;
        }
    }
}

TEST(SpeedModRender, RateZeroPlaysWithoutModulation)
{
    expectUnmodulated(renderModulated(5, 0, 127), "rate 0");
}
