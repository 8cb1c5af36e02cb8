// Swing: the warp w(x) = (1 - S) x + (S / 2) x^2 over a pair of steps, so
// the second step of a pair starts at x = 1 (swing 0), sqrt(5) - 1 (swing
// 50) or sqrt(2) (swing 100).

#include "RenderTestSupport.h"

#include "engine/SequencerSimulator.h"
#include "engine/Swing.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Checks swing at two levels. The fixture's tests put a swing amount and an offset-transport
// position into the globals of track 0, call CalcSwingTransport and read the warped position from
// gSwingTransport; one of them follows the amount from the pattern's byte to its normalised value
// instead. The last test renders three notes and looks at the sixth each one lands in. As input
// and result are globals, a test has to write every input before the call.
class SwingLink : public ::testing::Test
{
  protected:
    SequencerSimulator simulator;

    // Returns a copy, so a result stays valid after the next call. The sixth is derived from the
    // position (0.5 gives 3) to keep the two consistent, and the reset bit is cleared because a
    // restart would move the bar to 0.
    TransportPosition swingOf(float swing, int step, float posInStep, int bar = 3)
    {
        m_normalizedSwingValue[0] = swing;
        gTransportResetTimingBit = 0;
        TransportPosition& offset = gOffsetTransport[0];
        offset.master.stepIndex = static_cast<uint8_t>(step);
        offset.master.barIndex = static_cast<uint16_t>(bar);
        offset.posInStep = posInStep;
        offset.master.offsetIndex = static_cast<uint8_t>(static_cast<int>(posInStep * 6.0f));
        CalcSwingTransport(0);
        return gSwingTransport[0];
    }
};

} // namespace

TEST_F(SwingLink, SwingZeroLeavesTheOffsetTransportAsItIs)
{
    for (int step : {0, 1, 6, 15})
        for (float pos : {0.0f, 0.25f, 0.5f, 0.99f})
        {
            const TransportPosition swung = swingOf(0.0f, step, pos);
            EXPECT_EQ(step, swung.master.stepIndex);
            EXPECT_FLOAT_EQ(pos, swung.posInStep);
            EXPECT_EQ(static_cast<int>(pos * 6.0f), swung.master.offsetIndex);
            EXPECT_EQ(3, swung.master.barIndex);
        }
}

TEST_F(SwingLink, OddStepIsDelayedAsTheWarpComputes)
{
    struct Case
    {
        float swing;
        int step;
        float pos;
        int expectedStep;
        float expectedPos;
    };
    const Case cases[] = {
        {1.0f, 1, 0.0f, 0, 0.5f},    // w(1) = 1/2
        {0.5f, 1, 0.0f, 0, 0.75f},   // w(1) = 3/4
        {1.0f, 0, 0.5f, 0, 0.125f},  // w(1/2) = 1/8
        {1.0f, 1, 0.5f, 1, 0.125f},  // w(3/2) = 9/8
        {0.5f, 1, 0.5f, 1, 0.3125f}, // w(3/2) = 3/4 + 9/16
        {1.0f, 13, 0.0f, 12, 0.5f},  // pairs start at even steps
    };
    for (const Case& c : cases)
    {
        // The warp works on the position in the pair: step 13 at 0.0 is x = 1 of the pair starting
        // at 12, and w(1) = 0.5 puts it at step 12, 0.5.
        const TransportPosition swung = swingOf(c.swing, c.step, c.pos);
        EXPECT_EQ(c.expectedStep, swung.master.stepIndex) << c.swing << " " << c.step << " " << c.pos;
        EXPECT_NEAR(c.expectedPos, swung.posInStep, 1e-6) << c.swing << " " << c.step << " " << c.pos;
        // The sixth has to follow the warped position, not the incoming one: 0.3125 x 6 = 1.875
        // gives sixth 1, where the input 0.5 had sixth 3.
        EXPECT_EQ(static_cast<int>(c.expectedPos * 6.0f), swung.master.offsetIndex);
    }
}

