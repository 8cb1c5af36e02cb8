// The whole road from a device pattern block to a MIDI file: block ->
// pattern -> engine playback -> recording -> file. The expected events follow
// from the pattern: at 480 ticks a quarter a step is 120 ticks; a gate of 7
// lasts one step of the track's own transport; a tie holds a note one step
// longer; a divided step plays its notes once per sub-step; a long step
// delays the steps after it; controller values go out at their step's start.

#include "data/PatternDataManager.h"

#include "engine/PatternData.h"
#include "engine/SequencerSimulator.h"
#include "engine/TrackSetting.h"

#include "SmfTestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace velio_test;

namespace
{
struct Slot
{
    Slot() { std::memset (bytes, 0, sizeof (bytes)); }
    PatternDataV3_* get() { return reinterpret_cast<PatternDataV3_*> (bytes); }
    alignas (8) juce::uint8 bytes[4096];
};

void addNote (PatternDataV3_& p, int step, int offset, int number, int velocity, int gate)
{
    MidiNote note{(uint8_t) number, (uint8_t) velocity, (uint16_t) gate};
    ASSERT_NE (AddStepDataNote (&p.seqData, step, offset, &note), 255);
}

void addController (PatternDataV3_& p, int step, int lane, int value)
{
    p.seqData.stepData[step].midiCcBit |= (uint32_t) (1u << lane);
    SetStepDataMidiCcValue (&p.seqData, step, lane, value);
}

struct RenderCase
{
    const char* name;
    void (*build) (PatternDataV3_&);
    int bars;
    std::vector<const char*> events;
    std::array<juce::uint16, 6> trackWords{}; // the harmonizer words of the pattern info
};

void addHarmonizedNote (PatternDataV3_& p, int step, int number, int velocity, int wordIndex)
{
    addNote (p, step, 0, number, velocity, 7);
    p.seqData.stepData[step].harmonizerIndex = (uint32_t) (wordIndex + 1) & 7u;
}

const RenderCase kCases[] = {
    {"OneNotePerBar",
     [] (PatternDataV3_& p) { addNote (p, 0, 0, 60, 100, 7); },
     4,
     {"note_on 0 0 60 100", "note_off 120 0 60 0", "note_on 1920 0 60 100", "note_off 2040 0 60 0",
      "note_on 3840 0 60 100", "note_off 3960 0 60 0", "note_on 5760 0 60 100", "note_off 5880 0 60 0", "eot 5880"}},
    {"TieHoldsTheNoteOneStepLonger",
     [] (PatternDataV3_& p)
     {
         addNote (p, 0, 0, 62, 90, 7);
         p.seqData.stepData[1].tie = 1;
         addNote (p, 4, 0, 64, 80, 7);
     },
     1,
     {"note_on 0 0 62 90", "note_off 240 0 62 0", "note_on 480 0 64 80", "note_off 600 0 64 0", "eot 600"}},
    {"DividedStepPlaysItsNoteOncePerSubStep",
     [] (PatternDataV3_& p)
     {
         addNote (p, 8, 0, 68, 100, 7);
         p.seqData.stepData[8].divide = 1;
     },
     1,
     {"note_on 960 0 68 100", "note_off 1020 0 68 0", "note_on 1020 0 68 100", "note_off 1080 0 68 0", "eot 1080"}},
    {"LongStepDelaysTheStepsAfterIt",
     [] (PatternDataV3_& p)
     {
         addNote (p, 0, 0, 60, 100, 7);
         p.seqData.stepData[0].stepCount = 1;
         addNote (p, 2, 0, 64, 100, 7);
     },
     1,
     {"note_on 0 0 60 100", "note_off 240 0 60 0", "note_on 360 0 64 100", "note_off 480 0 64 0", "eot 480"}},
    {"NotesStartAtTheirSixthOfTheStep",
     [] (PatternDataV3_& p)
     {
         addNote (p, 2, 3, 65, 100, 3);
         addNote (p, 2, 0, 66, 100, 1);
     },
     1,
     {"note_on 240 0 66 100", "note_off 270 0 66 0", "note_on 300 0 65 100", "note_off 360 0 65 0", "eot 360"}},
    {"ControllerLanesGoOutWithThePatternInfosNumbers",
     [] (PatternDataV3_& p)
     {
         addController (p, 0, 2, 20);
         addController (p, 0, 0, 10);
         addController (p, 5, 4, 127);
         addController (p, 6, 1, 5); // lane 1 has no MIDI controller number
         addNote (p, 5, 0, 60, 100, 7);
     },
     1,
     {"cc 0 0 74 10", "cc 0 0 7 20", "cc 600 0 10 127", "note_on 600 0 60 100", "note_off 720 0 60 0", "eot 720"}},
    {"ANoteSoundingAtTheEndIsCutThere",
     [] (PatternDataV3_& p) { addNote (p, 15, 0, 61, 100, 31); },
     1,
     {"note_on 1800 0 61 100", "note_off 1920 0 61 0", "eot 1920"}},

    // Settings of the pattern that shape what the engine plays.

    // Major scale on D: 61 (C sharp) is on it; 63 (F) goes down to E, and 68
    // (A flat, six semitones above the key) down to G.
    {"ScaleTypeAndKeyMoveNotesOntoTheScale",
     [] (PatternDataV3_& p)
     {
         p.scaleType = 1;
         p.scaleKey = 2;
         addNote (p, 0, 0, 61, 100, 7);
         addNote (p, 2, 0, 63, 100, 7);
         addNote (p, 4, 0, 68, 100, 7);
     },
     1,
     {"note_on 0 0 61 100", "note_off 120 0 61 0", "note_on 240 0 62 100", "note_off 360 0 62 0",
      "note_on 480 0 67 100", "note_off 600 0 67 0", "eot 600"}},
    // Word 0 adds a major third and a fifth, word 1 an octave, all with the
    // velocity of the lowest note; the chord sounds as long as that note.
    {"HarmonizerAutomationAddsTheChordOfTheChosenTrackWord",
     [] (PatternDataV3_& p)
     {
         addHarmonizedNote (p, 0, 60, 100, 0);
         addHarmonizedNote (p, 4, 50, 90, 1);
     },
     1,
     {"note_on 0 0 60 100", "note_on 0 0 64 100", "note_on 0 0 67 100", "note_off 120 0 60 0", "note_off 120 0 64 0",
      "note_off 120 0 67 0", "note_on 480 0 50 90", "note_on 480 0 62 90", "note_off 600 0 50 0", "note_off 600 0 62 0",
      "eot 600"},
     {0x4700, 0x000C, 0, 0, 0, 0}},
    // Full swing starts the second step of a pair at sqrt(2) steps into the
    // pair: master step 1, sixth 2, eighth 3. The first note lasts until then
    // (11 eighths, gate 10); the second until the pair ends (5 eighths, gate 4).
    {"SwingDelaysTheSecondStepOfEachPair",
     [] (PatternDataV3_& p)
     {
         p.swingValue = 100;
         addNote (p, 0, 0, 60, 100, 7);
         addNote (p, 1, 0, 62, 100, 7);
     },
     1,
     {"note_on 0 0 60 100", "note_on 160 0 62 100", "note_off 165 0 60 0", "note_off 235 0 62 0", "eot 235"}},
    // At double speed a step lasts half a master step, and one page of 16
    // steps comes round twice in a bar.
    {"DoubleSpeedPlaysAPageTwiceInABar",
     [] (PatternDataV3_& p)
     {
         p.seqData.seqSpeed = 4;
         addNote (p, 0, 0, 60, 100, 7);
     },
     1,
     {"note_on 0 0 60 100", "note_off 60 0 60 0", "note_on 960 0 60 100", "note_off 1020 0 60 0", "eot 1020"}},
};

void PrintTo (const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

/** A manager over a temporary folder, told the pattern info of track 3,
    pattern 12 with controllers 74, 200, 7, 11 and 10 and the given track
    words. */
struct Road
{
    Road() { setTrackWords ({}); }

    void setTrackWords (const std::array<juce::uint16, 6>& words)
    {
        juce::uint8 info[20] = {3, 12, 74, 200, 7, 11, 10, 0};
        for (size_t w = 0; w < words.size(); ++w)
        {
            info[8 + 2 * w] = (juce::uint8) (words[w] >> 8);
            info[9 + 2 * w] = (juce::uint8) words[w];
        }
        manager.updateInfo (juce::MemoryBlock (info, sizeof (info)));
    }

    juce::MemoryBlock blockOf (void (*build) (PatternDataV3_&))
    {
        Slot slot;
        {
            SequencerSimulator simulator;
            simulator.PreparePatternData (slot.get());
        }
        build (*slot.get());
        juce::MemoryBlock block;
        manager.serializePattern (block, slot.get());
        return block;
    }

    ScopedTempFolder temp;
    PatternDataManager manager{-1, temp.get().getChildFile ("Temp")};
};

Bytes bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* p = static_cast<const juce::uint8*> (data.getData());
    return Bytes (p, p + data.getSize());
}

struct PatternDataRender : ::testing::TestWithParam<RenderCase>
{
};
} // namespace

