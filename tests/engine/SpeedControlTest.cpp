// Speed control: half speed, hold and double speed from the automation in
// byte 1 of the steps (1 half, 2..7 hold from sixth v - 2, 8 double, 9 go
// on, 0 end), and the jump back to the unchanged position when it ends.

#include "RenderTestSupport.h"

#include "engine/SequencerSimulator.h"
#include "engine/SpeedControl.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Note 60 + k on every step k; byte 1 of steps 0.. as given.
std::vector<std::vector<int>> renderControlled(const std::vector<uint8_t>& codes)
{
    velio_test::TestPattern pattern;
    // The note number names the step it came from, so a test can tell which step sounded wherever
    // it lands.
    for (int s = 0; s < 16; ++s)
        pattern.addNote(s, 0, 60 + s, 100, 1);
    for (size_t s = 0; s < codes.size(); ++s)
        pattern.seq().automation[s][AUTOMATION_SPEED_CTRL] = codes[s];
    const auto rendering = velio_test::render(pattern, 1);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a vector.
    EXPECT_TRUE(rendering.ok);
    std::vector<std::vector<int>> out;
    for (const auto& n : velio_test::notesOf(*rendering.seq))
        out.push_back({n.step, n.offset, n.note});
    return out;
}

// Gives the rows an unchanged track plays from the given step to the end of the bar: normalFrom(3)
// holds 13 rows, from {3, 0, 63} to {15, 0, 75}.
std::vector<std::vector<int>> normalFrom(int step)
{
    std::vector<std::vector<int>> out;
    for (int k = step; k < 16; ++k)
        out.push_back({k, 0, 60 + k});
    return out;
}

// Calls the speed functions directly on track 0 instead of rendering. They take their input from
// globals and leave their results there, so the order of the calls inside a test matters.
class SpeedControlState : public ::testing::Test
{
  protected:
    SequencerSimulator simulator;

    // The transport state is a global that outlives the fixture. Resetting it here also covers a
    // test that ends early or leaves the transport playing.
    void TearDown() override { gTransportState = kTransportStopped; }

    void standOn(int step, int sixth)
    {
        gSlipTransport[0].step.pageIndex = 0;
        gSlipTransport[0].step.directionIndex = static_cast<uint8_t>(step);
        gSlipTransport[0].step.stepIndex = static_cast<uint8_t>(step);
        gSlipTransport[0].step.offsetIndex = static_cast<uint8_t>(sixth);
    }
};

} // namespace

TEST(SpeedControlRender, HalfSpeedSegmentEndsWithAJumpToTheUnchangedPosition)
{
    // Half speed over steps 0..2: step 1 sounds about two steps in; at step
    // 3 the track jumps to where it would be, so step 2 never sounds.
    const auto got = renderControlled({1, 9, 9, 0});
    // The checks below read got[1] and begin() + 2, so a shorter result has to end the test here.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ((std::vector<int>{0, 0, 60}), got[0]);
    EXPECT_EQ(61, got[1][2]);
    // At half speed step 1 is due 2 x 6 = 12 sixths in. One sixth of tolerance lets both {1, 5}
    // and {2, 0} pass.
    const int sixths = got[1][0] * 6 + got[1][1];
    EXPECT_GE(sixths, 11);
    EXPECT_LE(sixths, 12);
    std::vector<std::vector<int>> rest(got.begin() + 2, got.end());
    EXPECT_EQ(normalFrom(3), rest);
}

TEST(SpeedControlRender, DoubleSpeedSegmentPlaysTwiceAsFastThenJumpsBack)
{
    // Step k starts at k / 2 steps, so step 5 lands at step 2, sixth 3. Steps 3, 4 and 5 then
    // sound a second time, because the jump goes back to the unchanged position at step 3.
    auto expected =
        std::vector<std::vector<int>>{{0, 0, 60}, {0, 3, 61}, {1, 0, 62}, {1, 3, 63}, {2, 0, 64}, {2, 3, 65}};
    for (const auto& n : normalFrom(3))
        expected.push_back(n);
    EXPECT_EQ(expected, renderControlled({8, 9, 9, 0}));
}

TEST(SpeedControlRender, HoldFromTheThirdSixthStopsTheTrackUntilTheSegmentEnds)
{
    // Code 4 holds from sixth 4 - 2 = 2. The note of step 0 starts at sixth 0 and still sounds,
    // while steps 1 and 2 are never reached.
    auto expected = std::vector<std::vector<int>>{{0, 0, 60}};
    for (const auto& n : normalFrom(3))
        expected.push_back(n);
    EXPECT_EQ(expected, renderControlled({4, 9, 9, 0}));
}