TEST_F(SwingLink, SecondStepOfThePairStartsWhereTheWarpReachesOne)
{
    struct Case
    {
        float swing;
        float start; // position in the pair
    };
    // Solutions of w(x) = 1: for swing 0.5, x^2 + 2x - 4 = 0 gives sqrt(5) - 1; for swing 1, x^2 /
    // 2 = 1 gives sqrt(2).
    const Case cases[] = {{0.5f, 1.2360680f}, {1.0f, 1.4142136f}};
    for (const Case& c : cases)
    {
        // Subtracting 1 turns the position in the pair into one inside step 1. A thousandth of a
        // step to either side must fall on different sides of the step boundary.
        EXPECT_EQ(0, swingOf(c.swing, 1, c.start - 1.0f - 0.001f).master.stepIndex) << c.swing;
        EXPECT_EQ(1, swingOf(c.swing, 1, c.start - 1.0f + 0.001f).master.stepIndex) << c.swing;
    }
}

TEST_F(SwingLink, RestartedTransportStartsThePairAgainAtBarZero)
{
    // The globals are written here directly, because swingOf clears the very bit this test needs.
    m_normalizedSwingValue[0] = 1.0f;
    gOffsetTransport[0].master.stepIndex = 0;
    gOffsetTransport[0].master.barIndex = 5;
    gOffsetTransport[0].posInStep = 0.5f;
    gTransportResetTimingBit = 1;
    CalcSwingTransport(0);
    gTransportResetTimingBit = 0;
    const TransportPosition& swung = gSwingTransport[0];
    EXPECT_EQ(0, swung.master.barIndex);
    EXPECT_EQ(0, swung.master.stepIndex);
    EXPECT_FLOAT_EQ(0.125f, swung.posInStep);
    // After a restart no earlier position counts, so the delta is the whole distance from the
    // start: w(0.5) = 0.125.
    EXPECT_FLOAT_EQ(0.125f, swung.delta);
}

TEST_F(SwingLink, SwingIsTakenFromThePatternClampedAndChangedWithinItsRange)
{
    PatternDataV3_* pattern = GetActivePatternData(0);
    pattern->swingValue = 50;
    UpdateAccordingToCurrentSwingValue(0);
    EXPECT_FLOAT_EQ(0.5f, m_normalizedSwingValue[0]);
    pattern->swingValue = 230;
    UpdateAccordingToCurrentSwingValue(0);
    EXPECT_FLOAT_EQ(1.0f, m_normalizedSwingValue[0]);

    pattern->swingValue = 95;
    // 95 + 10 stops at 100 and 100 - 120 stops at 0. The adder also refreshes the normalised
    // value, so no separate update call is needed.
    AddSwingValue(0, 10);
    EXPECT_EQ(100, pattern->swingValue);
    EXPECT_FLOAT_EQ(1.0f, m_normalizedSwingValue[0]);
    AddSwingValue(0, -120);
    EXPECT_EQ(0, pattern->swingValue);
    EXPECT_FLOAT_EQ(0.0f, m_normalizedSwingValue[0]);
}

TEST(SwingRender, OddStepsComeLateByTheSwingAndEvenStepsStayOnTheGrid)
{
    struct Case
    {
        uint8_t swing;
        int oddOffset; // sixth of the master step in which step 1 starts
    };
    // Starts at 1, 1.236 and 1.414 steps; a byte above 100 plays as 100.
    const Case cases[] = {{0, 0}, {50, 1}, {100, 2}, {230, 2}};
    for (const Case& c : cases)
    {
        velio_test::TestPattern pattern;
        pattern.addNote(0, 0, 60, 100, 1);
        pattern.addNote(1, 0, 61, 100, 1);
        pattern.addNote(2, 0, 62, 100, 1);
        pattern->swingValue = c.swing;
        const auto rendering = velio_test::render(pattern, 1);
        ASSERT_TRUE(rendering.ok);
        const auto notes = velio_test::notesOf(*rendering.seq);
        // The indexed reads below need all three notes, so a missing one ends the test.
        ASSERT_EQ(3u, notes.size()) << "swing " << int(c.swing);
        EXPECT_EQ(0, notes[0].step);
        EXPECT_EQ(0, notes[0].offset);
        EXPECT_EQ(1, notes[1].step) << "swing " << int(c.swing);
        EXPECT_EQ(c.oddOffset, notes[1].offset) << "swing " << int(c.swing);
        EXPECT_EQ(2, notes[2].step);
        EXPECT_EQ(0, notes[2].offset);
    }
}
