// Harmonizer: chords above the lowest held note from the track's six
// words, the polyphony limit of 8 notes, the nibble order (bits 0-3 first)
// that decides which intervals win, and the chord's velocity.

#include "RenderTestSupport.h"

#include "engine/Arpeggiator.h"
#include "engine/Harmonizer.h"
#include "engine/Scale.h"
#include "engine/SpeedModulation.h"
#include "engine/Swing.h"
#include "engine/NotePipeline.h"
#include "engine/SequencerSimulator.h"
#include "engine/StepTrigger.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"
#include "engine/Transpose.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{

std::set<int> notesIn(const NN128Bit& set)
{
    std::set<int> out;
    for (int n = 0; n < 128; ++n)
        if (NN128BitHas(set, n))
            out.insert(n);
    return out;
}

class HarmonizerStage : public ::testing::Test
{
  protected:
    SequencerSimulator simulator;

    void SetUp() override
    {
        gTransportState = kTransportPlaying;
        gVsblTransport[0].step.pageIndex = 0;
        gVsblTransport[0].step.stepIndex = 2;
    }
    void TearDown() override { gTransportState = kTransportStopped; }

    void selectWord(int h) { GetActivePatternData(0)->seqData.stepData[2].harmonizerIndex = static_cast<uint32_t>(h); }

    // The trigger's held (and new) notes after transpose.
    void hold(const std::vector<int>& notes)
    {
        gNoteOnStatNNTspBit[0] = NN128Bit_0;
        for (int n : notes)
            NN128BitSet(gNoteOnStatNNTspBit[0], n);
        gNoteOnEdgeNNTspBit = gNoteOnStatNNTspBit[0];
        gPolyphonyTrg[0] = static_cast<uint8_t>(notes.size());
    }
};

} // namespace

TEST(HarmonizerWords, DefaultWordsArePresetsZeroTwoOneFourThreeAndTen)
{
    uint16_t words[HARMONIZER_WORD_NUM] = {1, 1, 1, 1, 1, 1};
    InitHarmonizerBtn(words, 0x2D); // words 0, 2, 3 and 5
    const uint16_t expected[HARMONIZER_WORD_NUM] = {0x4700, 1, 0x3700, 0x37A0, 1, 0x37AE};
    for (int i = 0; i < HARMONIZER_WORD_NUM; ++i)
        EXPECT_EQ(expected[i], words[i]) << "word " << i;
}

TEST_F(HarmonizerStage, EachDefaultWordAddsItsChordAboveTheLowestNote)
{
    // Major, major with minor seventh, minor, minor seventh, major with
    // major seventh, minor seventh with ninth.
    const std::set<int> chords[HARMONIZER_WORD_NUM] = {{60, 64, 67},     {60, 64, 67, 70}, {60, 63, 67},
                                                       {60, 63, 67, 70}, {60, 64, 67, 71}, {60, 63, 67, 70, 74}};
    for (int h = 1; h <= HARMONIZER_WORD_NUM; ++h)
    {
        selectWord(h);
        hold({60});
        CalcNNHrmBit(0);
        EXPECT_EQ(chords[h - 1], notesIn(gNoteOnStatNNHrmBit)) << "word " << h - 1;
        EXPECT_EQ(chords[h - 1], notesIn(gNoteOnEdgeNNHrmBit)) << "word " << h - 1;
        EXPECT_EQ(chords[h - 1].size(), gPolyphonyHrm[0]);
    }
}

TEST_F(HarmonizerStage, PolyphonyLimitKeepsTheIntervalsOfTheLowNibblesFirst)
{
    // Word 5 (0x37AE) adds 14, 10, 7, 3 in this order; two places are left.
    selectWord(6);
    hold({60, 61, 62, 65, 66, 68});
    CalcNNHrmBit(0);
    EXPECT_EQ((std::set<int>{60, 61, 62, 65, 66, 68, 74, 70}), notesIn(gNoteOnStatNNHrmBit));
    EXPECT_EQ(8, gPolyphonyHrm[0]);

    // A word whose order is reversed lets the low intervals win instead.
    gTrackSetting[0].harmonizer[5] = 0xEA73;
    hold({60, 61, 62, 65, 66, 68});
    gLowestNoteOnStateNN[0] = 255;
    CalcNNHrmBit(0);
    EXPECT_EQ((std::set<int>{60, 61, 62, 65, 66, 68, 63, 67}), notesIn(gNoteOnStatNNHrmBit));
}

