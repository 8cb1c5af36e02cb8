/*
 * Checks how a MIDI file becomes a pattern record of up to 64 steps, and which files are refused.
 * In the placement tests the expected record is set by hand through Pattern, the reader fills a
 * second blank one, and samePattern compares the two. The files come from FileImage, from
 * SmfWriter, from mido and from stored fixtures, so the reader also meets bytes that this project
 * did not produce. A quarter is four steps, a step has six start positions, and a gate counts
 * eighths of a step less one: at 480 ticks a quarter, gate 7 is 120 ticks.
 */
#include "data/SmfReader.h"
#include "data/SmfWriter.h"

#include "SmfTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

using namespace velio_test;

namespace
{
// Controller numbers by lane index. A controller event goes to the lane whose entry equals its
// number, so controller 74 lands in lane 0. The round trip hands this same table to writer and
// reader, otherwise values would come back in other lanes.
const int kLanes[5] = {74, 1, 7, 11, 10};

/** A pattern record in its 4096-byte slot, holding the blank pattern. */
struct Pattern
{
    Pattern()
    {
        // The whole slot is zeroed before the blank pattern is set up, so bytes that belong to no
        // field are equal in two instances. samePattern looks at all 4096 bytes and would
        // otherwise trip over leftover stack contents.
        std::memset (raw, 0, sizeof (raw));
        get()->signature = PATTERN_DATA_SIGNATURE_V3;
        InitSequenceDataRelatedPatternData (&get()->seqData);
    }

    // Views the raw bytes as the record. The alignas on raw gives them the alignment this cast
    // relies on.
    PatternDataV3_* get() { return reinterpret_cast<PatternDataV3_*> (raw); }
    SequenceDataV3_& seq() { return get()->seqData; }

    /** What the reader should leave: a note in the next free slot of the
        step, started at the sixth position (the first note of a step
        replaces the blank offset masks). */
    Pattern& note (int step, int position, int slot, int number, int velocity, int gate)
    {
        auto& s = seq();
        auto word = stepWord (s, step);
        // Bits 10 to 17 of the step word mark the used note slots. They have to be tested before
        // the new bit is set: with none on, the blank masks are cleared, while a second note keeps
        // the mask of the first. Controller bits start at 18 and do not count as notes here.
        if (((word >> 10) & 0xFF) == 0)
            std::memset (s.offsetMidiNoteBit[step], 0, 6);
        word |= 1u << (10 + slot);
        setStepWord (s, step, word);
        // Each of the six positions has one byte with a bit per slot, so slot 1 at position 3 sets
        // 0x02 in the fourth byte. The OR lets several slots share a position.
        s.offsetMidiNoteBit[step][position] |= (juce::uint8) (1u << slot);
        s.midiNote[step][slot] = {(juce::uint8) number, (juce::uint8) velocity, (juce::uint16) gate};
        return *this;
    }

    // Marks the lane in bits 18 to 22 of the step word. The note bits are kept, so this and note
    // can be called in either order.
    Pattern& controller (int step, int lane, int value)
    {
        setStepWord (seq(), step, stepWord (seq(), step) | (1u << (18 + lane)));
        seq().midiCcValue[step][lane] = (juce::uint8) value;
        return *this;
    }

    // The reader is expected to store the number of bars it was asked for, even when the notes
    // fill fewer.
    Pattern& pages (int count)
    {
        seq().pageCount = (juce::uint8) count;
        return *this;
    }

