// Note pipeline stages and the report of output changes to the recorder,
// driven directly on a freshly set-up engine.

#include "engine/Harmonizer.h"
#include "engine/NotePipeline.h"
#include "engine/SequencerSimulator.h"
#include "engine/StepTrigger.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Holds the simulator by pointer so that SetUp and TearDown decide when the engine is built and
// destroyed relative to the globals they reset.
class NotePipelineTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        simulator = std::make_unique<SequencerSimulator>();
        // Building a simulator leaves this index as it was, so without the reset a test could
        // start reporting at a later track than 0.
        stLastTrackIndex = 0;
    }

    void TearDown() override
    {
        // One test sets this offset to 100 and then -10; a leftover would shift the origin notes
        // of later tests.
        gRelativeValueFromTransposeToOrigNN[0] = 0;
        simulator.reset();
    }

    static void strike(int track, std::initializer_list<int> notes)
    {
        for (int n : notes)
            MakeMidiNoteOnDatasForTrg(track, static_cast<uint8_t>(n), 100, 0, 4.0f);
    }

    // One pass of the pipeline and the end of the call for a track.
    static void pass(int track)
    {
        NN128BitCreationProc(track, 0);
        // Must follow the creation step: the current notes become the previous ones, so a note
        // still held in the next pass is no longer new.
        CopyNoteOnStatNNTrgBit_now_to_pre(track);
    }

    static std::vector<int> notesOf(const NN128Bit& set)
    {
        std::vector<int> notes;
        for (int n = 0; n < 128; ++n)
            if (NN128BitHas(set, n))
                notes.push_back(n);
        return notes;
    }

    // The note events queued for the recorder since the last drain.
    static std::vector<std::pair<int, int>> drainReports()
    {
        std::vector<std::pair<int, int>> events;
        while (TW_ON_NOTE_FROM != TW_ON_NOTE_TO)
        {
            const auto& e = m_TimeWarpUpdateProcReservationsOnNote[TW_ON_NOTE_FROM];
            // The pair is note and velocity, with velocity 0 standing for a note-off.
            events.emplace_back(e.note, e.velocity);
            // Frees the entry and wraps at the ring's size. Once the indices meet, the next drain
            // returns only later events.
            TW_ON_NOTE_FROM = static_cast<uint16_t>((TW_ON_NOTE_FROM + 1) % TW_NOTE_RING_SIZE);
        }
        return events;
    }

    std::unique_ptr<SequencerSimulator> simulator;
};

} // namespace

TEST_F(NotePipelineTest, MonoTrackKeepsTheLowestStruckNoteWhileItIsHeld)
{
    gTrackSetting[0].mono = 1;
    // The lowest note is struck second, so neither "first struck" nor "last struck" would give the
    // expected 60.
    strike(0, {67, 60, 64});
    pass(0);
    EXPECT_EQ(std::vector<int>({60}), notesOf(gNoteOnStatNNOutBit_now[0]));
    EXPECT_EQ(std::vector<int>({60}), notesOf(gNoteOnEdgeNNOutBit[0]));

    // Held but not new: 60 stays in the output set while its edge is gone.
    pass(0);
    EXPECT_EQ(std::vector<int>({60}), notesOf(gNoteOnStatNNOutBit_now[0]));
    EXPECT_TRUE(notesOf(gNoteOnEdgeNNOutBit[0]).empty());

    // The kept note ends; nothing new is struck: the mono set is empty.
    MakeMidiNoteOffDatasForTrg(0, 60);
    pass(0);
    // 64 and 67 got no note-off, yet neither takes over from 60.
    EXPECT_TRUE(notesOf(gNoteOnStatNNOutBit_now[0]).empty());
}

TEST_F(NotePipelineTest, PolyTrackPassesEveryHeldNote)
{
    strike(0, {67, 60, 64});
    pass(0);
    EXPECT_EQ(std::vector<int>({60, 64, 67}), notesOf(gNoteOnStatNNOutBit_now[0]));
}

TEST_F(NotePipelineTest, TrackThatMayNotSoundReportsNoteOffsForItsNotes)
{
    gTransportState = kTransportPlaying;
    strike(0, {50, 52});
    pass(0);
    SetReservedNoteToDelayBuf();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{50, 100}, {52, 100}}), drainReports());

    // Clears bit 0, which is track 0. The cast is needed because the & is computed in a wider
    // integer type.
    gOutableTrackBitForSound = static_cast<uint16_t>(gOutableTrackBitForSound & ~1u);
    pass(0);
    // A report call moves on by eight tracks, so without going back to 0 the next call would start
    // at track 8 and miss track 0.
    stLastTrackIndex = 0;
    SetReservedNoteToDelayBuf();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{50, 0}, {52, 0}}), drainReports());
    gTransportState = kTransportStopped;
}

