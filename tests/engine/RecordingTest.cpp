/*
 * Drives real-time and step recording through the engine's global state and checks what ends up in
 * the pattern of track 0. A test sets the visible transport, starts a note with StartRealtimeRec,
 * advances time through CalcRecordingMidiNoteGateLength and closes the note with StopRealtimeRec,
 * then reads the step data back. Position and elapsed time are fed in separately: playAt decides
 * where a note lands, hold decides how long it gets. Since recording flags, note pointers and
 * quantize setting are globals, the fixture enables recording before each test and resets it
 * afterwards.
 */
#include "engine/Recording.h"
#include "engine/SequencerSimulator.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"
#include "engine/Utility.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Recording into track 0's blank one-page pattern of a freshly set-up engine.
class Recording : public ::testing::Test
{
  protected:
    // Runs after the simulator member is constructed, so recording is switched on in an engine
    // that is already set up.
    void SetUp() override { m_recState = 1; }
    void TearDown() override { InitSequencerRec(); }

    // The visible transport of track 0 at a step of page 0 (forward order:
    // the place in the running order is the step).
    void playAt(int step, int offset, float posInStep)
    {
        TransportPosition& visible = gVsblTransport[0];
        visible.posInStep = posInStep;
        visible.step.offsetIndex = static_cast<uint8_t>(offset);
        visible.step.directionIndex = static_cast<uint8_t>(step % 16);
        visible.step.stepIndex = static_cast<uint8_t>(step % 16);
        visible.step.pageIndex = static_cast<uint8_t>(step / 16);
    }

    // Runs the gate count of the selected track for the given steps, a
    // quarter step per call.
    void hold(float steps)
    {
        // A quarter is exact in binary, so the sum has no rounding error: 63.75 steps make exactly
        // 255 calls. Durations must be multiples of 0.25, as the cast drops the rest. The
        // transport position stays put, and delta keeps its value after the last call.
        gVsblTransport[0].delta = 0.25f;
        for (int i = 0; i < static_cast<int>(steps * 4); ++i)
            CalcRecordingMidiNoteGateLength();
    }

    SequenceDataV3_& seq() { return GetActivePatternData(0)->seqData; }

    SequencerSimulator simulator;
};