TEST_P (PatternDataRender, RendersThePatternAsTheEngineWouldPlayIt)
{
    const auto& c = GetParam();
    Road road;
    road.setTrackWords (c.trackWords);
    road.manager.importLengthBars = c.bars;
    const auto file = road.manager.createSmf();
    ASSERT_EQ (road.manager.convertPatternToSmf (file, road.blockOf (c.build)), PatternDataManager::kConverted);
    EXPECT_EQ (decodeFile (bytesOf (file)), juce::StringArray (c.events.data(), (int) c.events.size()));
}

INSTANTIATE_TEST_SUITE_P (Patterns, PatternDataRender, ::testing::ValuesIn (kCases),
                          [] (const ::testing::TestParamInfo<RenderCase>& info)
                          { return std::string (info.param.name); });

TEST (PatternDataRenderOutsideReader, MidoReadsEveryRenderedFileWithTheExpectedEvents)
{
    if (findPythonWithMido().isEmpty())
        GTEST_SKIP() << kNoMidoMessage;

    Road road;
    juce::StringArray paths, expected;
    for (const auto& c : kCases)
    {
        road.setTrackWords (c.trackWords);
        road.manager.importLengthBars = c.bars;
        const auto file = road.manager.createSmf();
        ASSERT_EQ (road.manager.convertPatternToSmf (file, road.blockOf (c.build)), PatternDataManager::kConverted)
            << c.name;
        paths.add (file.getFullPathName());
        expected.add ("file 0 1 480");
        for (const auto* e : c.events)
            expected.add (e);
        expected.add ("end");
    }
    juce::String output;
    ASSERT_TRUE (runPython (kMidoDump, paths, output)) << output;
    EXPECT_EQ (juce::StringArray::fromLines (output.trim()), expected);
}

