// Master clock, transports and their arithmetic, fixed length and tempo.

#include "RenderTestSupport.h"

#include "engine/EngineShared.h"
#include "engine/InterruptProc.h"
#include "engine/NotePipeline.h"
#include "engine/StepTrigger.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

using velio_test::notesOf;
using velio_test::RecordedNote;
using velio_test::render;
using velio_test::TestPattern;

namespace
{

// Fields other than these three keep their initial values, so two positions built here differ only
// in bar, step and fraction.
TransportPosition masterAt(int bar, int step, float posInStep)
{
    TransportPosition p = cInitTransportPositionV1;
    p.master.barIndex = static_cast<uint16_t>(bar);
    p.master.stepIndex = static_cast<uint8_t>(step);
    p.posInStep = posInStep;
    return p;
}

// Set-up as a rendering does it, up to the start of playback.
void startPlaying()
{
    // The first call after set-up yields no step delta, as
    // FirstCallAfterBpmSetUpHasNoDeltaSoNoStart shows. Using it up here, while stopped, lets the
    // first call after the switch to playing move the clock. The tests count their calls from
    // after these ten.
    for (int i = 0; i < 10; ++i)
        RunInterruptProc();
    SetTransportState(kTransportPlaying);
}

} // namespace

// One call at 120 BPM advances 0.016 of a step, so 62 calls reach 0.992 and call 63 reaches 1.008,
// the first position inside step 1. A bar of 16 steps takes 1000 calls, and the new bar is
// expected one call later: call 1000 is still in step 15, call 1001 opens bar 1.
TEST(Transport, MasterClockAt120BpmEntersEachBarOnCall1000kPlusOne)
{
    SequencerSimulator simulator;
    ASSERT_EQ(1200, gBpmAsX10);
    startPlaying();
    int call = 0;
    auto runTo = [&call](int target)
    {
        while (call < target)
        {
            RunInterruptProc();
            ++call;
        }
    };
    runTo(62);
    EXPECT_EQ(0, gPureTransport.master.stepIndex);
    runTo(63);
    EXPECT_EQ(1, gPureTransport.master.stepIndex);
    // Going on for 32 bars shows that adding a small float on each call never shifts the bar entry
    // by even one call.
    for (int k = 1; k <= 32; ++k)
    {
        runTo(1000 * k);
        EXPECT_EQ(k - 1, gPureTransport.master.barIndex) << "call " << call;
        EXPECT_EQ(15, gPureTransport.master.stepIndex) << "call " << call;
        runTo(1000 * k + 1);
        EXPECT_EQ(k, gPureTransport.master.barIndex) << "call " << call;
        EXPECT_EQ(0, gPureTransport.master.stepIndex) << "call " << call;
    }
}

// Does not use startPlaying(), whose ten calls would use up the one under test. The first call
// leaves the start request pending and the position at 0; the second consumes the request and
// advances by 0.016.
TEST(Transport, FirstCallAfterBpmSetUpHasNoDeltaSoNoStart)
{
    SequencerSimulator simulator;
    SetTransportState(kTransportPlaying);
    RunInterruptProc();
    EXPECT_EQ(1, gReqSequenceStart);
    EXPECT_EQ(0.0f, gPureTransport.posInStep);
    EXPECT_EQ(-1.0f, gSlaveDeltaPpq);
    RunInterruptProc();
    EXPECT_EQ(0, gReqSequenceStart);
    EXPECT_FLOAT_EQ(0.016f, gPureTransport.posInStep);
}

// 300 calls bring the clock to about step 4.8 and the asserts establish a sounding note, so the
// zeros expected after the stop are real changes, not initial values.
TEST(Transport, StoppingClearsTriggersAndAdvancesTheRecordPosition)
{
    SequencerSimulator simulator;
    startPlaying();
    for (int i = 0; i < 300; ++i)
        RunInterruptProc();
    EXPECT_EQ(kTransportPlaying, gTransportState);
    // Bar 0 is being recorded; a held note sounds on track 3.
    ASSERT_EQ(0, m_RecordPosIndex);
    MakeMidiNoteOnDatasForTrg(3, 60, 100, 0, 50.0f);
    ASSERT_EQ(1, gPolyphonyTrg[3]);

    SetTransportState(kTransportStopped);
    EXPECT_EQ(kTransportStopped, gTransportState);
    EXPECT_EQ(0, gPureTransport.master.stepIndex);
    EXPECT_EQ(0.0f, gPureTransport.posInStep);
    // Leaving play completes the bar position being recorded.
    EXPECT_EQ(1, m_RecordPosIndex);
    EXPECT_EQ(1u, m_RecordedBit);
    EXPECT_EQ(0, gPolyphonyTrg[3]);
    EXPECT_FALSE(NN128BitHas(gNoteOnStatNNTrgBit_now[3], 60));
}

