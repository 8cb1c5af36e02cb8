// Arpeggiator: order of the held notes per type over the pattern's octaves,
// the rate grid, the gate and the note range. Expected sequences follow
// from the types' rules; each rendering holds its chord for the whole bar.

#include "RenderTestSupport.h"

#include "engine/Arpeggiator.h"
#include "engine/NotePipeline.h"
#include "engine/Scale.h"
#include "engine/SequencerSimulator.h"
#include "engine/StepTrigger.h"
#include "engine/Transpose.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <set>
#include <vector>

using velio_test::RecordedNote;
using velio_test::TestPattern;

namespace
{

struct ArpSettings
{
    uint32_t type = kArpUp;
    uint8_t octaves = 1;
    uint32_t rate = 5;
    uint8_t gate = 100;
};

// A chord held from step 0 for more than a bar, arpeggiated.
// Velocity of each chord note: 100 minus its number's distance from 60.
int velocityOf(int note)
{
    return 100 - (note - 60);
}

std::vector<RecordedNote> renderArp(const std::vector<int>& chord, const ArpSettings& arp, int bars = 1)
{
    TestPattern pattern;
    for (int note : chord)
        pattern.addNote(0, 0, note, velocityOf(note), 511);
    pattern->arpIsOn = 1;
    pattern->arpType = arp.type;
    pattern->arpOctave = arp.octaves;
    pattern->arpRate = arp.rate;
    pattern->arpGate = arp.gate;
    const auto rendering = velio_test::render(pattern, bars);
    EXPECT_TRUE(rendering.ok);
    return velio_test::notesOf(*rendering.seq);
}

std::vector<int> pitches(const std::vector<RecordedNote>& notes)
{
    std::vector<int> out;
    for (const auto& n : notes)
        out.push_back(n.note);
    return out;
}

} // namespace

