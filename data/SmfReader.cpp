/*
 * Turns the bytes of a Standard MIDI File into steps, notes and controller values of a pattern.
 * read() checks the chunk structure and hands each MTrk body to one Reading object, which decodes
 * events through a ByteCursor and places them by tick. Notes go into the pattern with a zero gate,
 * and close() fills in the gate once the end of the note is known, so endTrack() has to follow
 * each track that was read. The pattern is written while parsing, so a read that fails midway can
 * leave it partly changed.
 */
#include "data/SmfReader.h"

#include "foundation/FileTools.h"

#include "engine/PatternData.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
constexpr int kStepsPerBar = 16;
constexpr int kStepsPerBlock = 64;
constexpr int kPositionsPerStep = 6;
constexpr int kMaxQuantityBytes = 4;
// The flag of controller lane k is bit 18 + k of a step's first 32-bit word, so the five lanes use
// bits 18 to 22.
constexpr juce::uint32 kMidiCcBitShift = 18;

/** Bounds-checked reading of one chunk's bytes. Every read fails instead of
    reaching past the end it was given. */
class ByteCursor
{
public:
    // Borrows the whole file image; both offsets count from its start. begin must not exceed e, or
    // the subtraction in skip() would wrap.
    ByteCursor (const juce::uint8* d, size_t begin, size_t e) noexcept : data (d), pos (begin), end (e) {}

    bool byte (juce::uint8& out) noexcept
    {
        if (pos >= end)
            return false;
        out = data[pos++];
        return true;
    }

    bool peek (juce::uint8& out) const noexcept
    {
        if (pos >= end)
            return false;
        out = data[pos];
        return true;
    }

    /** A data byte of a channel message: anything from 0x80 on is a fault. */
    bool dataByte (int& out) noexcept
    {
        juce::uint8 b = 0;
        if (! byte (b) || b >= 0x80)
            return false;
        out = b;
        return true;
    }

    /** A variable-length quantity of at most four bytes. */
    bool quantity (juce::uint32& out) noexcept
    {
        juce::uint32 value = 0;
        // Each byte adds seven bits, high group first: 0x83 0x60 gives 3 * 128 + 96 = 480. A
        // fourth byte that still has bit 7 set makes the read fail.
        for (int i = 0; i < kMaxQuantityBytes; ++i)
        {
            juce::uint8 b = 0;
            if (! byte (b))
                return false;
            value = (value << 7) | (juce::uint32) (b & 0x7F);
            if ((b & 0x80) == 0)
            {
                out = value;
                return true;
            }
        }
        return false;
    }

    bool skip (juce::uint64 count) noexcept
    {
        // Compared with the bytes left rather than by adding to pos, so a huge count cannot
        // overflow the sum and pass.
        if (count > end - pos)
            return false;
        pos += (size_t) count;
        return true;
    }

    size_t position() const noexcept { return pos; }

private:
    const juce::uint8* data;
    size_t pos;
    size_t end;
};

juce::uint32 bigEndian32 (const juce::uint8* p) noexcept
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

int bigEndian16 (const juce::uint8* p) noexcept
{
    return (p[0] << 8) | p[1];
}

/** One note number's open note: where it started and which slot it took. */
struct NoteRecord
{
    bool sounding = false;
    juce::uint32 startTick = 0;
    juce::int64 step = 0;
    // Names the note within its step when the gate is set later. It is 255 for a step outside the
    // block, and close() returns before using that.
    int slot = 0;
};

/** State of one read, kept across tracks as the note records and the
    position are. */
class Reading
{
public:
    // A step is a quarter of a quarter note: a division of 480 gives 120 ticks per step and a gate
    // unit of 15 ticks. The division must be at least 4, which read() checks, or ticksPerStep
    // would be zero and locate() would divide by it.
    Reading (SequenceDataV3_& s, const int (&cc)[SmfReader::kNumControllerLanes], int bars, int division)
        : seq (s), ccNumbers (cc), ticksPerStep ((juce::uint32) division / 4), gateUnit ((float) ticksPerStep * 0.125f),
          stepLimit ((juce::int64) juce::jmax (0, bars) * kStepsPerBar)
    {
    }

    bool readTrack (const juce::uint8* data, size_t eventsBegin, size_t eventsEnd)
    {
        ByteCursor in (data, eventsBegin, eventsEnd);
        // Time starts again at zero in each track, while the note records and the current step
        // carry over from the track before.
        juce::uint64 tick = 0;
        int runningStatus = -1;
        bool pastEnd = false;

        while (! ended && in.position() < eventsEnd)
        {
            juce::uint32 delta = 0;
            if (! in.quantity (delta))
                return false;
            tick += delta;

            juce::uint8 next = 0;
            if (! in.peek (next))
                return false;
            // A byte below 0x80 is left unread: it is the first data byte of an event that reuses
            // the previous status.
            if (next >= 0x80)
            {
                runningStatus = next;
                in.skip (1);
            }

            // Once a track has passed the limit its position is frozen; the remaining events are
            // still parsed so that faults and the End of Track are found.
            if (! pastEnd && ! locate (tick, pastEnd))
                return false;

            if (! event (in, runningStatus, tick, pastEnd))
                return false;
        }
        return true;
    }