TEST_F(NotePipelineTest, ReStruckHeldNoteIsReportedAsNoteOffThenNoteOn)
{
    gTransportState = kTransportPlaying;
    strike(0, {60});
    pass(0);
    SetReservedNoteToDelayBuf();
    // Throws away the note-on of the first strike, so that the final check sees the second strike
    // only.
    drainReports();
    pass(0); // no longer new
    gNoteOnTriggerCountInOffset[0] = 0;
    MakeMidiNoteOnDatasForTrg(0, 60, 77, 0, 1.0f);
    pass(0);
    stLastTrackIndex = 0;
    SetReservedNoteToDelayBuf();
    // The note-off has to come first; in the other order the recorder would end the note it had
    // just started.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{60, 0}, {60, 77}}), drainReports());
    gTransportState = kTransportStopped;
}

TEST_F(NotePipelineTest, ReportStopsAfterEightEventsAndResumesAtTheSameTrack)
{
    // Eight notes replaced by eight others: 16 changes.
    gTransportState = kTransportPlaying;
    // Writes the sets directly instead of running the pipeline: 40 to 47 were sounding before, 60
    // to 67 sound now and are new.
    for (int n = 40; n < 48; ++n)
    {
        NN128BitSet(gNoteOnStatNNOutBit_pre[0], n);
        NN128BitSet(gNoteOnStatNNOutBit_now[0], n + 20);
        NN128BitSet(gNoteOnEdgeNNOutBit[0], n + 20);
    }
    SetReservedNoteToDelayBuf();
    const auto first = drainReports();
    // Track 0 still has eight changes waiting, so the index must not move on.
    EXPECT_EQ(0, stLastTrackIndex);
    SetReservedNoteToDelayBuf();
    const auto second = drainReports();
    ASSERT_EQ(8u, first.size());
    ASSERT_EQ(8u, second.size());
    for (int k = 0; k < 8; ++k)
    {
        // The first call spends its eight events on the note-offs and the second sends the
        // note-ons. Nothing was struck here, so the 100 is the velocity present after set-up.
        EXPECT_EQ(std::make_pair(40 + k, 0), first[k]);
        EXPECT_EQ(std::make_pair(60 + k, 100), second[k]);
    }
    gTransportState = kTransportStopped;
}

TEST_F(NotePipelineTest, ReportVisitsEightTracksPerCallInTurn)
{
    SetReservedNoteToDelayBuf();
    EXPECT_EQ(8, stLastTrackIndex);
    SetReservedNoteToDelayBuf();
    // 0, then 8, then 0 again: two calls cover the 16 tracks.
    EXPECT_EQ(0, stLastTrackIndex);
}

TEST_F(NotePipelineTest, OriginOutsideTheTrackRowTakesTheVelocityItsStageKeptAside)
{
    gTransportState = kTransportPlaying;
    // An origin of 100 + 100 would be byte 72 of track 1's row; after set-up
    // the value kept aside is the default 100.
    gNoteOnStatVelocity[1][72] = 33;
    // The origin is the sounding note plus this offset: 100 + 100 = 200, which is 72 past a row of
    // 128. Reading there would report the 33 planted above.
    gRelativeValueFromTransposeToOrigNN[0] = 100;
    NN128BitSet(gNoteOnStatNNOutBit_now[0], 100);
    SetReservedNoteToDelayBuf();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{100, 100}}), drainReports());

    gNoteOnStatVelocityPastRow[0] = 41;
    // Note 100 is still in the set but was reported before, so only 110 appears. Its origin, 210,
    // is outside the row too.
    NN128BitSet(gNoteOnStatNNOutBit_now[0], 110);
    stLastTrackIndex = 0;
    SetReservedNoteToDelayBuf();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{110, 41}}), drainReports());

    // Inside the row: the velocity struck for the origin note.
    gNoteOnStatVelocity[0][60] = 77;
    // 70 - 10 = 60, inside the row, so the 77 stored for note 60 is used and the value kept aside
    // is not.
    gRelativeValueFromTransposeToOrigNN[0] = -10;
    NN128BitSet(gNoteOnStatNNOutBit_now[0], 70);
    stLastTrackIndex = 0;
    SetReservedNoteToDelayBuf();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{70, 77}}), drainReports());
    gTransportState = kTransportStopped;
}

TEST_F(NotePipelineTest, TriggerSetTakesAtMostEightNotes)
{
    strike(0, {60, 61, 62, 63, 64, 65, 66, 67});
    EXPECT_EQ(8, gPolyphonyTrg[0]);
    // With the strike count back at 0, the refusal of 80 comes from the eight notes already held.
    gNoteOnTriggerCountInOffset[0] = 0;
    strike(0, {80});
    EXPECT_FALSE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 80));
    EXPECT_EQ(8, gPolyphonyTrg[0]);
    // A note above 127 (a damaged record) never enters the sets.
    MakeMidiNoteOnDatasForTrg(1, 200, 100, 0, 1.0f);
    EXPECT_EQ(0, gPolyphonyTrg[1]);
}

TEST(NotePipelineSetUp, ReportResumesWhereThePreviousRenderingStopped)
{
    stLastTrackIndex = 5;
    {
        SequencerSimulator simulator;
        // Checked while the simulator exists: building one must not reset the index.
        EXPECT_EQ(5, stLastTrackIndex);
    }
    stLastTrackIndex = 0;
}
