// Transpose: the pad table, the automation bytes of the steps and the
// shift of the held notes. Semitones per pad: top row +5 +7 +10 +12, then
// +1..+4, -4..-1, and the bottom row -12 -10 -7 -5.

#include "RenderTestSupport.h"

#include "engine/NotePipeline.h"
#include "engine/SequencerSimulator.h"
#include "engine/Transport.h"
#include "engine/Transpose.h"

#include <gtest/gtest.h>

namespace
{

// Indexed by pad. No pad gives 0, so the automation bytes need a separate value for it.
const int kPadSemitones[16] = {5, 7, 10, 12, 1, 2, 3, 4, -4, -3, -2, -1, -12, -10, -7, -5};

class TransposeStage : public ::testing::Test
{
  protected:
    SequencerSimulator simulator;

    // The tests write this global directly, so it is put back here; otherwise the next test could
    // start in the playing state.
    void TearDown() override { gTransportState = kTransportStopped; }

    // Returns a reference into track 0's active pattern, so assigning to the result edits the
    // automation that ApplyTransposeReservation(0) reads.
    uint8_t& automationByte(int step)
    {
        return GetActivePatternData(0)->seqData.automation[step][AUTOMATION_TRANSPOSE];
    }

    // Places track 0 on a step without running the clock. A page has 16 steps: step 5 is page 0,
    // index 5, and step 20 would be page 1, index 4.
    void standOnStep(int step)
    {
        gSlipTransport[0].step.pageIndex = static_cast<uint8_t>(step / 16);
        gSlipTransport[0].step.directionIndex = static_cast<uint8_t>(step % 16);
    }
};

} // namespace

// Each semitone value occurs once in the table, so the inverse is unambiguous. Values without a
// pad, such as 0, 6 or -11, leave the local pad at -1, which is also what the function must return
// for them and for the values just outside the range.
TEST(TransposeTable, PadsGiveTheirSemitonesAndTheInverseFindsThePadOfEachValue)
{
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ(kPadSemitones[pad], m_cPadNo_TransposeNo_ConvertTable[pad]) << "pad " << pad;
    for (int v = -12; v <= 12; ++v)
    {
        int pad = -1;
        for (int p = 0; p < 16; ++p)
            if (kPadSemitones[p] == v)
                pad = p;
        EXPECT_EQ(pad, GetPadIndexByTransposeValue(v)) << "value " << v;
    }
    EXPECT_EQ(-1, GetPadIndexByTransposeValue(-13));
    EXPECT_EQ(-1, GetPadIndexByTransposeValue(13));
}

TEST_F(TransposeStage, AutomationBytesGiveThePadSemitonesAndLargerBytesKeepThePreviousValue)
{
    gTransportState = kTransportPlaying;
    standOnStep(5);
    for (int v = 0; v <= 16; ++v)
    {
        // Byte 8 stands for no shift and pushes the later pads up by one: byte 7 is pad 7 (+4),
        // byte 9 is pad 8 (-4) and byte 16 is pad 15 (-5).
        const int expected = v < 8 ? kPadSemitones[v] : v == 8 ? 0 : kPadSemitones[v - 1];
        automationByte(5) = static_cast<uint8_t>(v);
        ApplyTransposeReservation(0);
        EXPECT_EQ(expected, GetTransposeValue(0)) << "byte " << v;
    }
    automationByte(5) = 3; // +12
    ApplyTransposeReservation(0);
    for (int v : {17, 100, 255})
    {
        automationByte(5) = static_cast<uint8_t>(v);
        ApplyTransposeReservation(0);
        EXPECT_EQ(12, GetTransposeValue(0)) << "byte " << v;
    }
}

// The +5 is applied while playing and the transport is stopped only afterwards, so the test covers
// a value already taken over. Once stopped, it must read as 0 and note 60 must pass unshifted.
TEST_F(TransposeStage, AutomationIsIgnoredWhileTheTransportIsStopped)
{
    gTransportState = kTransportPlaying;
    standOnStep(0);
    automationByte(0) = 0; // +5
    ApplyTransposeReservation(0);
    gTransportState = kTransportStopped;
    EXPECT_EQ(0, GetTransposeValue(0));
    NN128Bit held = NN128Bit_0;
    NN128BitSet(held, 60);
    gNoteOnStatNNTrgBit_now[0] = held;
    gNoteOnEdgeNNTrgBit[0] = held;
    CalcNNTspBit(0);
    EXPECT_TRUE(NN128BitHas(gNoteOnStatNNTspBit[0], 60));
    EXPECT_EQ(0, gRelativeValueFromTransposeToOrigNN[0]);
}