    alignas (8) juce::uint8 raw[4096];
};

// Pass a fresh pattern, because the comparison expects everything the file does not set to be
// blank. The lanes parameter is a reference to an array, so only a table of exactly five entries
// compiles.
bool readInto (Pattern& p, const Bytes& file, int bars = 4, const int (&lanes)[5] = kLanes)
{
    return SmfReader::read (file.data(), file.size(), p.get(), lanes, bars);
}

/** Compares the whole record, naming the first byte that differs. */
::testing::AssertionResult samePattern (Pattern& actual, Pattern& expected)
{
    for (size_t i = 0; i < sizeof (actual.raw); ++i)
        if (actual.raw[i] != expected.raw[i])
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << (int) actual.raw[i] << ", expected " << (int) expected.raw[i];
    return ::testing::AssertionSuccess();
}

// One file and the record it must produce. lanes comes last and has a default, so a case names it
// only when it needs a table other than kLanes.
struct ReadCase
{
    const char* name;
    Bytes file;
    int bars;
    Pattern expected;
    std::array<int, 5> lanes{74, 1, 7, 11, 10};
};

// Except where a case sets another division, a step is 120 ticks, a start position 20, a gate unit
// 15 and a bar 1920. Starts and lengths are both rounded down to these units.
std::vector<ReadCase> readCases()
{
    std::vector<ReadCase> cases;
    // For cases with the default lanes and an unchanged image; the others push their own bytes or
    // lanes. The pattern is copied into the case, so the caller's local one may go out of scope.
    auto add = [&cases] (const char* name, const FileImage& image, int bars, Pattern& expected) {
        cases.push_back ({name, image.bytes(), bars, expected});
    };

    {
        FileImage f (0, 96);
        // At 96 a quarter a step is 24 ticks and a position 4. Tick 30 is 6 ticks into step 1, and
        // 6 / 4 rounds down to position 1. The length of 30 ticks is ten units of 3 ticks, stored
        // as gate 9.
        f.track().event (30, {0x90, 60, 100}).event (30, {0x80, 60, 0}).endOfTrack();
        Pattern e;
        e.note (1, 1, 0, 60, 100, 9).pages (4);
        add ("division 96 puts tick 30 on step 1, position 1, and 30 ticks give gate 9", f, 4, e);
    }
    {
        FileImage f (1, 480);
        // This track runs to tick 7680, the full four bars, yet holds no note, so reading must go
        // on to the second track. That one has a note and ends the search: note 70 of the third
        // must not appear.
        f.track()
            .event (0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})
            .event (0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08})
            .endOfTrack (7680);
        f.track().event (240, {0x90, 62, 80}).event (240, {0x80, 62, 64}).endOfTrack();
        f.track().event (0, {0x90, 70, 80}).event (120, {0x80, 70, 0}).endOfTrack();
        Pattern e;
        e.note (2, 0, 0, 62, 80, 15).pages (4);
        add ("a tempo-only first track does not end the read and later tracks are ignored", f, 4, e);
    }
    {
        FileImage f (0, 480);
        // 0x99 is a note on for channel 10. Both notes start at tick 0, so their slots follow the
        // order of the events in the file.
        f.track()
            .event (0, {0x90, 60, 100})
            .event (0, {0x99, 36, 127})
            .event (120, {0x89, 36, 0})
            .event (0, {0x80, 60, 0})
            .endOfTrack();
        Pattern e;
        e.note (0, 0, 0, 60, 100, 7).note (0, 0, 1, 36, 127, 7).pages (4);
        add ("notes on channels 1 and 10 both land in the pattern", f, 4, e);
    }
    {
        FileImage f (0, 480);
        f.track();
        // A note lasts 120 ticks and the next follows 1800 later, so they start 1920 ticks apart,
        // one a bar. With two bars asked for, those at steps 0 and 16 stay and the other six are
        // dropped.
        for (int bar = 0; bar < 8; ++bar)
            f.event (bar == 0 ? 0 : 1800, {0x90, 40 + bar, 100}).event (120, {0x80, 40 + bar, 0});
        f.endOfTrack();
        Pattern e;
        e.note (0, 0, 0, 40, 100, 7).note (16, 0, 0, 41, 100, 7).pages (2);
        add ("notes from the step limit on are dropped", f, 2, e);
    }
    {
        FileImage f (0, 480);
        // Tick 3720 is step 31, the last of two bars. The note off comes at tick 7560, but the
        // pattern ends at 3840, which leaves 120 ticks or gate 7.
        f.track().event (3720, {0x90, 50, 90}).event (3840, {0x80, 50, 0}).endOfTrack();
        Pattern e;
        e.note (31, 0, 0, 50, 90, 7).pages (2);
        add ("a note sounding past the last bar is cut at the end of it", f, 2, e);
    }
    {
        FileImage f (0, 480);
        // The note starts at tick 2160, step 18, and the track ends at 2400. The note is held to
        // the end of the bar in which the track ends, tick 3840, and not through all four bars:
        // 1680 ticks are 112 units, so gate 111.
        f.track().event (2160, {0x90, 55, 70}).endOfTrack (240);
        Pattern e;
        e.note (18, 0, 0, 55, 70, 111).pages (4);
        add ("a note left sounding at End of Track on step 20 ends with the second bar", f, 4, e);
    }
    {
        FileImage f (0, 480);
        f.track();
        // Notes 60 to 67 take slots 0 to 7 in file order and note 68 finds none free. Its note off
        // further down must leave the stored gates alone.
        for (int n = 0; n < 9; ++n)
            f.event (0, {0x90, 60 + n, 100});
        for (int n = 0; n < 9; ++n)
            f.event (n == 0 ? 120 : 0, {0x80, 60 + n, 0});
        f.endOfTrack();
        Pattern e;
        for (int n = 0; n < 8; ++n)
            e.note (0, 0, n, 60 + n, 100, 7);
        e.pages (4);
        add ("a ninth note in one step is dropped", f, 4, e);
    }
    {
        FileImage f (0, 480);
        // Tick 5 is still within the first 20 ticks, so both strikes fall on position 0. One slot
        // remains, with the velocity of the second strike, and the note off at tick 125 gives gate
        // 7.
        f.track().event (0, {0x90, 60, 50}).event (5, {0x90, 60, 90}).event (120, {0x80, 60, 0}).endOfTrack();
        Pattern e;
        e.note (0, 0, 0, 60, 90, 7).pages (4);
        add ("the same note struck again at the same position keeps its slot", f, 4, e);
    }
    {
        FileImage f (0, 480);
        // Tick 40 is position 2, so the second strike needs its own slot. It also ends the first
        // note: 40 / 15 rounds down to two units, gate 1. The note off then belongs to the second
        // strike, which lasts from tick 40 to 160.
        f.track().event (0, {0x90, 60, 50}).event (40, {0x90, 60, 90}).event (120, {0x80, 60, 0}).endOfTrack();
        Pattern e;
        e.note (0, 0, 0, 60, 50, 1).note (0, 2, 1, 60, 90, 7).pages (4);
        add ("the same note struck again at another position takes a second slot", f, 4, e);
    }
    {
        FileImage f (0, 480);
        // A note on with velocity 0 counts as a note off, so neither event may take a slot.
        f.track().event (0, {0x80, 61, 0}).event (0, {0x90, 61, 0}).endOfTrack (100);
        Pattern e;
        e.pages (1);
        add ("a note off for a note that never sounded changes nothing", f, 1, e);
    }
    {
        FileImage f (0, 480);
        // Lanes 0 and 2 both carry 74 and get the value 99. Controller 5 is in no lane and must
        // leave no trace.
        f.track().event (240, {0xB0, 74, 99}).event (0, {0xB0, 5, 3}).endOfTrack();
        Pattern e;
        e.controller (2, 0, 99).controller (2, 2, 99).pages (4);
        cases.push_back ({"a controller goes to every lane with its number", f.bytes(), 4, e, {74, 1, 74, 0, 0}});
    }
    {
        FileImage f (0, 480);
        // Note 62 ends 120 ticks after note 60, at tick 240, hence gate 15 against gate 7.
        f.track()
            .event (0, {0x90, 60, 100})
            .event (0, {62, 101}) // running status
            .event (120, {60, 0}) // velocity 0 ends the note
            .event (120, {62, 0})
            .endOfTrack();
        Pattern e;
        e.note (0, 0, 0, 60, 100, 7).note (0, 0, 1, 62, 101, 15).pages (4);
        add ("running status and note on with velocity 0 as note off", f, 4, e);
    }
    {
        FileImage f (0, 960);
        // A position is 40 ticks here. Tick 1020 is step 4 plus 60 ticks, and 60 / 40 rounds down
        // to position 1.
        f.track().event (1020, {0x90, 48, 64}).event (240, {0x80, 48, 0}).endOfTrack();
        Pattern e;
        e.note (4, 1, 0, 48, 64, 7).pages (4);
        add ("division 960 gives 240 ticks a step", f, 4, e);
    }
    {
        FileImage f (0, 480);
        // The skipped events differ in how their size is known: system exclusive and meta events
        // carry a length, program change and channel pressure have one data byte, pitch bend and
        // key pressure two. A wrong skip would move the note away from tick 480 or break the
        // parse.
        f.track()
            .event (0, {0xF0, 0x03, 0x43, 0x12, 0xF7})
            .event (0, {0xFF, 0x01, 0x03, 'a', 'b', 'c'})
            .event (0, {0xE0, 0x00, 0x40})
            .event (0, {0xC0, 0x05})
            .event (0, {0xD0, 0x10})
            .event (0, {0xA0, 0x3C, 0x10})
            .event (0, {0xF7, 0x01, 0x00})
            .event (480, {0x90, 60, 100})
            .event (120, {0x80, 60, 0})
            .endOfTrack();
        Pattern e;
        e.note (4, 0, 0, 60, 100, 7).pages (4);
        add ("system exclusive, meta and other channel messages are skipped", f, 4, e);
    }
    {
        FileImage f (0, 480);
        f.track().event (0, {0x90, 60, 100}).event (120, {0x80, 60, 0}).endOfTrack();
        auto bytes = f.bytes();
        Bytes alien{'X', 'F', 'I', 'H', 0, 0, 0, 3, 1, 2, 3};
        // Byte 14 is right after the file header. The header still declares one track, so the
        // foreign chunk must be passed over by its length of 3 without being counted as that
        // track.
        bytes.insert (bytes.begin() + 14, alien.begin(), alien.end());
        Pattern e;
        e.note (0, 0, 0, 60, 100, 7).pages (4);
        cases.push_back ({"a chunk of another kind before the track is skipped", bytes, 4, e});
    }
    {
        auto bytes = FileImage (0, 480).bytes();
        bytes.resize (26, 0); // the smallest file that is read at all
        Pattern e;
        e.pages (2);
        cases.push_back ({"a file without tracks gives an empty pattern", bytes, 2, e});
    }
    return cases;
}
} // namespace