struct OrderCase
{
    const char* name;
    uint32_t type;
    std::vector<int> chord;
    uint8_t octaves;
    std::vector<int> expected; // one note per step of the bar
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArpeggiatorOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(ArpeggiatorOrder, PlaysOneHeldNotePerStepInTheTypesOrder)
{
    const OrderCase& c = GetParam();
    const auto notes = renderArp(c.chord, {c.type, c.octaves, 5, 100});
    EXPECT_EQ(c.expected, pitches(notes));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(static_cast<int>(i), notes[i].step);
        EXPECT_EQ(0, notes[i].offset);
        // An octave copy sounds with the velocity of the note it comes from.
        int origin = notes[i].note;
        while (origin > 67)
            origin -= 12;
        EXPECT_EQ(velocityOf(origin), notes[i].velocity) << notes[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, ArpeggiatorOrder,
    ::testing::Values(
        OrderCase{"Up", kArpUp, {60, 64, 67}, 2, {60, 64, 67, 72, 76, 79, 60, 64, 67, 72, 76, 79, 60, 64, 67, 72}},
        OrderCase{"Down", kArpDown, {60, 64, 67}, 2, {67, 64, 60, 79, 76, 72, 67, 64, 60, 79, 76, 72, 67, 64, 60, 79}},
        OrderCase{
            "UpDown", kArpUpDown, {60, 64, 67}, 2, {60, 64, 67, 64, 72, 76, 79, 76, 60, 64, 67, 64, 72, 76, 79, 76}},
        OrderCase{"UpDownWithTwoNotesIsUp",
                  kArpUpDown,
                  {60, 64},
                  2,
                  {60, 64, 72, 76, 60, 64, 72, 76, 60, 64, 72, 76, 60, 64, 72, 76}},
        OrderCase{"UpDownWithOneNoteClimbsTheOctaves",
                  kArpUpDown,
                  {60},
                  3,
                  {60, 72, 84, 60, 72, 84, 60, 72, 84, 60, 72, 84, 60, 72, 84, 60}},
        OrderCase{"OctaveCountZeroPlaysOneOctave",
                  kArpUp,
                  {60, 64},
                  0,
                  {60, 64, 60, 64, 60, 64, 60, 64, 60, 64, 60, 64, 60, 64, 60, 64}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(ArpeggiatorRender, OctaveCopyTransposedFromPastTheRowSoundsAtTheStruckVelocity)
{
    // Note 120 at velocity 40, transposed by -12 to 108; the copy an octave
    // up, 120, came from 132, past the row's end.
    TestPattern pattern;
    pattern.addNote(0, 0, 120, 40, 511);
    pattern->arpIsOn = 1;
    pattern->arpType = kArpUp;
    pattern->arpOctave = 2;
    pattern->arpRate = 5;
    pattern->arpGate = 100;
    for (int s = 0; s < 16; ++s)
        pattern.seq().automation[s][AUTOMATION_TRANSPOSE] = 13; // -12
    const auto rendering = velio_test::render(pattern, 1);
    ASSERT_TRUE(rendering.ok);
    const auto notes = velio_test::notesOf(*rendering.seq);
    ASSERT_EQ(16u, notes.size());
    for (const auto& n : notes)
    {
        EXPECT_EQ(n.step % 2 == 0 ? 108 : 120, n.note) << n;
        EXPECT_EQ(40, n.velocity) << n;
    }
}

TEST(ArpeggiatorRange, NotesAboveTheRangeFoldBackInOctaves)
{
    const auto notes = renderArp({120}, {kArpUp, 3, 5, 100});
    ASSERT_EQ(16u, notes.size());
    for (const auto& n : notes)
        EXPECT_EQ(120, n.note) << n;
}

struct GridCase
{
    uint32_t rate;
    std::vector<std::pair<int, int>> starts; // step and sixth of each note in the bar
};

void PrintTo(const GridCase& c, std::ostream* os)
{
    *os << "rate " << c.rate;
}

class ArpeggiatorGrid : public ::testing::TestWithParam<GridCase>
{
};

TEST_P(ArpeggiatorGrid, SwitchesOnTheRatesGridPoints)
{
    const GridCase& c = GetParam();
    std::vector<std::pair<int, int>> starts;
    for (const auto& n : renderArp({60}, {kArpUp, 1, c.rate, 100}))
        starts.emplace_back(n.step, n.offset);
    EXPECT_EQ(c.starts, starts);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ArpeggiatorGrid,
    ::testing::Values(
        // Three steps per note.
        GridCase{2, {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {12, 0}, {15, 0}}},
        // Four thirds of a step: grid points at 0, 1 + 2/6 and 2 + 4/6 of every four steps.
        GridCase{4,
                 {{0, 0}, {1, 2}, {2, 4}, {4, 0}, {5, 2}, {6, 4}, {8, 0}, {9, 2}, {10, 4}, {12, 0}, {13, 2}, {14, 4}}},
        // Two thirds of a step.
        GridCase{6, {{0, 0},  {0, 4},  {1, 2},  {2, 0},  {2, 4},  {3, 2},  {4, 0},  {4, 4},
                     {5, 2},  {6, 0},  {6, 4},  {7, 2},  {8, 0},  {8, 4},  {9, 2},  {10, 0},
                     {10, 4}, {11, 2}, {12, 0}, {12, 4}, {13, 2}, {14, 0}, {14, 4}, {15, 2}}}));

TEST(ArpeggiatorGate, GateFiftyHalvesEveryNoteAndFullGateFillsTheStep)
{
    // The recorder writes 8 x d - 1 for a note of d steps.
    for (const auto& n : renderArp({60, 64}, {kArpUp, 1, 5, 50}))
        EXPECT_EQ(3, n.gate) << n;
    for (const auto& n : renderArp({60, 64}, {kArpUp, 1, 5, 100}))
        EXPECT_EQ(7, n.gate) << n;
}

TEST(ArpeggiatorType, TypeAboveRandomSilencesTheTrack)
{
    EXPECT_TRUE(renderArp({60, 64}, {4, 1, 5, 100}).empty());
}

TEST(ArpeggiatorRandom, DrawsTwoRandomNumbersPerNoteAndStaysOnTheHeldNotesAndOctaves)
{
    const std::vector<int> chord = {60, 64, 67};
    const int bars = 8;
    std::srand(12345);
    const auto notes = renderArp(chord, {kArpRandom, 3, 5, 100}, bars);
    const int afterRendering = std::rand();

    ASSERT_EQ(static_cast<size_t>(16 * bars), notes.size());
    std::set<int> seen;
    for (const auto& n : notes)
    {
        seen.insert(n.note);
        EXPECT_EQ(0, n.offset);
    }
    const std::set<int> allowed = {60, 64, 67, 72, 76, 79, 84, 88, 91};
    EXPECT_EQ(allowed, seen); // 128 draws leave none of the nine out

    std::srand(12345);
    for (size_t i = 0; i < 2 * notes.size(); ++i)
        std::rand();
    EXPECT_EQ(std::rand(), afterRendering);
}

TEST(ArpeggiatorSettings, BlankPatternHoldsTheDefaults)
{
    uint8_t bytes[12];
    std::memset(bytes, 0xEE, sizeof bytes);
    InitArpDataRelatedPatternData(bytes);
    EXPECT_EQ(0, bytes[0]);
    EXPECT_EQ(1, bytes[1]);
    EXPECT_EQ(100, bytes[2]);
    EXPECT_EQ(0xEE, bytes[3]);
    uint32_t rate = 0;
    uint32_t type = 1;
    std::memcpy(&rate, bytes + 4, 4);
    std::memcpy(&type, bytes + 8, 4);
    EXPECT_EQ(5u, rate);
    EXPECT_EQ(0u, type);
}

TEST(ArpeggiatorEditor, ItemsChangeWithinTheirLimitsWriteThroughAndBackRestoresTheSavedValue)
{
    SequencerSimulator simulator;
    PatternDataV3_* pattern = GetActivePatternData(0);
    arp_setting_pushenc_task(1, kPushPotNone, 0, 0, 0, 0, 0);
    EXPECT_EQ(5, sstArpSetting[2]); // rate loaded into both halves
    EXPECT_EQ(5, sstArpSetting[3]);

    arp_setting_pushenc_task(0, kPushPotPush, 0, 0, 0, 0, 0); // open the rate
    for (int i = 0; i < 4; ++i)
        arp_setting_pushenc_task(0, kPushPotUp, 1, 0, 0, 0, 0);
    EXPECT_EQ(7u, pattern->arpRate); // at most 7
    arp_setting_pushenc_task(0, kPushPotBack, 0, 0, 0, 0, 0);
    EXPECT_EQ(5u, pattern->arpRate);
    EXPECT_EQ(0, sstArpSetting[0]); // back in the list

    // The octave item holds octaves - 1 and writes octaves.
    arp_setting_pushenc_task(0, kPushPotUp, 1, 0, 0, 0, 0);
    arp_setting_pushenc_task(0, kPushPotUp, 1, 0, 0, 0, 0);
    EXPECT_EQ(3, sstArpSetting[1]);
    arp_setting_pushenc_task(0, kPushPotPush, 0, 0, 0, 0, 0);
    for (int i = 0; i < 5; ++i)
        arp_setting_pushenc_task(0, kPushPotUp, 1, 0, 0, 0, 0);
    EXPECT_EQ(3, pattern->arpOctave);
    arp_setting_pushenc_task(0, kPushPotPush, 0, 0, 0, 0, 0); // keep it
    EXPECT_EQ(2, sstArpSetting[7]);
    EXPECT_EQ(1, arp_setting_pushenc_task(0, kPushPotBack, 0, 0, 0, 0, 0));
}

TEST(ArpeggiatorVelocity, OctaveCopyStaysInsideTheTracksVelocitiesUnderADownwardTranspose)
{
    struct Case
    {
        int relative; // minus the transpose in force
        int copiedTo; // velocity index of note 127, -1 when it lies past the track's 128
    };
    // 115 one octave up is 127; with a transpose of -12 it came from 139.
    const Case cases[] = {{0, 127}, {12, -1}};
    for (const Case& c : cases)
    {
        SequencerSimulator simulator;
        PatternDataV3_* pattern = GetActivePatternData(0);
        pattern->arpIsOn = 1;
        pattern->arpOctave = 2;
        pattern->arpType = kArpUp;

        gNoteOnStatNNArpBit = NN128Bit_0; // no scale moves from an earlier pass
        gNoteOnEdgeNNArpBit = NN128Bit_0;
        CalcNNSclBit(0);
        for (int n = 0; n < 128; ++n)
        {
            gNoteOnStatVelocity[0][n] = 1;
            gNoteOnStatVelocityOrg[0][n] = static_cast<uint8_t>(n);
            gNoteOnStatVelocity[1][n] = gNoteOnStatVelocityOrg[1][n] = 7;
        }
        gRelativeValueFromTransposeToOrigNN[0] = static_cast<int8_t>(c.relative);
        gNoteOnStatNNHrmBit = NN128Bit_0;
        NN128BitSet(gNoteOnStatNNHrmBit, 115);
        gNoteOnEdgeNNHrmBit = gNoteOnStatNNHrmBit;
        m_HoldingNN[0] = 115; // the last note played: the next is 115 an octave up
        m_NoteSwitchReqBit = 1;

        CalcNNArpBit(0);
        EXPECT_TRUE(NN128BitHas(gNoteOnStatNNArpBit, 127)) << c.relative;
        for (int n = 0; n < 128; ++n)
        {
            const int expected = n == c.copiedTo ? 115 + c.relative : 1;
            EXPECT_EQ(expected, gNoteOnStatVelocity[0][n]) << "relative " << c.relative << " note " << n;
            ASSERT_EQ(7, gNoteOnStatVelocity[1][n]) << "relative " << c.relative << " note " << n;
        }
        gRelativeValueFromTransposeToOrigNN[0] = 0;
    }
}
