#pragma once

#include "tests/support/ScopedTempFolder.h"

// Helpers of the MIDI file tests: recordings built by hand, small MIDI file
// images built byte by byte, and an outside MIDI library (Python's mido) that
// reads and writes files independently of our code.

#include "engine/PatternData.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velio_test
{
using Bytes = std::vector<juce::uint8>;

inline juce::uint32 stepWord (const SequenceDataV3_& block, int step)
{
    juce::uint32 word = 0;
    std::memcpy (&word, &block.stepData[step], sizeof (word));
    return word;
}

inline void setStepWord (SequenceDataV3_& block, int step, juce::uint32 word)
{
    std::memcpy (&block.stepData[step], &word, sizeof (word));
}

/** A recording of 32 bars whose steps hold nothing, written field by field
    so that the writer's tests do not lean on the engine's own helpers. */
struct Recording
{
    Recording() { std::memset (&seq, 0, sizeof (seq)); }

    SequenceDataV3_& blockOf (int bar) { return seq.block[bar / 4]; }
    static int stepOf (int bar, int step) { return (bar % 4) * 16 + step; }

    /** A note in a slot of the step, starting at the sixth position. */
    void note (int bar, int step, int position, int slot, int number, int velocity, int gate)
    {
        auto& b = blockOf (bar);
        const int i = stepOf (bar, step);
        setStepWord (b, i, stepWord (b, i) | 1u | (1u << (10 + slot)));
        b.offsetMidiNoteBit[i][position] |= (juce::uint8) (1u << slot);
        b.midiNote[i][slot].noteNumber = (juce::uint8) number;
        b.midiNote[i][slot].velocity = (juce::uint8) velocity;
        b.midiNote[i][slot].gateLength = (juce::uint16) gate;
    }

    void controller (int bar, int step, int lane, int value)
    {
        auto& b = blockOf (bar);
        const int i = stepOf (bar, step);
        setStepWord (b, i, stepWord (b, i) | (1u << (18 + lane)));
        b.midiCcValue[i][lane] = (juce::uint8) value;
    }

    const SequenceDataV3_* data() const { return seq.block; }

    RecordedSeq seq;
};

/** Appends a variable-length quantity, for building files by hand. */
inline void vlq (Bytes& out, juce::uint32 value)
{
    juce::uint8 groups[5];
    int n = 0;
    do
    {
        groups[n++] = (juce::uint8) (value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0)
        out.push_back ((juce::uint8) (groups[n] | (n > 0 ? 0x80 : 0)));
}

inline void be32 (Bytes& out, juce::uint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((juce::uint8) (v >> shift));
}

inline void be16 (Bytes& out, int v)
{
    out.push_back ((juce::uint8) (v >> 8));
    out.push_back ((juce::uint8) v);
}

/** Builds a MIDI file image: header, then tracks of raw event bytes. */
struct FileImage
{
    FileImage (int format, int division) : format (format), division (division) {}

    /** Starts a new track; events are appended to it by the functions below. */
    FileImage& track()
    {
        tracks.emplace_back();
        return *this;
    }

    /** delta, then the given bytes as they are (status or running data). */
    FileImage& event (juce::uint32 delta, std::initializer_list<int> bytes)
    {
        vlq (tracks.back(), delta);
        for (int b : bytes)
            tracks.back().push_back ((juce::uint8) b);
        return *this;
    }

    FileImage& endOfTrack (juce::uint32 delta = 0) { return event (delta, {0xFF, 0x2F, 0x00}); }

    Bytes bytes (int trackCount = -1) const
    {
        Bytes out{'M', 'T', 'h', 'd'};
        be32 (out, 6);
        be16 (out, format);
        be16 (out, trackCount < 0 ? (int) tracks.size() : trackCount);
        be16 (out, division);
        for (const auto& t : tracks)
        {
            out.insert (out.end(), {'M', 'T', 'r', 'k'});
            be32 (out, (juce::uint32) t.size());
            out.insert (out.end(), t.begin(), t.end());
        }
        return out;
    }

    int format;
    int division;
    std::vector<Bytes> tracks;
};

/** Decodes the writer's fixed event form (no running status) into lines of
    the same shape as the mido dump, to compare both against one list. */
inline juce::StringArray decodeTrack (const Bytes& track)
{
    juce::StringArray lines;
    size_t pos = 0;
    juce::uint32 tick = 0;
    while (pos < track.size())
    {
        juce::uint32 delta = 0;
        while (pos < track.size())
        {
            const auto b = track[pos++];
            delta = (delta << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                break;
        }
        tick += delta;
        if (pos + 3 > track.size())
            return {"truncated"};
        const int s = track[pos], a = track[pos + 1], b = track[pos + 2];
        pos += 3;
        if (s == 0x90)
            lines.add ("note_on " + juce::String (tick) + " 0 " + juce::String (a) + " " + juce::String (b));
        else if (s == 0x80)
            lines.add ("note_off " + juce::String (tick) + " 0 " + juce::String (a) + " " + juce::String (b));
        else if (s == 0xB0)
            lines.add ("cc " + juce::String (tick) + " 0 " + juce::String (a) + " " + juce::String (b));
        else if (s == 0xFF && a == 0x2F && b == 0)
            lines.add ("eot " + juce::String (tick));
        else
            lines.add ("unexpected " + juce::String::toHexString (s));
    }
    return lines;
}

/** The events of a whole file image written by our writer, or "bad header". */
inline juce::StringArray decodeFile (const Bytes& image)
{
    static const Bytes header{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    if (image.size() < 22 || ! std::equal (header.begin(), header.end(), image.begin()))
        return {"bad header"};
    const juce::uint32 length = ((juce::uint32) image[18] << 24) | ((juce::uint32) image[19] << 16) |
                                ((juce::uint32) image[20] << 8) | image[21];
    if (length != image.size() - 22)
        return {"bad length"};
    return decodeTrack (Bytes (image.begin() + 22, image.end()));
}

/** The outside MIDI library: a Python with mido, or an empty string. */
inline juce::String findPythonWithMido()
{
    static const juce::String found = []
    {
        for (const auto* candidate : {"/usr/bin/python3", "python3"})
        {
            juce::ChildProcess probe;
            if (probe.start (juce::StringArray{candidate, "-c", "import mido"}))
            {
                probe.readAllProcessOutput();
                if (probe.waitForProcessToFinish (20000) && probe.getExitCode() == 0)
                    return juce::String (candidate);
            }
        }
        return juce::String();
    }();
    return found;
}

inline const char* kNoMidoMessage = "python3 with the mido module (Debian package python3-mido) is not installed";

/** Runs a Python program with the arguments; its output, or false when it
    failed. */
inline bool runPython (const juce::String& program, const juce::StringArray& args, juce::String& output)
{
    const auto python = findPythonWithMido();
    if (python.isEmpty())
        return false;
    juce::StringArray command{python, "-c", program};
    command.addArray (args);
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    output = child.readAllProcessOutput();
    return child.waitForProcessToFinish (60000) && child.getExitCode() == 0;
}

/** mido's view of a file: one line per event of every track, with absolute
    ticks per track. */
inline const char* kMidoDump = R"PY(
import sys, mido
for path in sys.argv[1:]:
    f = mido.MidiFile(path)
    print('file', f.type, len(f.tracks), f.ticks_per_beat)
    for track in f.tracks:
        t = 0
        for m in track:
            t += m.time
            if m.type in ('note_on', 'note_off'):
                print(m.type, t, m.channel, m.note, m.velocity)
            elif m.type == 'control_change':
                print('cc', t, m.channel, m.control, m.value)
            elif m.type == 'end_of_track':
                print('eot', t)
            else:
                print('other', t, m.type)
    print('end')
)PY";

} // namespace velio_test
