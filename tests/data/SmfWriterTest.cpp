/*
 * Checks the bytes and events that SmfWriter makes from recorded steps. A hand-filled Recording
 * goes through build, trackOf checks and strips the headers, and decodeTrack turns the events into
 * text lines to compare with a list. The same cases are later written to disk and read by mido, so
 * our decoder and an outside one must agree. Other tests cover delta times, exact file bytes,
 * refused arguments and replacing the target. At 480 ticks a quarter, a step is 120 ticks, a start
 * position 20 and a gate unit 15.
 */
#include "data/SmfWriter.h"
#include "engine/SequencerSimulator.h"

#include "SmfTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velio_test;

namespace
{
// Lane 4 carries 0, which is a valid controller number and does not switch the lane off.
const int kLanes[5] = {74, 1, 7, 11, 0};

// Format 0, one track, and 0x01E0 = 480 ticks a quarter. The MTrk chunk follows directly.
const Bytes kHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};

Bytes build (const Recording& r, int bars, const int (&lanes)[5] = kLanes)
{
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that has to return one.
    Bytes image;
    EXPECT_TRUE (SmfWriter::buildFile (r.data(), lanes, bars, image));
    return image;
}

/** The track's events: header, then the MTrk chunk. */
Bytes trackOf (const Bytes& image)
{
    EXPECT_GE (image.size(), 22u);
    EXPECT_EQ (Bytes (image.begin(), image.begin() + 14), kHeader);
    EXPECT_EQ (Bytes (image.begin() + 14, image.begin() + 18), (Bytes{'M', 'T', 'r', 'k'}));
    const juce::uint32 length = ((juce::uint32) image[18] << 24) | ((juce::uint32) image[19] << 16) |
                                ((juce::uint32) image[20] << 8) | image[21];
    // Equality also proves that nothing follows the single track.
    EXPECT_EQ (length, image.size() - 22);
    return Bytes (image.begin() + 22, image.end());
}

struct RenderCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*fill) (Recording&);
    int bars;
    std::vector<const char*> events; // as decoded, End of Track last
};