struct QuantizeCase
{
    // 0 is off, 1 a half step, 2 a whole step, 3 two steps.
    uint8_t setting;
    int step;
    int offset;
    float posInStep;
    int placedStep;
    int placedOffset;
    // 0 when the note stays where it was played, 1 when it goes to the grid point at or before it,
    // 2 when it goes to the following one.
    int32_t result;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QuantizeCase. The cast makes the uint8_t print as a number, not a character.
void PrintTo(const QuantizeCase& c, std::ostream* os)
{
    *os << "setting " << static_cast<int>(c.setting) << ", step " << c.step << " offset " << c.offset << " at "
        << c.posInStep;
}

class RecordingQuantize : public Recording, public ::testing::WithParamInterface<QuantizeCase>
{
};

TEST_P(RecordingQuantize, NoteIsPlacedOnTheQuantizeGrid)
{
    const QuantizeCase& c = GetParam();
    m_quantizeSetting = c.setting;
    playAt(c.step, c.offset, c.posInStep);
    EXPECT_EQ(StartRealtimeRec(64, 90), c.result);

    // The pattern is blank, so the note takes slot 0, which is bit 0 in both the step's and the
    // offset's mask.
    const StepData& word = seq().stepData[c.placedStep];
    EXPECT_EQ(word.midiNoteBit, 1u);
    for (int o = 0; o < 6; ++o)
        EXPECT_EQ(seq().offsetMidiNoteBit[c.placedStep][o], o == c.placedOffset ? 1 : 0) << "offset " << o;
    const MidiNote& note = seq().midiNote[c.placedStep][0];
    EXPECT_EQ(note.noteNumber, 64);
    EXPECT_EQ(note.velocity, 90);
    EXPECT_EQ(note.gateLength, 511); // open while the note is held
    EXPECT_EQ(gIsRealRecordingNowBit, 1);
    // The recorder keeps a pointer into the pattern itself, not to a copy of the note.
    EXPECT_EQ(m_recordingMidiNote[0], &note);
    if (c.placedStep != c.step)
    {
        EXPECT_EQ(seq().stepData[c.step].midiNoteBit, 0u);
    }
}

// The nearest grid point wins. With half steps, 0.30 lies past the midpoint 0.25 and goes to 0.5,
// which is offset 3 of 6. With two steps, step 5 at 0.10 is 1.1 steps after step 4, so it goes on
// to step 6.
INSTANTIATE_TEST_SUITE_P(Table, RecordingQuantize,
                         ::testing::Values(QuantizeCase{0, 4, 2, 0.40f, 4, 2, 0}, // off: where it was played
                                           QuantizeCase{1, 4, 1, 0.20f, 4, 0, 1}, // half step, early in the first half
                                           QuantizeCase{1, 4, 2, 0.30f, 4, 3, 2}, // late in the first half: the middle
                                           QuantizeCase{1, 4, 3, 0.60f, 4, 3, 1}, // early in the second half
                                           QuantizeCase{1, 4, 4, 0.80f, 5, 0, 2}, // late: the next step
                                           QuantizeCase{2, 4, 2, 0.45f, 4, 0, 1}, QuantizeCase{2, 4, 3, 0.55f, 5, 0, 2},
                                           QuantizeCase{2, 15, 5, 0.90f, 0, 0,
                                                        2}, // a one-page pattern runs on to step 0
                                           QuantizeCase{3, 4, 5, 0.90f, 4, 0, 1},   // even step: its start
                                           QuantizeCase{3, 5, 0, 0.10f, 6, 0, 2})); // odd step: the next one

TEST_F(Recording, QuantizeDefaultsToWholeSteps)
{
    EXPECT_EQ(m_quantizeSetting, 2);
}

TEST_F(Recording, GateIsTheHeldTimeInEighthsOfAStep)
{
    struct GateCase
    {
        float steps;
        uint16_t gate;
    };
    // The gate is 8 x steps - 1, held at 0 for no time at all: 0.25 gives 1, 63.75 gives 509.
    const GateCase cases[] = {{0.0f, 0}, {0.25f, 1}, {0.5f, 3}, {1.0f, 7}, {2.0f, 15}, {63.75f, 509}};
    m_quantizeSetting = 0;
    for (const GateCase& c : cases)
    {
        // Each case starts from re-initialised sequence data, because the check below reads slot 0
        // of step 8 every time.
        InitSequenceDataRelatedPatternData(&seq());
        playAt(8, 0, 0.0f);
        ASSERT_EQ(StartRealtimeRec(60, 100), 0);
        hold(c.steps);
        StopRealtimeRec(60);
        EXPECT_EQ(seq().midiNote[8][0].gateLength, c.gate) << c.steps << " steps";
        EXPECT_EQ(gIsRealRecordingNowBit, 0);
    }
}

TEST_F(Recording, ANoteHeldForSixtyFourStepsEndsByItselfWithTheLongestGate)
{
    m_quantizeSetting = 2;
    playAt(0, 0, 0.0f);
    ASSERT_EQ(StartRealtimeRec(72, 110), 1);
    hold(63.75f);
    EXPECT_EQ(gIsRealRecordingNowBit, 1);
    hold(0.25f);
    // 64 steps give 64 x 8 - 1 = 511, the same value an open note carries. Only the cleared bit
    // and pointer show that the recording has ended.
    EXPECT_EQ(gIsRealRecordingNowBit, 0);
    EXPECT_EQ(m_recordingMidiNote[0], nullptr);
    EXPECT_EQ(seq().midiNote[0][0].gateLength, 511);
    // The key released later changes nothing any more.
    StopRealtimeRec(72);
    EXPECT_EQ(seq().midiNote[0][0].gateLength, 511);
}

TEST_F(Recording, OnlyForwardMovementCountsTowardsTheGate)
{
    m_quantizeSetting = 0;
    playAt(2, 0, 0.0f);
    StartRealtimeRec(60, 100);
    // If the backward half step were subtracted, the one step held below would come out as gate 3
    // instead of 7.
    for (float delta : {0.0f, -0.5f})
    {
        gVsblTransport[0].delta = delta;
        CalcRecordingMidiNoteGateLength();
    }
    hold(1.0f);
    StopRealtimeRec(60);
    EXPECT_EQ(seq().midiNote[2][0].gateLength, 7);
}

TEST_F(Recording, TheSameNoteStruckAgainEndsItsRecordingFirst)
{
    m_quantizeSetting = 0;
    playAt(1, 0, 0.0f);
    StartRealtimeRec(60, 100);
    hold(1.0f);
    playAt(2, 0, 0.0f);
    StartRealtimeRec(60, 80);
    EXPECT_EQ(seq().midiNote[1][0].gateLength, 7);
    EXPECT_EQ(gIsRealRecordingNowBit, 1); // the new recording took the freed slot
    // Slot 0 can only be reused if the old recording is closed before a slot is sought for the new
    // one.
    EXPECT_EQ(m_recordingMidiNote[0], &seq().midiNote[2][0]);
}

TEST_F(Recording, NothingIsRecordedWhileEightNotesAreBeingRecorded)
{
    m_quantizeSetting = 0;
    for (int k = 0; k < 8; ++k)
    {
        playAt(k, 0, 0.0f);
        // The note numbers must differ, since striking the same one again would free its slot.
        StartRealtimeRec(static_cast<uint8_t>(60 + k), 100);
    }
    EXPECT_EQ(gIsRealRecordingNowBit, 0xFF);
    m_quantizeSetting = 2;
    // Whole-step quantizing would move 0.7 of step 9 to step 10, so both steps are checked. The
    // result 0 therefore also stands for a note that was not recorded.
    playAt(9, 4, 0.7f);
    EXPECT_EQ(StartRealtimeRec(80, 100), 0);
    EXPECT_EQ(seq().stepData[10].midiNoteBit, 0u);
    EXPECT_EQ(seq().stepData[9].midiNoteBit, 0u);
}

TEST_F(Recording, RecordingNeedsItToBeEnabledAndNoProjectCommandRunning)
{
    EXPECT_EQ(IsSequenceRecState(), 1);
    stPrjCtrl.busy = 1;
    EXPECT_EQ(IsSequenceRecState(), 0);
    // Cleared first so that the next 0 is due to m_recState alone, and so that the global does not
    // stay set for later tests.
    stPrjCtrl.busy = 0;
    m_recState = 0;
    EXPECT_EQ(IsSequenceRecState(), 0);
}

TEST_F(Recording, SetUpClearsTheRecordingState)
{
    playAt(3, 0, 0.0f);
    StartRealtimeRec(60, 100);
    ReqStepRec(1, 62, 90);
    InitSequencerRec();
    EXPECT_EQ(m_recState, 0);
    EXPECT_EQ(gIsRealRecordingNowBit, 0);
    EXPECT_EQ(m_stepRecNum, 0);
    EXPECT_EQ(m_isStepRecordingNowBit, 0);
    EXPECT_EQ(gReqMidiNoteOffForRealtimePlayingTrackIndex, 240);
    const MidiNote quarter{60, 100, 7};
    EXPECT_EQ(std::memcmp(&QuarterNote, &quarter, 4), 0);
}

TEST_F(Recording, StepRecordingQueuesUpToEightNotesAndEndsWithoutPads)
{
    // Notes 50 to 59 are requested; the first eight stay queued, so index 7 holds 57. Notes 58 and
    // 59 are not queued, yet 59 is still marked as held.
    for (int k = 0; k < 10; ++k)
        ReqStepRec(0x0003, static_cast<uint8_t>(50 + k), 90);
    EXPECT_EQ(m_stepRecNum, 8);
    EXPECT_EQ(m_stepRecReservation[7].note, 57);
    EXPECT_EQ(m_stepRecReservation[7].pads, 0x0003);
    EXPECT_EQ(m_stepRecReservation[7].velocity, 90);
    EXPECT_TRUE(NN128BitHas(gNoteOnStatNNRecBit, 59));
    // Velocity 0 acts as note-off: it clears the held bit but leaves the history bit, which goes
    // only when a request without pads ends the step recording.
    ReqStepRec(0x0003, 59, 0);
    EXPECT_FALSE(NN128BitHas(gNoteOnStatNNRecBit, 59));
    EXPECT_TRUE(NN128BitHas(gNoteOnHistNNRecBit, 59));

    ReqStepRec(0, 0, 0);
    EXPECT_EQ(m_isStepRecordingNowBit, 0);
    EXPECT_EQ(m_stepRecNum, 0);
    EXPECT_TRUE(NN128BitIsEmpty(gNoteOnStatNNRecBit));
    EXPECT_TRUE(NN128BitIsEmpty(gNoteOnHistNNRecBit));
}

TEST(QuantizeSetting, TurningStaysWithinOffAndTwoStepsAndPushOrBackCloses)
{
    ControlHandler slot = nullptr;
    // InitQuantize ties this buffer to the handler, which writes the setting to it on later calls,
    // so it must outlive them.
    uint8_t display[4] = {};
    InitQuantize(display, &slot);
    ASSERT_EQ(slot, &qt_setting_pushenc_task);
    EXPECT_EQ(m_quantizeSetting, 2);

    struct Step
    {
        e_pushpot_cmd command;
        uint8_t setting;
        int32_t result;
    };
    // The rows build on each other, starting from 2. Large turns also move by one, and the ends 0
    // and 3 hold.
    const Step steps[] = {
        {kPushPotUp, 3, 0},      {kPushPotUpLarge, 3, 0}, {kPushPotDown, 2, 0},    {kPushPotDownLarge, 1, 0},
        {kPushPotDown, 0, 0},    {kPushPotDown, 0, 0},    {kPushPotClose, 0, 0},   {kPushPotBack, 0, 1},
        {kPushPotBackAlt, 0, 1}, {kPushPotPush, 0, 1},    {kPushPotPushAlt, 0, 1},
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(qt_setting_pushenc_task(0, s.command, 1, 0, 10, 0, 0), s.result) << s.command;
        EXPECT_EQ(m_quantizeSetting, s.setting) << s.command;
        EXPECT_EQ(display[0], s.setting);
    }
}

} // namespace
