// Scale stage and pad scale: every note is forced onto the pattern's scale,
// counted from its key, and the origin of each output note stays known.
// Expected values come from the scales' pitch classes and the pad layout
// (lowest note bottom left, pads numbered row by row from the top left).

#include "RenderTestSupport.h"

#include "engine/NotePipeline.h"
#include "engine/Scale.h"
#include "engine/SequencerSimulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <set>
#include <vector>

namespace
{

// GoogleTest builds a new fixture for each test, so each one starts with its own simulator and no
// scale left over from another. The pattern is looked up on each use instead of being kept as a
// pointer.
class ScaleStage : public ::testing::Test
{
  protected:
    SequencerSimulator simulator;

    PatternDataV3_* pattern() { return GetActivePatternData(0); }

    // The fields are written first, then the update and the scale task run, so that scale() works
    // with the conversion for these values. The casts keep 0 to 255, which lets the tests pass the
    // out-of-range type 23 and key 200 through unchanged.
    void takeIntoUse(int type, int key)
    {
        pattern()->scaleType = static_cast<uint8_t>(type);
        pattern()->scaleKey = static_cast<uint8_t>(key);
        UpdateAccordingToCurrentScaleKey(0, 0, 0);
        ScaleTask();
    }

    // Held notes in, scale output out (held and new are the same here).
    std::set<int> scale(const std::vector<int>& notes)
    {
        // The set is cleared first; otherwise notes held in an earlier call would still be in the
        // input and show up in the result.
        gNoteOnStatNNArpBit = NN128Bit_0;
        for (int n : notes)
            NN128BitSet(gNoteOnStatNNArpBit, n);
        gNoteOnEdgeNNArpBit = gNoteOnStatNNArpBit;
        CalcNNSclBit(0);
        std::set<int> out;
        for (int n = 0; n < 128; ++n)
        {
            if (NN128BitHas(gNoteOnStatNNSclBit, n))
                out.insert(n);
            // Held and new notes went in as the same set, so both outputs have to agree for each
            // note, including those that were moved or dropped.
            EXPECT_EQ(NN128BitHas(gNoteOnStatNNSclBit, n), NN128BitHas(gNoteOnEdgeNNSclBit, n)) << n;
        }
        return out;
    }
};

// The pitch classes above the key that each scale type keeps.
const std::vector<std::vector<int>> kKeptPitchClasses = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                                         {0, 2, 4, 5, 7, 9, 11},
                                                         {0, 2, 3, 5, 7, 9, 10},
                                                         {0, 1, 3, 5, 7, 8, 10},
                                                         {0, 2, 4, 6, 7, 9, 11},
                                                         {0, 2, 4, 5, 7, 9, 10},
                                                         {0, 2, 3, 5, 7, 8, 10},
                                                         {0, 1, 3, 5, 6, 8, 10},
                                                         {0, 2, 4, 7, 9},
                                                         {0, 3, 5, 7, 10},
                                                         {0, 2, 4, 6, 8, 10},
                                                         {0, 2, 3, 5, 6, 8, 9, 11},
                                                         {0, 1, 3, 4, 6, 7, 9, 10},
                                                         {0, 1, 3, 4, 6, 8, 10},
                                                         {0, 2, 3, 4, 7, 9},
                                                         {0, 3, 5, 6, 7, 10},
                                                         {0, 1, 4, 5, 7, 8, 11},
                                                         {0, 1, 4, 6, 7, 9, 11},
                                                         {0, 1, 3, 6, 7, 8, 11},
                                                         {0, 2, 3, 7, 9},
                                                         {0, 4, 5, 7, 11},
                                                         {0, 1, 5, 7, 8},
                                                         {0, 2, 3, 5, 7, 8, 11}};

} // namespace

// The scale words as the device's tables give them: two bits per pitch class
// above the key, 0 keep, 1 up one semitone, 2 down two, 3 down one.
const uint32_t kScaleWords[] = {0x000000, 0x3330CC, 0xC3330C, 0xCC3330, 0x330CCC, 0xC330CC, 0xCC330C, 0xCCC330,
                                0x731CCC, 0xC7331C, 0xCCCCCC, 0x30C30C, 0xC30C30, 0xCCCC30, 0x731C0C, 0xC7031C,
                                0x1C3070, 0x330C70, 0x1C0730, 0x731B0C, 0x1B306C, 0x6C31B0, 0x1C330C};
// Indexed by the two-bit code taken from a scale word. In type 1, 0x3330CC, bits 2 and 3 hold code
// 3, so pitch class 1 goes down one semitone, while bits 4 and 5 hold 0 and pitch class 2 stays.
const int kMoveOfCode[4] = {0, +1, -2, -1};