// A gate counts its units less one, so gate 3 lasts 4 * 15 = 60 ticks. In the first case the note
// starts at 2 * 120 + 3 * 20 = 300 and ends at 360. End of Track has the tick of the last event.
const RenderCase kRenderCases[] = {
    {"a note at the fourth sixth of step 2 starts 60 ticks into the step and lasts four eighths",
     [] (Recording& r) { r.note (0, 2, 3, 0, 60, 100, 3); },
     1,
     {"note_on 300 0 60 100", "note_off 360 0 60 0", "eot 360"}},
    {"a note sounding at the end of the last step is cut there",
     [] (Recording& r) { r.note (0, 15, 0, 0, 62, 90, 15); },
     1,
     {"note_on 1800 0 62 90", "note_off 1920 0 62 0", "eot 1920"}},
    {"the same note struck again while it sounds is ended first at the same tick",
     [] (Recording& r)
     {
         // Gate 15 would hold this note until tick 240, but the strike at tick 120 ends it.
         // Without that note off, the one at 240 would have to serve two strikes.
         r.note (0, 0, 0, 0, 64, 80, 15);
         r.note (0, 1, 0, 0, 64, 81, 7);
     },
     1,
     {"note_on 0 0 64 80", "note_off 120 0 64 0", "note_on 120 0 64 81", "note_off 240 0 64 0", "eot 240"}},
    {"controllers come first in lane order, then ending notes, then new notes",
     [] (Recording& r)
     {
         // Both notes last one step and end at tick 480, where the controllers and note 50 fall as
         // well. They start in slot order, 70 before 65, but end by rising number, 65 before 70.
         r.note (0, 3, 0, 0, 70, 100, 7);
         r.note (0, 3, 0, 1, 65, 100, 7);
         r.controller (0, 4, 3, 127);
         r.controller (0, 4, 0, 10);
         // Gate 0 is the shortest note, 15 ticks, so it ends at 495.
         r.note (0, 4, 0, 0, 50, 1, 0);
     },
     1,
     {"note_on 360 0 70 100", "note_on 360 0 65 100", "cc 480 0 74 10", "cc 480 0 11 127", "note_off 480 0 65 0",
      "note_off 480 0 70 0", "note_on 480 0 50 1", "note_off 495 0 50 0", "eot 495"}},
    {"slots of one step start at their own sixths, in slot order within a sixth",
     [] (Recording& r)
     {
         // Slot 0 starts last, at 5 * 20 = 100, and so comes after slots 1 and 2 at tick 0. Those
         // two end together at tick 15, again by rising number.
         r.note (0, 0, 5, 0, 72, 10, 0);
         r.note (0, 0, 0, 1, 48, 20, 0);
         r.note (0, 0, 0, 2, 36, 30, 0);
     },
     1,
     {"note_on 0 0 48 20", "note_on 0 0 36 30", "note_off 15 0 36 0", "note_off 15 0 48 0", "note_on 100 0 72 10",
      "note_off 115 0 72 0", "eot 115"}},
    {"a slot whose bit is off plays nothing even with an offset mask",
     [] (Recording& r)
     {
         r.note (0, 0, 0, 0, 60, 100, 7);
         r.blockOf (0).offsetMidiNoteBit[0][2] |= 0x02; // slot 1 without its note bit
         r.blockOf (0).midiNote[0][1] = {61, 100, 7};
     },
     1,
     {"note_on 0 0 60 100", "note_off 120 0 60 0", "eot 120"}},
    {"the second bar is read from steps 16 to 31 of the first block",
     [] (Recording& r) { r.note (1, 0, 0, 0, 60, 100, 7); },
     2,
     {"note_on 1920 0 60 100", "note_off 2040 0 60 0", "eot 2040"}},
    {"a note beyond the rendered bars is not written",
     [] (Recording& r)
     {
         r.note (0, 0, 0, 0, 60, 100, 7);
         r.note (1, 0, 0, 0, 61, 100, 7);
     },
     1,
     {"note_on 0 0 60 100", "note_off 120 0 60 0", "eot 120"}},
    {"the last of 32 bars is read from the eighth block after a long silence",
     [] (Recording& r) { r.note (31, 15, 0, 0, 60, 100, 7); },
     32,
     {"note_on 61320 0 60 100", "note_off 61440 0 60 0", "eot 61440"}},
    {"a gate of 64 steps outlasts a one-bar rendering",
     [] (Recording& r) { r.note (0, 0, 0, 0, 60, 100, 511); },
     1,
     {"note_on 0 0 60 100", "note_off 1920 0 60 0", "eot 1920"}},
    {"each controller lane goes out with its own controller number, lanes in order",
     [] (Recording& r)
     {
         r.controller (0, 1, 4, 5); // lane 4 goes out as controller 0
         r.controller (0, 1, 2, 6); // lane 2 as 7
     },
     1,
     {"cc 120 0 7 6", "cc 120 0 0 5", "eot 120"}},
    {"values that are no MIDI data bytes never reach the file",
     [] (Recording& r)
     {
         // A note number above 127 drops the whole note, while a velocity above 127 is lowered to
         // 127 and the note still sounds.
         r.note (0, 0, 0, 0, 200, 100, 7); // no such note
         r.note (0, 0, 0, 1, 60, 255, 7);  // velocity beyond 127
     },
     1,
     {"note_on 0 0 60 127", "note_off 120 0 60 0", "eot 120"}},
    {"a recording with nothing in it gives only the End of Track", [] (Recording&) {}, 4, {"eot 0"}},
};
} // namespace