TEST (SmfReaderPlacement, QuantisesNotesAndControllersToStepsAndSixths)
{
    for (auto& c : readCases())
    {
        SCOPED_TRACE (c.name);
        Pattern actual;
        // The reader takes a plain array of five, which the std::array of the case does not
        // convert to.
        int lanes[5];
        std::copy (c.lanes.begin(), c.lanes.end(), lanes);
        ASSERT_TRUE (SmfReader::read (c.file.data(), c.file.size(), actual.get(), lanes, c.bars));
        EXPECT_TRUE (samePattern (actual, c.expected));
    }
}

TEST (SmfReaderPlacement, ReadsBackWhatTheWriterRendered)
{
    // Notes on the six positions with gates that end before the next use of
    // the same number; the writer's ticks give the same steps, sixths and
    // gates back.
    Recording r;
    Pattern e;
    struct N
    {
        int step, position, number, velocity, gate;
    };
    // The last note stays inside the fourth bar: it starts at 63 * 120 + 80 = 7640 and lasts 30
    // ticks, so it ends at 7670, before the cut at 7680 could shorten its gate.
    const N notes[] = {{0, 0, 60, 100, 7},  {0, 3, 61, 90, 2},   {5, 1, 62, 1, 30},
                       {17, 5, 63, 127, 0}, {40, 2, 64, 64, 60}, {63, 4, 65, 20, 1}};
    for (const auto& n : notes)
    {
        // The recording is addressed by bar and step, the pattern by a step from 0 to 63: step 40
        // is bar 2, step 8. The note at position 3 shares step 0 with another one and so takes
        // slot 1.
        r.note (n.step / 16, n.step % 16, n.position, n.position == 3 ? 1 : 0, n.number, n.velocity, n.gate);
        e.note (n.step, n.position, n.position == 3 ? 1 : 0, n.number, n.velocity, n.gate);
    }
    r.controller (0, 9, 1, 42);
    e.controller (9, 1, 42).pages (4);
    Bytes image;
    ASSERT_TRUE (SmfWriter::buildFile (r.data(), kLanes, 4, image));
    Pattern actual;
    ASSERT_TRUE (readInto (actual, image));
    EXPECT_TRUE (samePattern (actual, e));
}