// From 15.9 to 0.1 is -15.8, and adding the 16 steps of a bar gives 0.2. A second position
// slightly earlier in the same step is treated differently: 3.5 to 3.25 gives exactly 0, neither
// -0.25 nor a wrapped 15.75.
TEST(Transport, DiffIgnoringBarsWrapsAtSixteenSteps)
{
    const TransportPosition a = masterAt(0, 15, 0.9f);
    const TransportPosition b = masterAt(0, 0, 0.1f);
    EXPECT_NEAR(0.2f, DiffTransportPositionIgnoringBarIndex(&a, &b), 1e-6f);
    const TransportPosition c = masterAt(0, 3, 0.5f);
    const TransportPosition d = masterAt(0, 3, 0.25f);
    EXPECT_EQ(0.0f, DiffTransportPositionIgnoringBarIndex(&c, &d));
}

// The result is the second position minus the first, a bar counting as 16 steps: 48.25 - 47.5 =
// 0.75. Going back over the bar line gives 47 - 48 = -1, without wrapping.
TEST(Transport, DiffCountsBarsAndKeepsNegativeDistances)
{
    const TransportPosition a = masterAt(2, 15, 0.5f);
    const TransportPosition b = masterAt(3, 0, 0.25f);
    EXPECT_FLOAT_EQ(0.75f, DiffTransportPosition(&a, &b));
    const TransportPosition c = masterAt(3, 0, 0.0f);
    const TransportPosition d = masterAt(2, 15, 0.0f);
    EXPECT_FLOAT_EQ(-1.0f, DiffTransportPosition(&c, &d));
    const TransportPosition e = masterAt(1, 4, 0.125f);
    const TransportPosition f = masterAt(1, 4, 0.5f);
    EXPECT_FLOAT_EQ(0.375f, DiffTransportPosition(&e, &f));
}

struct TargetCase
{
    int code;
    float position;
    int whole;
    float fraction;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter of a failing case.
void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << "code " << c.code << " at " << c.position;
}

class TransportTargetPps : public ::testing::TestWithParam<TargetCase>
{
};

TEST_P(TransportTargetPps, RoundsDownToTheGridAndAddsTheLength)
{
    const TargetCase c = GetParam();
    // No case expects 99, so an output left unwritten fails the comparison.
    uint8_t whole = 99;
    float fraction = 99.0f;
    CalcTargetPps(c.code, &whole, &fraction, c.position);
    EXPECT_EQ(c.whole, whole);
    EXPECT_FLOAT_EQ(c.fraction, fraction);
}

INSTANTIATE_TEST_SUITE_P(Codes, TransportTargetPps,
                         ::testing::Values(TargetCase{0, 0.7f, 8, 0.0f}, TargetCase{3, 0.99f, 1, 0.0f},
                                           TargetCase{4, 0.4f, 0, 0.5f}, TargetCase{4, 0.6f, 1, 0.0f},
                                           TargetCase{11, 0.2f, 1, 0.5f}, TargetCase{6, 0.2f, 1, 1.0f / 3.0f},
                                           TargetCase{6, 0.33333334f, 1, 2.0f / 3.0f},
                                           TargetCase{6, 0.5f, 1, 2.0f / 3.0f}, TargetCase{6, 0.7f, 2, 0.0f},
                                           TargetCase{5, 0.1f, 2, 2.0f / 3.0f}, TargetCase{12, 0.1f, 0, 0.75f},
                                           TargetCase{12, 0.3f, 1, 0.0f}, TargetCase{12, 0.6f, 1, 0.25f},
                                           TargetCase{12, 0.8f, 1, 0.5f}, TargetCase{9, 0.5f, 6, 0.0f}));

// 13 is one above the highest code used in the cases above; both outputs must keep the caller's
// values.
TEST(Transport, TargetPpsWithUnknownCodeWritesNothing)
{
    uint8_t whole = 42;
    float fraction = 4.2f;
    CalcTargetPps(13, &whole, &fraction, 0.5f);
    EXPECT_EQ(42, whole);
    EXPECT_EQ(4.2f, fraction);
}

// Values are tenths of a BPM, limited to 30.0 and 300.0. InitBpm with a null argument replaces the
// too low 10.0 by 120.0 instead of raising it to the minimum. With a last argument of 1,
// AddBpmAsX10 lands on a whole BPM on the side it came from: 1205 - 10 = 1195 becomes 1200, 1200 +
// 15 = 1215 becomes 1210. With 0 the sum 1213 stays as it is.
TEST(Transport, TempoIsClampedToItsRange)
{
    SequencerSimulator simulator;
    SetBpmForProject(200);
    EXPECT_EQ(300, gBpmAsX10);
    SetBpmForProject(4000);
    EXPECT_EQ(3000, gBpmAsX10);
    gBpmAsX10 = 100;
    InitBpm(nullptr);
    EXPECT_EQ(1200, gBpmAsX10);
    gBpmAsX10 = 1205;
    AddBpmAsX10(-10, -1, 1);
    EXPECT_EQ(1200, gBpmAsX10);
    AddBpmAsX10(15, 1, 1);
    EXPECT_EQ(1210, gBpmAsX10);
    AddBpmAsX10(3, 1, 0);
    EXPECT_EQ(1213, gBpmAsX10);
}