TEST_F(ScaleStage, EveryTypeMovesEachPitchClassOfEveryKeyExactlyAsItsTableSays)
{
    // Both tables are indexed by type below, so their lengths are asserted before the loop.
    ASSERT_EQ(static_cast<size_t>(SCALE_TYPE_NUM), kKeptPitchClasses.size());
    ASSERT_EQ(static_cast<size_t>(SCALE_TYPE_NUM), std::size(kScaleWords));
    for (int type = 0; type < SCALE_TYPE_NUM; ++type)
    {
        const std::set<int> kept(kKeptPitchClasses[type].begin(), kKeptPitchClasses[type].end());
        for (int key = 0; key < 12; ++key)
        {
            takeIntoUse(type, key);
            // The largest moves are two down and one up, so notes 2 to 125 cannot leave 0 to 127.
            // Moves across the ends have a test of their own.
            for (int n = 2; n < 126; ++n)
            {
                // The remainder of a negative number is negative in C++, hence the added 12: note
                // 2 with key 11 gives -9, then 3.
                const int pitchClass = ((n - key) % 12 + 12) % 12;
                const int expected = n + kMoveOfCode[(kScaleWords[type] >> (2 * pitchClass)) & 3u];
                const std::set<int> out = scale({n});
                ASSERT_EQ(std::set<int>{expected}, out) << "type " << type << " key " << key << " note " << n;
                // The target is always one of the type's own pitch classes.
                EXPECT_EQ(1u, kept.count(((expected - key) % 12 + 12) % 12)) << "type " << type << " note " << n;
                // With a single note held, the origin found under the target must be that note,
                // moved or not.
                EXPECT_EQ(n, GetNNWithoutScaleKey(0, static_cast<uint8_t>(expected)));
            }
        }
    }
}

// Type 0 has the scale word 0, so no pitch class moves and the key has no effect. The whole range
// is held at once, which includes both ends, 0 and 127.
TEST_F(ScaleStage, ChromaticTypePassesEveryNoteWhateverTheKey)
{
    for (int key : {0, 3, 11})
    {
        takeIntoUse(0, key);
        std::vector<int> all;
        for (int n = 0; n < 128; ++n)
            all.push_back(n);
        EXPECT_EQ(std::set<int>(all.begin(), all.end()), scale(all)) << "key " << key;
    }
}

TEST_F(ScaleStage, MajorMergesSixtyOneIntoSixtyAndSixtyKeepsItsOwnOrigin)
{
    takeIntoUse(1, 0);
    // 61 moves down onto 60, which is held as well, so one note comes out. Its origin is the
    // unmoved 60, not the 61 that merged into it.
    EXPECT_EQ((std::set<int>{60}), scale({60, 61}));
    EXPECT_EQ(60, GetNNWithoutScaleKey(0, 60));

    // Alone, 61 lands on 60 and is found again under it.
    EXPECT_EQ((std::set<int>{60}), scale({61}));
    // The same output note now has another origin: the lookup reflects the last calculation, so it
    // has to be read before the next one.
    EXPECT_EQ(61, GetNNWithoutScaleKey(0, 60));
}

TEST_F(ScaleStage, KeyShiftsTheMapping)
{
    takeIntoUse(1, 2); // major from D
    // Counted from key 2, note 63 is pitch class 1 and goes down to 62, while 64 and 66 are
    // classes 2 and 4 and stay.
    EXPECT_EQ((std::set<int>{62, 64, 66}), scale({63, 64, 66}));
    EXPECT_EQ((std::set<int>{61}), scale({61})); // C# is the seventh of D major
    EXPECT_EQ((std::set<int>{59}), scale({60})); // C moves down to B
}

TEST_F(ScaleStage, NotesPushedOutOfTheNoteRangeAreLost)
{
    struct Case
    {
        int type;
        int key;
        int note; // whose move leaves 0..127
    };
    // Type 16 raises pitch class 3; type 1 lowers pitch class 1; type 19
    // lowers pitch class 5 by two.
    const Case cases[] = {{16, 4, 127}, {1, 11, 0}, {19, 7, 0}, {19, 8, 1}};
    // Traced with the key taken off: 127 with key 4 is class 3 and would rise to 128; 0 with key
    // 11 is class 1 and would fall to -1; 0 with key 7 and 1 with key 8 are both class 5 and would
    // fall to -2 and -1. Such a note is dropped, not clamped to the end of the range.
    for (const Case& c : cases)
    {
        takeIntoUse(c.type, c.key);
        EXPECT_TRUE(scale({c.note}).empty()) << "type " << c.type << " key " << c.key << " note " << c.note;
    }
}