TEST_F(TransposeStage, ShiftDropsNotesPushedOutOfRangeAndRecordsTheWayBack)
{
    struct Case
    {
        int pad;
        int note;
        int expected; // -1: dropped
    };
    // 120 + 12 = 132 and 3 - 5 = -2 leave the range 0..127 and vanish, while 115 + 12 = 127 and 5
    // - 5 = 0 land on its ends and stay.
    const Case cases[] = {{3, 120, -1}, {3, 115, 127}, {15, 3, -1}, {15, 5, 0}, {2, 60, 70}};
    for (const Case& c : cases)
    {
        gReservedTrackIndex = 0;
        gTransposeReservedPadIndex = static_cast<int8_t>(c.pad);
        ApplyTransposeReservation(0);
        NN128Bit held = NN128Bit_0;
        NN128BitSet(held, c.note);
        gNoteOnStatNNTrgBit_now[0] = held;
        gNoteOnEdgeNNTrgBit[0] = held;
        CalcNNTspBit(0);
        NN128Bit expected = NN128Bit_0;
        if (c.expected >= 0)
            NN128BitSet(expected, c.expected);
        // Comparing all four words covers the whole 128-note set, so a stray note at any other
        // position fails too.
        for (int w = 0; w < 4; ++w)
        {
            EXPECT_EQ(expected.word[w], gNoteOnStatNNTspBit[0].word[w]) << "pad " << c.pad << " note " << c.note;
            EXPECT_EQ(expected.word[w], gNoteOnEdgeNNTspBit.word[w]) << "pad " << c.pad << " note " << c.note;
        }
        // The way back is the negated shift, and it is recorded even when the note itself was
        // dropped.
        EXPECT_EQ(-kPadSemitones[c.pad], gRelativeValueFromTransposeToOrigNN[0]);
    }
}

TEST_F(TransposeStage, ReturningTheLiveTransportToZeroRestrikesEveryHeldNote)
{
    gTranspose[0] = 5;
    gReservedTrackIndex = 0;
    gTransposeReservedPadIndex = -1;
    ApplyTransposeReservation(0);
    EXPECT_EQ(0, gTranspose[0]);
    EXPECT_NE(0, gZeroedTransposeBit & 1);
    NN128Bit held = NN128Bit_0;
    NN128BitSet(held, 62);
    gNoteOnStatNNTrgBit_now[0] = held;
    // No new note-on is supplied, so an edge for note 62 in the result can only come from the
    // return to zero.
    gNoteOnEdgeNNTrgBit[0] = NN128Bit_0;
    CalcNNTspBit(0);
    EXPECT_TRUE(NN128BitHas(gNoteOnEdgeNNTspBit, 62));
}

TEST(TransposeRender, EachStepIsTransposedByItsOwnAutomationByte)
{
    velio_test::TestPattern pattern;
    // byte per step: +12, keep (17), none, -5 (pad 15 as 16), keep (200)
    const uint8_t bytes[5] = {3, 17, 8, 16, 200};
    for (int s = 0; s < 5; ++s)
    {
        pattern.addNote(s, 0, 60, 100, 3);
        pattern.seq().automation[s][AUTOMATION_TRANSPOSE] = bytes[s];
    }
    const auto rendering = velio_test::render(pattern, 1);
    ASSERT_TRUE(rendering.ok);
    const auto notes = velio_test::notesOf(*rendering.seq);
    // The bytes that keep the previous value repeat their neighbour: 60 + 12 for steps 0 and 1,
    // plain 60 for step 2, 60 - 5 for steps 3 and 4.
    const int expected[5] = {72, 72, 60, 55, 55};
    ASSERT_EQ(5u, notes.size());
    for (int s = 0; s < 5; ++s)
    {
        EXPECT_EQ(s, notes[s].step);
        EXPECT_EQ(expected[s], notes[s].note) << "step " << s;
        EXPECT_EQ(100, notes[s].velocity) << "step " << s;
    }
}