struct FixedLengthCase
{
    int speedIndex;
    std::vector<RecordedNote> expected;
};

void PrintTo(const FixedLengthCase& c, std::ostream* os)
{
    *os << "speed " << c.speedIndex;
}

class TransportFixedLength : public ::testing::TestWithParam<FixedLengthCase>
{
};

TEST_P(TransportFixedLength, RestartsEveryLengthMasterStepsWhateverTheSpeed)
{
    // Length 4: the track goes back to its first step (note 40) at master
    // steps 0, 4, 8 and 12; step 3 (note 43) plays only where it fits into
    // the 4 master steps at the pattern's speed. A half-step gate (3) lasts
    // half a step at the pattern's speed.
    const FixedLengthCase& c = GetParam();
    TestPattern pattern;
    pattern.seq().seqSpeed = static_cast<uint8_t>(c.speedIndex);
    pattern->fixEndIsOn = 1;
    pattern->fixEndLength = 4;
    pattern.addNote(0, 0, 40, 100, 3);
    pattern.addNote(3, 0, 43, 100, 3);
    EXPECT_EQ(c.expected, notesOf(*render(pattern, 1).seq));
}

// Pattern step 3 starts at master step 3 / speed: 3 at x1, 6 at x0.5, 12 at x0.25 and 1.5 at x2,
// so it sounds only where that is below 4. The last number of each note is its gate, which grows
// as the speed falls: the 3 written at x1 is half a master step, 7 a whole one, 15 two, and 1 a
// quarter.
INSTANTIATE_TEST_SUITE_P(
    Speeds, TransportFixedLength,
    ::testing::Values(
        // x1: steps 0..3 in every 4.
        FixedLengthCase{2,
                        {{0, 0, 0, 40, 100, 3},
                         {0, 3, 0, 43, 100, 3},
                         {0, 4, 0, 40, 100, 3},
                         {0, 7, 0, 43, 100, 3},
                         {0, 8, 0, 40, 100, 3},
                         {0, 11, 0, 43, 100, 3},
                         {0, 12, 0, 40, 100, 3},
                         {0, 15, 0, 43, 100, 3}}},
        // x0.5: pattern steps 0 and 1 fit; step 3 is never reached.
        FixedLengthCase{1,
                        {{0, 0, 0, 40, 100, 7}, {0, 4, 0, 40, 100, 7}, {0, 8, 0, 40, 100, 7}, {0, 12, 0, 40, 100, 7}}},
        // x0.25: only pattern step 0 fits.
        FixedLengthCase{
            0, {{0, 0, 0, 40, 100, 15}, {0, 4, 0, 40, 100, 15}, {0, 8, 0, 40, 100, 15}, {0, 12, 0, 40, 100, 15}}},
        // x2: pattern steps 0..7; step 3 at 1.5, 5.5, ..
        FixedLengthCase{4,
                        {{0, 0, 0, 40, 100, 1},
                         {0, 1, 3, 43, 100, 1},
                         {0, 4, 0, 40, 100, 1},
                         {0, 5, 3, 43, 100, 1},
                         {0, 8, 0, 40, 100, 1},
                         {0, 9, 3, 43, 100, 1},
                         {0, 12, 0, 40, 100, 1},
                         {0, 13, 3, 43, 100, 1}}}));

// 156 calls x 0.016 is 2.496, well inside step 2. The request alone must not move the shown step;
// step 9 then appears where step 3 would have begun.
TEST(Transport, JumpWhilePlayingHappensAtTheNextNewStepOnTheShownPage)
{
    SequencerSimulator simulator;
    startPlaying();
    // Run to the middle of master step 2 (call 156), then ask for step 9.
    for (int i = 0; i < 156; ++i)
        RunInterruptProc();
    ASSERT_EQ(2, gVsblTransport[0].step.stepIndex);
    SetJumpStepIndex(0, 9);
    EXPECT_EQ(2, gVsblTransport[0].step.stepIndex);
    // Track 0's first call of master step 3 is call 189.
    for (int i = 156; i < 189; ++i)
        RunInterruptProc();
    EXPECT_EQ(9, gVsblTransport[0].step.stepIndex);
    EXPECT_EQ(0, gVsblTransport[0].step.pageIndex);
}