TEST (SmfReaderRefusal, RefusesMalformedFiles)
{
    FileImage good (0, 480);
    // The valid file has 34 bytes: 14 of file header, 8 of chunk header with the track length in
    // bytes 18 to 21, and 12 of events. The offsets changed below refer to this layout.
    good.track().event (0, {0x90, 60, 100}).event (120, {0x80, 60, 0}).endOfTrack();
    const auto base = good.bytes();

    // Changes a copy, so each case differs from the valid file by its own damage alone.
    auto with = [&base] (std::function<void (Bytes&)> change)
    {
        auto b = base;
        change (b);
        return b;
    };
    // Takes the track's bytes as they are and lets only the chunk length be computed.
    // FileImage::event encodes the delta itself and could not produce an endless one.
    auto trackWith = [] (std::initializer_list<int> events)
    {
        FileImage f (0, 480);
        f.track();
        for (int b : events)
            f.tracks.back().push_back ((juce::uint8) b);
        return f.bytes();
    };

    // The header declares two tracks while only the tempo track is built, so tail stands where the
    // second chunk is looked for.
    auto withTwoTracks = [] (Bytes tail)
    {
        FileImage f (1, 480);
        f.track().event (0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}).endOfTrack();
        auto b = f.bytes (2);
        b.insert (b.end(), tail.begin(), tail.end());
        return b;
    };

    struct Case
    {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"25 bytes", Bytes (base.begin(), base.begin() + 25)},
        {"division 0", with (
                           [] (Bytes& b)
                           {
                               // 480 is stored as 0x01 0xE0, so both bytes have to change to reach
                               // 0.
                               b[12] = 0;
                               b[13] = 0;
                           })},
        {"division 3", with (
                           [] (Bytes& b)
                           {
                               // With four steps to a quarter, three ticks would leave less than
                               // one tick a step.
                               b[12] = 0;
                               b[13] = 3;
                           })},
        {"no MThd", with ([] (Bytes& b) { b[3] = 'x'; })},
        {"header length 5", with ([] (Bytes& b) { b[7] = 5; })},
        {"header length past the end", with ([] (Bytes& b) { b[4] = 0x7F; })},
        {"track length one past the end", with ([] (Bytes& b) { b[21] = (juce::uint8) (b[21] + 1); })},
        {"huge track length", with (
                                  [] (Bytes& b)
                                  {
                                      b[18] = 0xFF;
                                      b[19] = 0xFF;
                                  })},
        {"track length with the sign bit", with (
                                               [] (Bytes& b)
                                               {
                                                   // 0x80000000 turns negative in a signed 32-bit
                                                   // integer, where a plain check for "more than what
                                                   // is left" would let it pass.
                                                   b[18] = 0x80;
                                                   b[19] = 0;
                                                   b[20] = 0;
                                                   b[21] = 0;
                                               })},
        // A first track without notes does not end the read, so the next one is looked for.
        {"more tracks than chunks", withTwoTracks ({})},
        {"a chunk header cut short", withTwoTracks ({'M', 'T', 'r', 'k', 0, 0, 0})},
        {"velocity 0x80", trackWith ({0x00, 0x90, 60, 0x80, 0x00, 0xFF, 0x2F, 0x00})},
        {"note number 0xC0 after a status", trackWith ({0x00, 0x90, 0xC0, 0x10, 0x00, 0xFF, 0x2F, 0x00})},
        {"controller value 0x90", trackWith ({0x00, 0xB0, 74, 0x90, 0x00, 0xFF, 0x2F, 0x00})},
        {"pitch bend data 0xFF", trackWith ({0x00, 0xE0, 0x00, 0xFF, 0x00, 0xFF, 0x2F, 0x00})},
        {"endless delta", trackWith ({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00})},
        {"endless meta length", trackWith ({0x00, 0xFF, 0x01, 0x81, 0x81, 0x81, 0x81, 0x01, 0x00, 0xFF, 0x2F, 0x00})},
        {"meta data past the track", trackWith ({0x00, 0xFF, 0x01, 0x7F, 'a', 0x00, 0xFF, 0x2F, 0x00})},
        {"system exclusive past the track", trackWith ({0x00, 0xF0, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00})},
        {"a note cut off by the track end", trackWith ({0x00, 0x90, 60, 100, 0x00, 0x90, 61})},
        {"status 0xF4", trackWith ({0x00, 0xF4, 0x00, 0x00, 0x00, 0xFF, 0x2F, 0x00})},
        {"status 0xF8", trackWith ({0x00, 0xF8, 0x00, 0x00, 0x00, 0xFF, 0x2F, 0x00})},
        {"data before any status", trackWith ({0x00, 60, 100, 0x00, 0x00, 0xFF, 0x2F, 0x00})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pattern p;
        EXPECT_FALSE (readInto (p, c.file));
    }

    // Cuts of 26 to 33 bytes reach the minimum size, so they have to be refused because the 12
    // bytes the track declares are no longer all there.
    for (size_t cut = 26; cut < base.size(); ++cut)
    {
        SCOPED_TRACE (cut);
        Pattern p;
        EXPECT_FALSE (readInto (p, Bytes (base.begin(), base.begin() + (long) cut)));
    }
}