TEST_F(HarmonizerStage, ChordNotesTakeTheVelocityOfTheLowestNoteAlsoWhenTheLimitKeptThemOut)
{
    selectWord(1); // +4, +7 (nibbles 0x0, 0x0, 0x7, 0x4)
    gNoteOnStatVelocity[0][60] = 33;
    gNoteOnStatVelocityOrg[0][60] = 44;
    hold({60, 80, 81, 82, 83, 84, 85, 86});
    CalcNNHrmBit(0);
    EXPECT_EQ(8u, notesIn(gNoteOnStatNNHrmBit).size());
    for (int n : {64, 67})
    {
        EXPECT_EQ(33, gNoteOnStatVelocity[0][n]);
        EXPECT_EQ(44, gNoteOnStatVelocityOrg[0][n]);
    }
}

TEST_F(HarmonizerStage, IntervalsAboveTheNoteRangeAreLostAlone)
{
    selectWord(6); // 14, 10, 7, 3
    hold({120});
    CalcNNHrmBit(0);
    EXPECT_EQ((std::set<int>{120, 127, 123}), notesIn(gNoteOnStatNNHrmBit));
}

TEST_F(HarmonizerStage, WithNoNoteHeldNothingIsAddedAndTheLowestIsNone)
{
    selectWord(1);
    hold({});
    CalcNNHrmBit(0);
    EXPECT_TRUE(NN128BitIsEmpty(gNoteOnStatNNHrmBit));
    EXPECT_EQ(255, gLowestNoteOnStateNN[0]);
}

TEST_F(HarmonizerStage, StoppedOrPausedTransportAddsNoHarmonizerAutomation)
{
    selectWord(1);
    for (uint32_t state : {kTransportStopped, kTransportPaused})
    {
        gTransportState = state;
        hold({60});
        CalcNNHrmBit(0);
        EXPECT_EQ((std::set<int>{60}), notesIn(gNoteOnStatNNHrmBit)) << "state " << state;
    }
}

TEST_F(HarmonizerStage, StepValueSevenPastTheSixWordsAddsNothing)
{
    // What would lie past the six words: the next track's first word.
    gTrackSetting[1].harmonizer[0] = 0x4700;
    selectWord(7);
    hold({60});
    CalcNNHrmBit(0);
    EXPECT_EQ((std::set<int>{60}), notesIn(gNoteOnStatNNHrmBit));
}

TEST_F(HarmonizerStage, VelocityCopyWhoseOriginLiesPastTheTrackRowIsSkipped)
{
    // A transpose of -12: the notes came from 12 semitones higher. The
    // harmony note 124 came from 136, past the 128 velocities of track 0.
    gRelativeValueFromTransposeToOrigNN[0] = 12;
    for (int n = 0; n < 128; ++n)
        gNoteOnStatVelocity[1][n] = gNoteOnStatVelocityOrg[1][n] = 7;
    gNoteOnStatVelocity[0][122] = 90;
    selectWord(6); // 14, 10, 7, 3 above 110
    hold({110});
    CalcNNHrmBit(0);
    EXPECT_EQ((std::set<int>{110, 124, 120, 117, 113}), notesIn(gNoteOnStatNNHrmBit));
    for (int n = 0; n < 128; ++n)
    {
        ASSERT_EQ(7, gNoteOnStatVelocity[1][n]) << n;
        ASSERT_EQ(7, gNoteOnStatVelocityOrg[1][n]) << n;
    }
    EXPECT_EQ(90, gNoteOnStatVelocity[0][125]); // 113 came from 125
    // 124 keeps the lowest note's velocity aside for the report.
    EXPECT_EQ(90, gNoteOnStatVelocityPastRow[0]);
}

TEST(HarmonizerRender, StepAutomationHarmonizesWithTheRenderersWordsAtTheLowestNotesVelocity)
{
    velio_test::TestPattern pattern;
    pattern.addNote(0, 0, 60, 80, 3);
    pattern.seq().stepData[0].harmonizerIndex = 3; // word 2: minor
    pattern.addNote(4, 0, 62, 50, 3);              // no harmonizer
    const auto rendering = velio_test::render(pattern, 1);
    ASSERT_TRUE(rendering.ok);
    std::multiset<std::vector<int>> got;
    for (const auto& n : velio_test::notesOf(*rendering.seq))
        got.insert({n.step, n.note, n.velocity});
    const std::multiset<std::vector<int>> expected = {{0, 60, 80}, {0, 63, 80}, {0, 67, 80}, {4, 62, 50}};
    EXPECT_EQ(expected, got);
}