TEST_F(ScaleStage, TypeAboveTheTableKeepsTheConversionInForce)
{
    // Major is set up first so that there is a conversion to keep. Type 23 is one past the last
    // entry, 22; the pattern field still holds 23 afterwards, but 61 goes on moving to 60.
    takeIntoUse(1, 0);
    takeIntoUse(23, 0);
    EXPECT_EQ(23, pattern()->scaleType);
    EXPECT_EQ((std::set<int>{60}), scale({61}));
}

TEST_F(ScaleStage, KeyAboveTheArithmeticsRangeIsClampedWhenThePatternIsTakenIntoUse)
{
    takeIntoUse(1, 200);
    // The clamped key is written back into the pattern, not just used for the calculation. The
    // notes below tell the two apart: an unclamped 200 leaves a remainder of 8, under which 61
    // would stay where it is.
    EXPECT_EQ(SCALE_KEY_LIMIT, pattern()->scaleKey);
    // Key 24 is two octaves above C: C major.
    EXPECT_EQ((std::set<int>{60, 62, 64}), scale({61, 63, 64}));
}

TEST_F(ScaleStage, PadScaleLaysTheLowestNoteBottomLeftAndMarksScaleAndRootPads)
{
    takeIntoUse(1, 0);
    // Starting from 0 shows that the 240 checked below was put there by the task.
    gReCalcPadScaleNNFlag = 0;
    UIPadScaleTask();
    EXPECT_EQ(240, gReCalcPadScaleNNFlag);

    // Rows from the bottom: 60-63, 64-67, 68-71, 72-75.
    const int expectedNote[16] = {72, 73, 74, 75, 68, 69, 70, 71, 64, 65, 66, 67, 60, 61, 62, 63};
    // Pad p carries 72 - 4 * (p / 4) + p % 4: pad 13 gives 72 - 12 + 1 = 61. The layout is
    // chromatic, so notes off the scale keep their pads and only the bitmaps tell them apart. The
    // root bit is set for pads 0 and 12, notes 72 and 60.
    for (int pad = 0; pad < 16; ++pad)
    {
        EXPECT_EQ(expectedNote[pad], gPadScaleNN[pad]) << "pad " << pad;
        const int pc = expectedNote[pad] % 12;
        const bool major = pc == 0 || pc == 2 || pc == 4 || pc == 5 || pc == 7 || pc == 9 || pc == 11;
        EXPECT_EQ(major, ((gIsPadOnScaleBit >> pad) & 1) != 0) << "pad " << pad;
        EXPECT_EQ(pc == 0, ((m_isRootKeyBit >> pad) & 1) != 0) << "pad " << pad;
    }
    for (int n = 0; n < 128; ++n)
    {
        // 255 stands for a note without a pad, which applies to notes below 60 and above 75.
        int pad = 255;
        for (int p = 0; p < 16; ++p)
            if (expectedNote[p] == n)
                pad = p;
        EXPECT_EQ(pad, gPadScaleIndexCorrespondingToNN[n]) << "note " << n;
    }

    // With 202 in the flag beforehand, the same call leaves the reverse table without a pad for
    // any note.
    gReCalcPadScaleNNFlag = 202;
    UIPadScaleTask();
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(255, gPadScaleIndexCorrespondingToNN[n]);
}

// In major on key 0, 61 is pitch class 1 and 66 is pitch class 6; both go down one semitone, to 60
// and 65. Different velocities show that each moved note keeps its own.
TEST(ScaleRender, MajorScaleMovesTheRenderedNotesAndTheyKeepTheirVelocity)
{
    velio_test::TestPattern pattern;
    pattern.addNote(0, 0, 61, 90, 3);
    pattern.addNote(4, 0, 66, 70, 3);
    pattern->scaleType = 1;
    const auto rendering = velio_test::render(pattern, 1);
    ASSERT_TRUE(rendering.ok);
    const auto notes = velio_test::notesOf(*rendering.seq);
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ(60, notes[0].note);
    EXPECT_EQ(90, notes[0].velocity);
    EXPECT_EQ(65, notes[1].note);
    EXPECT_EQ(70, notes[1].velocity);
}

TEST(ScaleRender, MergedNotesSoundOnceWithTheKeptNotesVelocity)
{
    velio_test::TestPattern pattern;
    // The note that will move is added first and is the quieter one, so a result of 90 cannot come
    // from simply taking the first note added.
    pattern.addNote(0, 0, 61, 40, 3);
    pattern.addNote(0, 0, 60, 90, 3);
    pattern->scaleType = 1;
    const auto rendering = velio_test::render(pattern, 1);
    ASSERT_TRUE(rendering.ok);
    const auto notes = velio_test::notesOf(*rendering.seq);
    ASSERT_EQ(1u, notes.size());
    EXPECT_EQ(60, notes[0].note);
    EXPECT_EQ(90, notes[0].velocity);
}