TEST (SmfReaderRefusal, RefusesFilesThatAreMissingOrTooLarge)
{
    ScopedTempFolder temp;
    Pattern p;
    EXPECT_FALSE (SmfReader::readFile (temp.get().getChildFile ("none.mid"), p.get(), kLanes, 4));
    EXPECT_FALSE (SmfReader::readFile (temp.get(), p.get(), kLanes, 4));

    FileImage f (0, 480);
    f.track().event (0, {0x90, 60, 100}).event (120, {0x80, 60, 0}).endOfTrack();
    auto bytes = f.bytes();
    const auto good = temp.get().getChildFile ("good.mid");
    ASSERT_TRUE (good.replaceWithData (bytes.data(), bytes.size()));
    // The same bytes are accepted without the padding, which ties the refusal below to the size.
    EXPECT_TRUE (SmfReader::readFile (good, p.get(), kLanes, 4));

    // A valid file padded with an unknown chunk beyond the size cap.
    const juce::uint32 padding = (juce::uint32) SmfReader::kMaxFileSize;
    // The chunk declares its true length and sits where a foreign chunk is normally skipped. With
    // its own 8 header bytes and the 34 of the valid file, the result is 42 bytes over
    // kMaxFileSize.
    Bytes big{'J', 'U', 'N', 'K'};
    be32 (big, padding);
    big.resize (big.size() + padding, 0);
    bytes.insert (bytes.begin() + 14, big.begin(), big.end());
    const auto huge = temp.get().getChildFile ("huge.mid");
    ASSERT_TRUE (huge.replaceWithData (bytes.data(), bytes.size()));
    Pattern q;
    EXPECT_FALSE (SmfReader::readFile (huge, q.get(), kLanes, 4));
}