TEST(HarmonizerRender, HarmonyNoteTransposedFromPastTheRowSoundsAtTheStruckVelocity)
{
    // Note 120 at velocity 40, transposed by -12 to 108 and harmonized by
    // word 1 (4, 7 and 10 above): 118 came from 130, past the row's end.
    velio_test::TestPattern pattern;
    pattern.addNote(0, 0, 120, 40, 3);
    pattern.seq().stepData[0].harmonizerIndex = 2;
    pattern.seq().automation[0][AUTOMATION_TRANSPOSE] = 13; // -12
    const auto rendering = velio_test::render(pattern, 1);
    ASSERT_TRUE(rendering.ok);
    std::multiset<std::vector<int>> got;
    for (const auto& n : velio_test::notesOf(*rendering.seq))
        got.insert({n.step, n.note, n.velocity});
    const std::multiset<std::vector<int>> expected = {{0, 108, 40}, {0, 112, 40}, {0, 115, 40}, {0, 118, 40}};
    EXPECT_EQ(expected, got);
}

TEST(HarmonizerEditor, PadsInsertIntervalsInOrderRemoveThemAndRefuseTheRootAndAFifth)
{
    SequencerSimulator simulator;
    gTrackSetting[0].harmonizer[0] = 0x0074; // 4 and 7 in the low nibbles
    InitUserHarmonizer(0, 0);
    EXPECT_EQ(1u | (1u << 4) | (1u << 7), m_HarmonizerTempBit);

    struct Step
    {
        int pad;
        int result;
        uint8_t temp[4];
    };
    // Pads 4-7 give 8-11 semitones, 8-11 give 4-7, 0-3 give 12-15, 12 the root.
    const Step steps[] = {
        {6, 1, {4, 7, 10, 0}},  // 10: nothing larger, after the last interval
        {9, 1, {4, 5, 7, 10}},  // 5: before 7
        {0, 0, {4, 5, 7, 10}},  // a fifth interval is refused
        {8, 1, {5, 7, 10, 0}},  // 4 present: removed
        {12, 0, {5, 7, 10, 0}}, // the root stays
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(s.result, SetTempHarmonizer(s.pad)) << "pad " << s.pad;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(s.temp[j], m_HarmonizerTemp[1 + j]) << "pad " << s.pad << " entry " << j;
    }
}

TEST(HarmonizerEditor, EditedWordIsStoredAndNamedAfterItsPresetOrTheUserSlot)
{
    SequencerSimulator simulator;
    m_trackIndex = 0;
    m_EditHarmonizerIndex = 2; // minor, preset 1
    harmo_sel_task(1, kPushPotNone, 0, 0, 0, 0, 0);
    EXPECT_EQ(1, m_selectedHarmonizerName);
    EXPECT_EQ(255u, m_harmonizerIndexForPlay);

    // Turning up chooses the next preset and writes its word.
    harmo_sel_task(0, kPushPotUp, 1, 0, 0, 0, 0);
    EXPECT_EQ(2, m_selectedHarmonizerName);
    EXPECT_EQ(0x47A0, gTrackSetting[0].harmonizer[2]);

    // A pad makes a chord no preset holds: the user slot takes it.
    m_stepIndex = 3; // 15 semitones
    harmo_sel_task(0, kPushPotNone, 0, 0, 0, 0, 0);
    EXPECT_EQ(0xF7A0, gTrackSetting[0].harmonizer[2]);
    EXPECT_EQ(HARMONIZER_USER_SLOT, m_selectedHarmonizerName);
    EXPECT_EQ(0xF7A0, m_presetHarmonizer[HARMONIZER_USER_SLOT]);
    EXPECT_EQ(255, m_stepIndex);
    EXPECT_EQ(1, harmo_sel_task(0, kPushPotBack, 0, 0, 0, 0, 0));
    m_trackIndex = 255;
}

TEST(EffectHandlers, InitialisersInstallTheDeviceHandlersInTheirSlots)
{
    SequencerSimulator simulator;
    const ControlHandler* slots = share_sram.handlers;
    EXPECT_EQ(&harmo_sel_task, slots[kHandlerHarmonizer]);
    EXPECT_EQ(&arp_setting_pushenc_task, slots[kHandlerArp]);
    EXPECT_EQ(&scale_popup_task, slots[kHandlerScaleA]);
    EXPECT_EQ(&scale_popup_task, slots[kHandlerScaleB]);
    EXPECT_EQ(&swing_popup_task, slots[kHandlerSwing]);
    EXPECT_EQ(&groovebend_popup_task, slots[kHandlerGrooveBend]);
    EXPECT_EQ(&spdmod_popup_task, slots[kHandlerSpeedMod]);
}