TEST (PatternDataRenderResults, ThirtyTwoBarsRenderEveryBar)
{
    Road road;
    road.manager.importLengthBars = 32;
    const auto file = road.manager.createSmf();
    ASSERT_EQ (road.manager.convertPatternToSmf (
                   file, road.blockOf ([] (PatternDataV3_& p) { addNote (p, 0, 0, 60, 100, 7); })),
               PatternDataManager::kConverted);
    juce::StringArray expected;
    for (int bar = 0; bar < 32; ++bar)
    {
        expected.add ("note_on " + juce::String (bar * 1920) + " 0 60 100");
        expected.add ("note_off " + juce::String (bar * 1920 + 120) + " 0 60 0");
    }
    expected.add ("eot " + juce::String (31 * 1920 + 120));
    EXPECT_EQ (decodeFile (bytesOf (file)), expected);
}

TEST (PatternDataRenderResults, FailuresLeaveTheEmptyFileAndGiveTheirCodes)
{
    Road road;
    const auto block = road.blockOf ([] (PatternDataV3_& p) { addNote (p, 0, 0, 60, 100, 7); });

    // No length chosen: the engine is never asked to end.
    road.manager.importLengthBars = 0;
    auto file = road.manager.createSmf();
    EXPECT_EQ (road.manager.convertPatternToSmf (file, block), PatternDataManager::kNotPlayed);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);

    // The target's folder vanished before the write.
    road.manager.importLengthBars = 1;
    file = road.manager.createSmf();
    ASSERT_TRUE (file.getParentDirectory().deleteRecursively());
    EXPECT_EQ (road.manager.convertPatternToSmf (file, block), PatternDataManager::kNotWritten);
    EXPECT_FALSE (file.exists());
}