TEST (SmfReaderRefusal, SurvivesRandomDamageToAValidFile)
{
    FileImage f (1, 96);
    f.track().event (0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}).endOfTrack();
    f.track();
    for (int i = 0; i < 40; ++i)
        f.event (12, {0x90, 40 + i, 100}).event (12, {40 + i, 0}).event (0, {0xB0, 74, i});
    f.endOfTrack();
    const auto base = f.bytes();

    // The fixed seed damages the same bytes in every run, so a failing round can be repeated.
    std::mt19937 random (7);
    for (int round = 0; round < 3000; ++round)
    {
        auto b = base;
        const int damage = 1 + (int) (random() % 4);
        // Offsets start at 14 to keep the file header intact; damage there could end a round
        // before the track is parsed. The cut below leaves at least 26 bytes for the same reason.
        for (int d = 0; d < damage; ++d)
            b[14 + random() % (b.size() - 14)] = (juce::uint8) random();
        if (random() % 4 == 0)
            b.resize (26 + random() % (b.size() - 26));
        Pattern p;
        readInto (p, b); // may accept or refuse, but must stay inside the buffers
        // Looks at the slots whether or not they are in use and whether or not the file was
        // accepted, so a data byte above 127 may not get into the record even when reading stops
        // halfway.
        for (int step = 0; step < 64; ++step)
            for (int slot = 0; slot < 8; ++slot)
                ASSERT_LT (p.seq().midiNote[step][slot].noteNumber, 128);
    }
}

