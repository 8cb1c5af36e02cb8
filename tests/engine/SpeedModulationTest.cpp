// Speed modulation: six shapes bend time inside a cycle of the pattern's
// rate (steps) by the depth D = (v - 64) / 64 below 64, (v - 64) / 63 from
// 64 on; every shape keeps the cycle's length.

#include "RenderTestSupport.h"

#include "engine/SequencerSimulator.h"
#include "engine/SpeedModulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using render_test::RecordedNote;

namespace
{

std::vector<RecordedNote> renderModulated(uint8_t type, uint8_t rate, uint8_t depth)
{
    render_test::TestPattern pattern;
    for (int s = 0; s < 16; ++s)
        pattern.addNote(s, 0, 60 + s, 100, 1);
    pattern->speedModType = type;
    pattern->speedModRate = rate;
    pattern->speedModDepth = depth;
    const auto rendering = render_test::render(pattern, 1);
    EXPECT_TRUE(rendering.ok);
    return render_test::notesOf(*rendering.seq);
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
    SequencerSimulator simulator;  // fills the cosine table
};

}  // namespace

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