TEST (PatternDataRenderResults, AMidiFileBecomesABlockThatRendersTheSameNotes)
{
    // MIDI file -> block -> MIDI file: the notes come back on the same ticks.
    Road road;
    FileImage f (0, 480);
    f.track()
        .event (0, {0x90, 60, 100})
        .event (120, {0x80, 60, 0})
        .event (360, {0x90, 67, 90})
        .event (240, {0x80, 67, 0})
        .endOfTrack();
    const auto bytes = f.bytes();
    const auto midi = road.temp.get().getChildFile ("dropped.mid");
    ASSERT_TRUE (midi.replaceWithData (bytes.data(), bytes.size()));

    road.manager.exportLengthBars = 1;
    juce::MemoryBlock block;
    ASSERT_TRUE (road.manager.convertSmfToPattern (midi, block));
    ASSERT_EQ (block.getSize(), 4096u);

    road.manager.importLengthBars = 2;
    const auto file = road.manager.createSmf();
    ASSERT_EQ (road.manager.convertPatternToSmf (file, block), PatternDataManager::kConverted);
    EXPECT_EQ (decodeFile (bytesOf (file)),
               (juce::StringArray{"note_on 0 0 60 100", "note_off 120 0 60 0", "note_on 480 0 67 90",
                                  "note_off 720 0 67 0", "note_on 1920 0 60 100", "note_off 2040 0 60 0",
                                  "note_on 2400 0 67 90", "note_off 2640 0 67 0", "eot 2640"}));
}

TEST (PatternDataRenderResults, AFileThatCannotBeReadLeavesTheBlockAsItWas)
{
    Road road;
    const auto midi = road.temp.get().getChildFile ("broken.mid");
    ASSERT_TRUE (midi.replaceWithText ("MThd but not a MIDI file at all"));
    juce::MemoryBlock block ("keep", 4);
    EXPECT_FALSE (road.manager.convertSmfToPattern (midi, block));
    EXPECT_EQ (block, juce::MemoryBlock ("keep", 4));
    EXPECT_FALSE (road.manager.convertSmfToPattern (road.temp.get().getChildFile ("missing.mid"), block));
    EXPECT_EQ (block, juce::MemoryBlock ("keep", 4));
}

TEST (PatternDataRenderResults, TheEnginePlaysWithTheTrackWordsOfTheLastPatternInfo)
{
    Road road;
    const juce::uint8 info[20] = {0,    0,    74,   1,    7,    11,   10,   0,    0x12, 0x34,
                                  0x00, 0x01, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0xAB, 0xCD};
    road.manager.updateInfo (juce::MemoryBlock (info, sizeof (info)));
    road.manager.importLengthBars = 1;
    const auto file = road.manager.createSmf();
    ASSERT_EQ (road.manager.convertPatternToSmf (
                   file, road.blockOf ([] (PatternDataV3_& p) { addNote (p, 0, 0, 60, 100, 7); })),
               PatternDataManager::kConverted);
    const uint16_t expected[6] = {0x1234, 0x0001, 0xFFFE, 0x8000, 0x0000, 0xABCD};
    for (int w = 0; w < 6; ++w)
        EXPECT_EQ (gTrackSetting[0].harmonizer[w], expected[w]) << "word " << w;
}

TEST (PatternDataRenderResults, ABlockWithValuesOutOfRangeStillRenders)
{
    Road road;
    auto block = road.blockOf ([] (PatternDataV3_& p) { addNote (p, 0, 0, 60, 100, 7); });
    auto* b = static_cast<juce::uint8*> (block.getData());
    b[4] = 0;             // no page at all: played as one page
    b[8 + 4 * 3] |= 0x03; // step 3: harmonizer index 7 (upper two bits here, lowest in the next byte)
    b[8 + 4 * 3 + 1] |= 0x80;
    b[3600 + 1] = 0; // speed-modulation cycle of no steps (its depth leaves the time as it is)
    b[3600 + 5] = 0; // no octave for the arpeggiator, which is off
    road.manager.importLengthBars = 2;
    const auto file = road.manager.createSmf();
    ASSERT_EQ (road.manager.convertPatternToSmf (file, block), PatternDataManager::kConverted);
    EXPECT_EQ (decodeFile (bytesOf (file)),
               (juce::StringArray{"note_on 0 0 60 100", "note_off 120 0 60 0", "note_on 1920 0 60 100",
                                  "note_off 2040 0 60 0", "eot 2040"}));
}