    /** Sounding notes are cut at the end of the bar the read reached; they
        keep their record, so a later track can still end them. */
    void endTrack()
    {
        // The step reached picks the bar end, at most four bars. With 120 ticks per step, a read
        // that got to step 20 closes its notes at 2 * 16 * 120 = 3840 ticks.
        const juce::int64 bars = currentStep < 16 ? 1 : currentStep < 32 ? 2 : currentStep < 48 ? 3 : 4;
        const auto boundary = (juce::uint64) (kStepsPerBar * bars) * ticksPerStep;
        for (auto& record : notes)
            if (record.sounding)
                close (record, boundary);
    }

    bool hasEnded() const noexcept { return ended; }

private:
    bool locate (juce::uint64 tick, bool& pastEnd)
    {
        const auto step = (juce::int64) (tick / ticksPerStep);
        if (step != currentStep)
        {
            currentStep = step;
            if (step >= stepLimit)
            {
                pastEnd = true;
                // Stepping back to the last allowed step keeps endTrack() from cutting notes a bar
                // too late. With a limit of 32 steps and an event at step 40, the step becomes 31,
                // so the cut falls after bar 2 and not bar 3.
                if (noteSeen)
                    currentStep = stepLimit - 1;
            }
            notesInStep = 0;
        }
        // The fraction of the step is rounded down to a sixth: at 120 ticks per step, tick 150 is
        // step 1 with 30 ticks over, 0.25 * 6 = 1.5, so position 1.
        const auto within = (float) (tick % ticksPerStep) / (float) ticksPerStep;
        position = (int) (within * 6.0f);
        return position < kPositionsPerStep;
    }

    bool event (ByteCursor& in, int status, juce::uint64 tick, bool pastEnd)
    {
        if (status < 0)
            return false; // data before any status

        if (status < 0xF0)
        {
            // The channel in the low four bits is dropped, so events of all sixteen channels land
            // in the same pattern.
            const int kind = status & 0xF0;
            int a = 0, b = 0;
            if (! in.dataByte (a))
                return false;
            // Program change and channel pressure carry one data byte, the other kinds two. Both
            // are consumed before the pastEnd test, which keeps the cursor aligned on the next
            // event.
            if (kind != 0xC0 && kind != 0xD0 && ! in.dataByte (b))
                return false;
            if (pastEnd)
                return true;
            switch (kind)
            {
            case 0x90:
                noteOn (a, b, tick);
                break;
            case 0x80:
                noteOff (a, tick);
                break;
            case 0xB0:
                controller (a, b);
                break;
            default:
                break; // aftertouch, pitch bend, program change
            }
            return true;
        }

        if (status == 0xF0 || status == 0xF7)
        {
            juce::uint32 length = 0;
            return in.quantity (length) && in.skip (length);
        }

        if (status == 0xFF)
        {
            juce::uint8 type = 0;
            if (! in.byte (type))
                return false;
            if (type == 0x2F)
            {
                // An End of Track before any note event, as in a track holding only tempo, does
                // not finish the read, so the following tracks are still tried.
                if (noteSeen)
                    ended = true;
                // Steps over the length byte of the End of Track event.
                return in.skip (1);
            }
            juce::uint32 length = 0;
            return in.quantity (length) && in.skip (length);
        }

        return false; // 0xF1..0xF6, 0xF8..0xFE have no place in a file
    }

    bool stepInBlock() const noexcept { return currentStep >= 0 && currentStep < kStepsPerBlock; }

    void noteOn (int note, int velocity, juce::uint64 tick)
    {
        noteSeen = true;
        auto& record = notes[(size_t) note];
        // A repeated note first ends the one still sounding. This comes before the tests below, so
        // velocity 0 works as a note-off and a full step can still end notes.
        if (record.sounding)
        {
            close (record, tick);
            record = {};
        }
        if (notesInStep >= SmfReader::kMaxNotesPerStep || velocity == 0)
            return;

        int slot = 255;
        if (stepInBlock())
        {
            MidiNote midiNote{};
            midiNote.noteNumber = (juce::uint8) note;
            midiNote.velocity = (juce::uint8) velocity;
            // Provisional; close() overwrites it through the slot returned here.
            midiNote.gateLength = 0;
            slot = AddStepDataNote (&seq, (int) currentStep, position, &midiNote);
        }
        record.sounding = true;
        record.startTick = (juce::uint32) tick;
        record.step = currentStep;
        record.slot = slot;
        ++notesInStep;
    }

    void noteOff (int note, juce::uint64 tick)
    {
        noteSeen = true;
        auto& record = notes[(size_t) note];
        if (! record.sounding)
            return;
        close (record, tick);
        record = {};
    }