TEST (SmfWriterDeltaTime, EncodesVariableLengthQuantities)
{
    struct Case
    {
        int value;
        Bytes bytes;
    };
    // The values sit on both sides of each change in length: 0x7F is the last with one byte, 0x80
    // the first with two. 61440, the end of 32 bars, splits into the 7-bit groups 3, 0x60 and 0,
    // and all but the last get the top bit.
    const Case cases[] = {
        {0, {0x00}},
        {0x40, {0x40}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x8000000, {0xC0, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {61440, {0x83, 0xE0, 0x00}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // The buffer starts with one foreign byte and position 1, which shows that writing begins
        // at position, that the buffer grows by just the bytes needed, and that earlier content is
        // kept.
        std::vector<juce::uint8> buffer{0xAA};
        int position = 1;
        ASSERT_TRUE (SmfWriter::writeDeltaTime (c.value, buffer, position));
        EXPECT_EQ (position, 1 + (int) c.bytes.size());
        EXPECT_EQ (Bytes (buffer.begin() + 1, buffer.end()), c.bytes);
        EXPECT_EQ (buffer[0], 0xAA);
    }
}

TEST (SmfWriterDeltaTime, RefusesValuesOutsideFourBytesAndWritesNothing)
{
    // Four groups of seven bits hold 28 bits, so 0x10000000 is the first value too large.
    for (int value : {-1, 0x10000000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
    {
        std::vector<juce::uint8> buffer (3, 0x55);
        int position = 1;
        EXPECT_FALSE (SmfWriter::writeDeltaTime (value, buffer, position));
        EXPECT_EQ (position, 1);
        EXPECT_EQ (buffer, (std::vector<juce::uint8> (3, 0x55)));
    }
}

TEST (SmfWriterLayout, WritesTheSmallestFileForZeroBars)
{
    Recording r;
    // The note is there to show that zero bars leave it out: what remains is 14 + 8 bytes of
    // headers and 4 of End of Track.
    r.note (0, 0, 0, 0, 60, 100, 7);
    Bytes expected = kHeader;
    expected.insert (expected.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ (build (r, 0), expected);
    EXPECT_EQ (expected.size(), 26u);
}

TEST (SmfWriterLayout, OneNoteOnStepZeroGivesTheExactTrackBytes)
{
    Recording r;
    r.note (0, 0, 0, 0, 0x3C, 0x64, 7);
    Bytes expected = kHeader;
    // Three events of four bytes make the length 12. The delta 0x78 is 120 ticks, the length of
    // gate 7.
    expected.insert (expected.end(), {'M',  'T',  'r',  'k',  0,    0,    0,    12,   0x00, 0x90,
                                      0x3C, 0x64, 0x78, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ (build (r, 1), expected);
}

TEST (SmfWriterLayout, RefusesMoreBarsThanARecordingHolds)
{
    Recording r;
    // The old content has to survive each refusal, so image may be filled only on success.
    Bytes image{1, 2, 3};
    EXPECT_FALSE (SmfWriter::buildFile (r.data(), kLanes, 33, image));
    EXPECT_FALSE (SmfWriter::buildFile (r.data(), kLanes, -1, image));
    EXPECT_FALSE (SmfWriter::buildFile (nullptr, kLanes, 1, image));
    EXPECT_EQ (image, (Bytes{1, 2, 3}));
}

TEST (SmfWriterRendering, PlacesEventsOnTheStepGrid)
{
    for (const auto& c : kRenderCases)
    {
        SCOPED_TRACE (c.name);
        Recording r;
        c.fill (r);
        EXPECT_EQ (decodeTrack (trackOf (build (r, c.bars))),
                   juce::StringArray (c.events.data(), (int) c.events.size()));
    }
}

TEST (SmfWriterRendering, LeavesOutLanesWhoseNumberIsAboveAControllerNumber)
{
    Recording r;
    r.controller (0, 0, 0, 1);
    r.controller (0, 0, 1, 2);
    // 128 is one above the highest controller number, so lane 0 is left out while lane 1 still
    // goes out as controller 1.
    const int lanes[5] = {128, 1, 7, 11, 0};
    EXPECT_EQ (decodeTrack (trackOf (build (r, 1, lanes))), (juce::StringArray{"cc 0 0 1 2", "eot 0"}));
    const int negative[5] = {-1, 300, 7, 11, 0};
    EXPECT_EQ (decodeTrack (trackOf (build (r, 1, negative))), (juce::StringArray{"eot 0"}));
}

TEST (SmfWriterRendering, ADenseThirtyTwoBarRenderingGrowsPastTheUsualBuffer)
{
    Recording r;
    for (int bar = 0; bar < 32; ++bar)
        for (int step = 0; step < 16; ++step)
        {
            // Gate 0 ends each note long before the next step strikes the same number, so every
            // strike gives exactly one note on and one note off.
            for (int slot = 0; slot < 8; ++slot)
                r.note (bar, step, 0, slot, 40 + slot, 100, 0);
            for (int lane = 0; lane < 5; ++lane)
                r.controller (bar, step, lane, lane);
        }
    const auto lines = decodeTrack (trackOf (build (r, 32)));
    // 512 steps with 8 note ons, 8 note offs and 5 controllers, plus End of Track, are 10753
    // events. The last step starts at 511 * 120 = 61320, and its notes end 15 ticks later.
    EXPECT_EQ (lines.size(), 512 * (8 + 8 + 5) + 1);
    EXPECT_EQ (lines[lines.size() - 2], "note_off 61335 0 47 0");
    EXPECT_EQ (lines[lines.size() - 1], "eot 61335");
    // An event takes at least four bytes, so 10753 events need 43012 or more.
    EXPECT_GT (build (r, 32).size(), 41360u);
}

TEST (SmfWriterRendering, ANoteStruckWhileEightEndingNotesAreStillOpenReachesTheFile)
{
    // Eight one-step notes 70..77 at step 0, note 60 at step 1: the engine
    // reports note 60 before the eight note-offs of the same moment.
    std::vector<juce::uint8> slot (PATTERN_SLOT_SIZE);
    auto* pattern = reinterpret_cast<PatternDataV3_*> (slot.data());
    {
        SequencerSimulator simulator;
        simulator.PreparePatternData (pattern);
    }
    // These fill all eight slots of step 0. Gate 7 ends them at tick 120, the moment note 60
    // starts.
    for (int k = 0; k < 8; ++k)
    {
        const MidiNote note{(juce::uint8) (70 + k), 90, 7};
        AddStepDataNote (&pattern->seqData, 0, 0, &note);
    }
    const MidiNote below{60, 80, 3};
    AddStepDataNote (&pattern->seqData, 1, 0, &below);

    const uint16_t words[HARMONIZER_WORD_NUM] = {};
    auto recorded = std::make_unique<RecordedSeq>();
    {
        SequencerSimulator simulator;
        ASSERT_TRUE (simulator.StoreSequenceData (pattern, recorded->block, words, 1));
    }
    Bytes image;
    ASSERT_TRUE (SmfWriter::buildFile (recorded->block, kLanes, 1, image));

    juce::StringArray expected;
    for (int k = 0; k < 8; ++k)
        expected.add ("note_on 0 0 " + juce::String (70 + k) + " 90");
    // The note offs have to come before note 60 in the file, whatever order the recording gives
    // them in. Note 60 then lasts four units, from tick 120 to 180.
    for (int k = 0; k < 8; ++k)
        expected.add ("note_off 120 0 " + juce::String (70 + k) + " 0");
    expected.add ("note_on 120 0 60 80");
    expected.add ("note_off 180 0 60 0");
    expected.add ("eot 180");
    EXPECT_EQ (decodeFile (image), expected);
}

TEST (SmfWriterFile, ReplacesTheTargetWithTheWholeFile)
{
    ScopedTempFolder temp;
    const auto target = temp.get().getChildFile ("out.mid");
    // The old file is much longer than the new one, so writing over it without cutting it would
    // leave a tail of the old text.
    ASSERT_TRUE (target.replaceWithText (juce::String::repeatedString ("x", 5000)));

    Recording r;
    r.note (0, 0, 0, 0, 60, 100, 7);
    ASSERT_TRUE (SmfWriter::write (r.data(), kLanes, 1, target));
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    const auto expected = build (r, 1);
    EXPECT_EQ (written, juce::MemoryBlock (expected.data(), expected.size()));
    // The target is the only entry left in the folder, so no temporary file may remain beside it.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (SmfWriterFile, ReportsATargetThatCannotBeWritten)
{
    ScopedTempFolder temp;
    Recording r;
    const auto missingFolder = temp.get().getChildFile ("gone").getChildFile ("out.mid");
    EXPECT_FALSE (SmfWriter::write (r.data(), kLanes, 1, missingFolder));
    // The missing parent folder must not be created on the way.
    EXPECT_FALSE (missingFolder.getParentDirectory().exists());

    const auto folderInTheWay = temp.get().getChildFile ("dir.mid");
    ASSERT_TRUE (folderInTheWay.createDirectory());
    EXPECT_FALSE (SmfWriter::write (r.data(), kLanes, 1, folderInTheWay));
    EXPECT_TRUE (folderInTheWay.isDirectory());

    // A default juce::File has no path at all.
    EXPECT_FALSE (SmfWriter::write (r.data(), kLanes, 1, juce::File()));
}

TEST (SmfWriterOutsideReader, MidoReadsEveryRenderingWithTheExpectedEvents)
{
    if (findPythonWithMido().isEmpty())
        GTEST_SKIP() << kNoMidoMessage;

    ScopedTempFolder temp;
    juce::StringArray paths;
    juce::StringArray expected;
    int index = 0;
    for (const auto& c : kRenderCases)
    {
        Recording r;
        c.fill (r);
        const auto file = temp.get().getChildFile ("case" + juce::String (index++) + ".mid");
        ASSERT_TRUE (SmfWriter::write (r.data(), kLanes, c.bars, file)) << c.name;
        paths.add (file.getFullPathName());
        // Format 0, one track, 480 ticks a quarter, as kMidoDump prints them before the events of
        // each file.
        expected.add ("file 0 1 480");
        for (const auto* e : c.events)
            expected.add (e);
        expected.add ("end");
    }

    juce::String output;
    // One Python run reads all the files in the order of paths, which is the order in which
    // expected was filled.
    ASSERT_TRUE (runPython (kMidoDump, paths, output)) << output;
    auto lines = juce::StringArray::fromLines (output.trim());
    EXPECT_EQ (lines, expected);
}
