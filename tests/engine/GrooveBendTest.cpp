// Groove bend: the automation bytes of the sixths of a step push the
// track's position up to one step on (127) or back (0); 64 leaves it. A
// position bent back never makes the track run backwards: it waits.

#include "RenderTestSupport.h"

#include "engine/GrooveBend.h"
#include "engine/SequencerSimulator.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

#include <vector>

using velio_test::RecordedNote;

namespace
{

// Note 60 + k on every step k, every sixth of every step bent by value.
std::vector<RecordedNote> renderBent(uint8_t value)
{
    velio_test::TestPattern pattern;
    for (int s = 0; s < 16; ++s)
    {
        pattern.addNote(s, 0, 60 + s, 100, 1);
        for (int o = 0; o < STEP_OFFSET_NUM; ++o)
            pattern.seq().automation[s][AUTOMATION_GROOVE_BEND + o] = value;
    }
    const auto rendering = velio_test::render(pattern, 1);
    EXPECT_TRUE(rendering.ok);
    return velio_test::notesOf(*rendering.seq);
}

class GrooveBendLink : public ::testing::Test
{
  protected:
    SequencerSimulator simulator;

    void TearDown() override { gTransportState = kTransportStopped; }
};

} // namespace

TEST(GrooveBendRender, CentreValueLeavesTheTiming)
{
    const auto notes = renderBent(64);
    ASSERT_EQ(16u, notes.size());
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ(60 + k, notes[k].note);
        EXPECT_EQ(k, notes[k].step);
        EXPECT_EQ(0, notes[k].offset);
    }
}

TEST(GrooveBendRender, FullBendOnPlaysEachStepOneStepEarlier)
{
    // The bend is read at the first sixth and acts from the next tick: the
    // track jumps a whole step into the same sixth of step 1, which crosses
    // no sixth and so passes over step 1's notes; from then on step k
    // sounds at master step k - 1 and the next bar's step 0 at step 15.
    const auto notes = renderBent(127);
    std::vector<std::vector<int>> got;
    for (const auto& n : notes)
        got.push_back({n.step, n.offset, n.note});
    std::vector<std::vector<int>> expected = {{0, 0, 60}};
    for (int k = 2; k < 16; ++k)
        expected.push_back({k - 1, 0, 60 + k});
    expected.push_back({15, 0, 60});
    EXPECT_EQ(expected, got);
}

TEST(GrooveBendRender, FullBendBackWaitsOneStepThenPlaysEachStepOneStepLater)
{
    const auto notes = renderBent(0);
    std::vector<std::vector<int>> got;
    for (const auto& n : notes)
        got.push_back({n.step, n.offset, n.note});
    std::vector<std::vector<int>> expected = {{0, 0, 60}};
    for (int k = 1; k < 15; ++k)
        expected.push_back({k + 1, 0, 60 + k});
    EXPECT_EQ(expected, got);
}

TEST_F(GrooveBendLink, BytesWithTheTopBitSetKeepThePreviousSixthsBend)
{
    gTransportState = kTransportPlaying;
    uint8_t* bytes = &GetActivePatternData(0)->seqData.automation[0][AUTOMATION_GROOVE_BEND];
    bytes[0] = 100;
    bytes[1] = 128;
    bytes[2] = 255;
    bytes[3] = 0;
    const uint8_t expected[4] = {100, 100, 100, 0};
    gSlipTransport[0].step.pageIndex = 0;
    gSlipTransport[0].step.directionIndex = 0;
    for (int o = 0; o < 4; ++o)
    {
        gSlipTransport[0].step.offsetIndex = static_cast<uint8_t>(o);
        ApplyGrooveBendReservation(0);
        EXPECT_EQ(expected[o], GetGrooveBendAutomationValue(0)) << "sixth " << o;
    }
}

TEST_F(GrooveBendLink, LiveValueGlidesToItsReservationByEightPerSixthAndIsParkedWhenStopped)
{
    gTransportState = kTransportPlaying;
    SetGrooveBendValue(0, 84);
    const int expected[4] = {72, 80, 84, 84};
    for (int v : expected)
    {
        ApplyGrooveBendReservation(0);
        EXPECT_EQ(v, gGrooveBendValue[0]);
    }
    EXPECT_EQ(0, m_reservedTrackIndexBit & 1);

    gTransportState = kTransportStopped;
    ApplyGrooveBendReservation(0);
    EXPECT_EQ(64, gGrooveBendValue[0]);
    EXPECT_EQ(84, m_grooveBendReservation[0]);
    EXPECT_NE(0, m_reservedTrackIndexBit & 1);
}

TEST_F(GrooveBendLink, BentPositionThatFallsBehindHoldsTheLastOneWithoutDelta)
{
    gTransportState = kTransportPlaying;
    gTransportResetTimingBit = 0;
    TransportPosition& modulated = gSpeedModTransport[0];
    modulated = cInitTransportPositionV1;
    modulated.master.barIndex = 2;
    modulated.master.stepIndex = 5;
    modulated.posInStep = 0.5f;

    SetGrooveBendValue(0, 127);
    for (int i = 0; i < 8; ++i)
        ApplyGrooveBendReservation(0);
    ASSERT_EQ(127, gGrooveBendValue[0]);
    CalcGrooveBendTransport(0);
    EXPECT_EQ(6, gGrooveBendTransport[0].master.stepIndex);
    EXPECT_FLOAT_EQ(0.5f, gGrooveBendTransport[0].posInStep);

    // From +1 to -1: the bent position lies two steps back.
    gGrooveBendValue[0] = 0;
    modulated.posInStep = 0.6f;
    CalcGrooveBendTransport(0);
    EXPECT_EQ(6, gGrooveBendTransport[0].master.stepIndex);
    EXPECT_FLOAT_EQ(0.5f, gGrooveBendTransport[0].posInStep);
    EXPECT_FLOAT_EQ(0.0f, gGrooveBendTransport[0].delta);

    // Caught up: the underlying position is two steps on.
    modulated.master.stepIndex = 7;
    modulated.posInStep = 0.75f;
    CalcGrooveBendTransport(0);
    EXPECT_EQ(6, gGrooveBendTransport[0].master.stepIndex);
    EXPECT_FLOAT_EQ(0.75f, gGrooveBendTransport[0].posInStep);
    EXPECT_FLOAT_EQ(0.25f, gGrooveBendTransport[0].delta);
    gGrooveBendValue[0] = 64;
}