    void controller (int number, int value)
    {
        if (! stepInBlock())
            return;
        const int step = (int) currentStep;
        for (int k = 0; k < SmfReader::kNumControllerLanes; ++k)
        {
            // The loop does not stop at the first match, so a controller number given to several
            // lanes fills each of them.
            if (ccNumbers[k] != number)
                continue;
            juce::uint32 word = 0;
            std::memcpy (&word, &seq.stepData[step], sizeof (word));
            word |= 1u << (kMidiCcBitShift + (juce::uint32) k);
            std::memcpy (&seq.stepData[step], &word, sizeof (word));
            SetStepDataMidiCcValue (&seq, step, k, value);
        }
    }

    /** The gate in eighths of a step minus one, measured from the note's
        start; a span too long for any gate leaves the note record as it is. */
    void close (const NoteRecord& record, juce::uint64 tick)
    {
        const auto span = (juce::uint32) ((juce::uint32) tick - record.startTick);
        const float eighths = std::trunc ((float) span / gateUnit);
        // Converting a float of 2^32 or more to a 32-bit integer is undefined, so such a span is
        // dropped before the cast.
        if (! (eighths < 4294967296.0f))
            return;
        const auto g = (juce::uint16) (juce::uint32) eighths;
        if (record.step < 0 || record.step >= kStepsPerBlock)
            return;
        // With a gate unit of 15 ticks, a 240-tick note is 16 eighths and stores 15. A note
        // shorter than one eighth stores 0, the same as a note of exactly one.
        SetStepDataMidiGateLength (&seq, (int) record.step, record.slot, g == 0 ? 0 : g - 1);
    }

    SequenceDataV3_& seq;
    const int (&ccNumbers)[SmfReader::kNumControllerLanes];
    // Must stay declared before gateUnit, whose initialiser reads it; members are initialised in
    // declaration order.
    const juce::uint32 ticksPerStep;
    const float gateUnit;
    const juce::int64 stepLimit;

    std::array<NoteRecord, 128> notes{};
    juce::int64 currentStep = 0;
    int position = 0;
    int notesInStep = 0;
    // Set by note-offs and zero-velocity note-ons too, but not by events past the limit.
    bool noteSeen = false;
    bool ended = false;
};
} // namespace

bool SmfReader::readFile (const juce::File& file, PatternDataV3_* pattern, const int (&ccNumbers)[kNumControllerLanes],
                          int exportLengthBars)
{
    if (pattern == nullptr)
        return false;

    // Read at most one byte past the cap, so a file that grows meanwhile
    // cannot make us load it whole; a dropped FIFO or device node is refused
    // without being waited on.
    juce::MemoryBlock image;
    if (infra::FileTools::readRegularFile (file, 0, (size_t) kMaxFileSize + 1, image) !=
        infra::FileTools::ReadResult::kRead)
        return false;
    const auto got = image.getSize();
    // An image one byte over the cap means the file is too large, not that it was cut to fit.
    if (got < (size_t) kMinFileSize || got > (size_t) kMaxFileSize)
        return false;
    return read (static_cast<const juce::uint8*> (image.getData()), image.getSize(), pattern, ccNumbers,
                 exportLengthBars);
}

bool SmfReader::read (const juce::uint8* data, size_t size, PatternDataV3_* pattern,
                      const int (&ccNumbers)[kNumControllerLanes], int exportLengthBars)
{
    // The minimum size also covers the fixed header reads below, which reach byte 13.
    if (data == nullptr || pattern == nullptr || size < (size_t) kMinFileSize || size > (size_t) kMaxFileSize)
        return false;

    // The header chunk must be there; what it holds beyond its six bytes is skipped.
    if (std::memcmp (data, "MThd", 4) != 0)
        return false;
    const auto headerLength = bigEndian32 (data + 4);
    if (headerLength < 6 || headerLength > size - 8)
        return false;

    int tracksLeft = bigEndian16 (data + 10);
    const int division = bigEndian16 (data + 12);
    if (division < 4)
        return false;

    // One object serves all tracks, so a note left open in one track can be ended in a later one.
    Reading reading (pattern->seqData, ccNumbers, exportLengthBars, division);
    size_t chunk = 8 + (size_t) headerLength;
    while (tracksLeft > 0 && ! reading.hasEnded())
    {
        if (size - chunk < 8)
            return false;
        const auto length = bigEndian32 (data + chunk + 4);
        // With this check chunk never exceeds size, so the unsigned subtractions in the next round
        // cannot wrap.
        if (length > size - chunk - 8)
            return false; // a chunk longer than the file
        const size_t body = chunk + 8;
        chunk = body + length;

        // Skipped chunks do not count against the number of tracks the header declares.
        if (std::memcmp (data + body - 8, "MTrk", 4) != 0)
            continue; // chunks of other kinds are not tracks

        if (! reading.readTrack (data, body, body + length))
            return false;
        reading.endTrack();
        --tracksLeft;
    }

    pattern->seqData.pageCount = (juce::uint8) exportLengthBars;
    return true;
}