TEST (SmfReaderOutsideWriter, ReadsFilesWrittenByMido)
{
    if (findPythonWithMido().isEmpty())
        GTEST_SKIP() << kNoMidoMessage;

    ScopedTempFolder temp;
    const auto format0 = temp.get().getChildFile ("format0.mid");
    const auto format1 = temp.get().getChildFile ("format1.mid");
    // Times in mido messages are deltas in ticks, and its channels count from 0, so channel=9 is
    // channel 10.
    const char* program = R"PY(
import sys, mido
from mido import Message, MetaMessage, MidiFile, MidiTrack
# Format 0, 480 per quarter; mido writes running status and is told to end
# notes with note on, velocity 0.
f = MidiFile(type=0, ticks_per_beat=480)
t = MidiTrack(); f.tracks.append(t)
t.append(Message('note_on', note=60, velocity=100, time=0))
t.append(Message('note_on', note=60, velocity=0, time=120))
t.append(Message('note_on', note=64, velocity=70, time=420))
t.append(Message('control_change', control=74, value=33, time=60))
t.append(Message('note_on', note=64, velocity=0, time=180))
t.append(Message('note_on', note=67, velocity=90, channel=9, time=1740))
t.append(Message('note_off', note=67, velocity=40, channel=9, time=30))
f.save(sys.argv[1])
# Format 1 with a tempo-only first track, 96 per quarter.
g = MidiFile(type=1, ticks_per_beat=96)
tempo = MidiTrack(); g.tracks.append(tempo)
tempo.append(MetaMessage('set_tempo', tempo=500000, time=0))
tempo.append(MetaMessage('time_signature', numerator=4, denominator=4, time=0))
tempo.append(MetaMessage('end_of_track', time=384))
notes = MidiTrack(); g.tracks.append(notes)
notes.append(MetaMessage('track_name', name='lead', time=0))
notes.append(Message('note_on', note=72, velocity=110, time=30))
notes.append(Message('note_off', note=72, velocity=0, time=30))
notes.append(Message('note_on', note=74, velocity=111, time=324))
notes.append(Message('note_off', note=74, velocity=0, time=96))
g.save(sys.argv[2])
)PY";
    juce::String output;
    // The two paths arrive as sys.argv[1] and sys.argv[2]. The output includes Python's error
    // text, so a failure prints its cause.
    ASSERT_TRUE (runPython (program, {format0.getFullPathName(), format1.getFullPathName()}, output)) << output;

    // Format 0: 60 on step 0 for one step; 64 at tick 540 (step 4, sixth 3)
    // for 240 ticks; controller 74 at tick 600 (step 5); 67 on channel 10 at
    // tick 2520 (step 21, sixth 0) for 30 ticks.
    Pattern e0;
    // The lengths give 240 / 15 - 1 = 15 and 30 / 15 - 1 = 1. The controller arrives while note 64
    // sounds and must not end it.
    e0.note (0, 0, 0, 60, 100, 7).note (4, 3, 0, 64, 70, 15).controller (5, 0, 33).note (21, 0, 0, 67, 90, 1).pages (4);
    Pattern p0;
    ASSERT_TRUE (SmfReader::readFile (format0, p0.get(), kLanes, 4));
    EXPECT_TRUE (samePattern (p0, e0));

    // Format 1, 24 ticks a step: 72 at tick 30 (step 1, sixth 1) for 30
    // ticks; 74 at tick 384 (step 16) for 96 ticks.
    Pattern e1;
    // A gate unit is 3 ticks here, so 30 ticks give 9 and 96 ticks give 31.
    e1.note (1, 1, 0, 72, 110, 9).note (16, 0, 0, 74, 111, 31).pages (2);
    Pattern p1;
    ASSERT_TRUE (SmfReader::readFile (format1, p1.get(), kLanes, 2));
    EXPECT_TRUE (samePattern (p1, e1));
}

TEST (SmfReaderOutsideWriter, ReadsTheStoredFilesOfAnOutsideWriter)
{
    // VELIO_TEST_FIXTURES has to be a string literal, since the compiler joins it with the text
    // after it. These files need no Python, so this test also runs where the one above is skipped.
    const juce::File folder (VELIO_TEST_FIXTURES "/midi");

    // Format 1, 96 a quarter (24 ticks a step), a tempo-only first track; in
    // the second, note 60 + i on step i for 12 ticks (gate 3) with controller
    // 74 = 8 i, between a program change, pitch bend and system exclusive.
    Pattern e1;
    for (int i = 0; i < 16; ++i)
        e1.note (i, 0, 0, 60 + i, 100, 3).controller (i, 0, 8 * i);
    e1.pages (1);
    Pattern p1;
    ASSERT_TRUE (SmfReader::readFile (folder.getChildFile ("format1-tempo-track-96.mid"), p1.get(), kLanes, 1));
    EXPECT_TRUE (samePattern (p1, e1));

    // Format 0 with running status, notes ended by velocity 0, channels 1 and
    // 10: note 48 + i on step 2 i for 180 ticks (gate 11).
    Pattern e0;
    for (int i = 0; i < 8; ++i)
        e0.note (2 * i, 0, 0, 48 + i, 90, 11);
    // The notes reach only step 14, but four bars are asked for.
    e0.pages (4);
    Pattern p0;
    ASSERT_TRUE (SmfReader::readFile (folder.getChildFile ("format0-running-status-480.mid"), p0.get(), kLanes, 4));
    EXPECT_TRUE (samePattern (p0, e0));
}