TEST_F(SpeedControlState, HoldCodeHoldsFromItsSixthOnAndCodesAboveNineChangeNothing)
{
    gTransportState = kTransportPlaying;
    // A reference into the live pattern, so the later assignment of 77 is what the next call
    // reads.
    uint8_t& code = GetActivePatternData(0)->seqData.automation[6][AUTOMATION_SPEED_CTRL];
    code = 4;
    const uint8_t expected[6] = {0, 0, 2, 2, 2, 2};
    for (int o = 0; o < 6; ++o)
    {
        standOn(6, o);
        ApplySpeedCtrlAutomation(0);
        EXPECT_EQ(expected[o], gAutomationState[0]) << "sixth " << o;
    }
    EXPECT_EQ(6, m_applyAutomationStartIndex[0]);
    EXPECT_EQ(0, gIsSpeedCtrlReleased & 1);

    // Standing on sixth 0, where code 4 gave state 0, shows that 77 leaves the hold in force
    // instead of working the state out again.
    code = 77;
    standOn(6, 0);
    ApplySpeedCtrlAutomation(0);
    EXPECT_EQ(2, gAutomationState[0]);

    // A new segment at another step first releases the one in force.
    GetActivePatternData(0)->seqData.automation[7][AUTOMATION_SPEED_CTRL] = 8;
    standOn(7, 0);
    ApplySpeedCtrlAutomation(0);
    EXPECT_EQ(3, gAutomationState[0]);
    EXPECT_NE(0, gIsSpeedCtrlReleased & 1);
}

TEST_F(SpeedControlState, LiveStatesAreReservedWhilePlayingHalfAndDoubleAtTheStepHoldAtTheSixth)
{
    gTransportState = kTransportPlaying;
    SetSpeedCtrlState(0, kSpeedCtrlHalf);
    EXPECT_EQ(0, gSpeedCtrlState[0]);
    // Each of the two apply functions takes only its own kinds: this one leaves a reserved half
    // speed waiting, and the other one leaves a reserved hold waiting.
    ApplySpeedCtrlGateHoldReservation(0);
    EXPECT_EQ(0, gSpeedCtrlState[0]);
    ApplySpeedCtrlHalfDoubleReservation(0);
    EXPECT_EQ(kSpeedCtrlHalf, gSpeedCtrlState[0]);
    // 240 stands for "nothing reserved", so the state is not applied a second time.
    EXPECT_EQ(240, gSpeedCtrlReservation);

    SetSpeedCtrlState(0, kSpeedCtrlHold);
    ApplySpeedCtrlHalfDoubleReservation(0);
    EXPECT_EQ(kSpeedCtrlHalf, gSpeedCtrlState[0]);
    ApplySpeedCtrlGateHoldReservation(0);
    EXPECT_EQ(kSpeedCtrlHold, gSpeedCtrlState[0]);

    // Cleared first, so that the bit found set below must come from the return to normal speed.
    gIsSpeedCtrlReleased = 0;
    SetSpeedCtrlState(0, kSpeedCtrlNormal);
    ApplySpeedCtrlHalfDoubleReservation(0);
    EXPECT_EQ(kSpeedCtrlNormal, gSpeedCtrlState[0]);
    EXPECT_NE(0, gIsSpeedCtrlReleased & 1);
    EXPECT_EQ(255, m_applyAutomationStartIndex[0]);

    // With the transport stopped there is no step to wait for, and the state is in force without
    // an apply call.
    gTransportState = kTransportStopped;
    SetSpeedCtrlState(0, kSpeedCtrlDouble);
    EXPECT_EQ(kSpeedCtrlDouble, gSpeedCtrlState[0]);
    gSpeedCtrlState[0] = 0;
}

TEST_F(SpeedControlState, HalfAndDoubleScaleTheBentDeltaAndHoldStandsStill)
{
    struct Case
    {
        uint8_t state;
        float delta;
        float pos;
        int step;
    };
    // From step 3, 0.75 with a bent delta of 0.4.
    const Case cases[] = {
        {kSpeedCtrlHalf, 0.2f, 0.95f, 3}, {kSpeedCtrlDouble, 0.8f, 0.55f, 4}, {kSpeedCtrlHold, 0.0f, 0.75f, 3}};
    for (const Case& c : cases)
    {
        // The calculation moves this position on in place, so each case has to start from a fresh
        // one. Double speed gives 0.75 + 0.8 = 1.55, which carries into step 4 at 0.55.
        gSpeedCtrlTransport[0] = cInitTransportPositionV1;
        gSpeedCtrlTransport[0].master.stepIndex = 3;
        gSpeedCtrlTransport[0].posInStep = 0.75f;
        gGrooveBendTransport[0].delta = 0.4f;
        gSpeedCtrlState[0] = c.state;
        CalcSpeedCtrlTransport(0, 1);
        const TransportPosition& t = gSpeedCtrlTransport[0];
        EXPECT_FLOAT_EQ(c.delta, t.delta) << int(c.state);
        EXPECT_NEAR(c.pos, t.posInStep, 1e-6) << int(c.state);
        EXPECT_EQ(c.step, t.master.stepIndex) << int(c.state);
    }
    gSpeedCtrlState[0] = 0;
}
