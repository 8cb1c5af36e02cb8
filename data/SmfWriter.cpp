#include "data/SmfWriter.h"

#include "engine/PatternData.h"

#include <array>
#include <cstring>

namespace
{
// Bits of the step word that the writer reads.
constexpr juce::uint32 kMidiNoteBitShift = 10;   // eight note slots
constexpr juce::uint32 kMidiCcBitShift = 18;     // five controller lanes

constexpr int kStepsPerBlock = 64;
constexpr int kSubTicksPerPosition = 4;          // six positions per step
constexpr int kIdle = -1;

constexpr juce::uint8 kStatusNoteOff = 0x80;
constexpr juce::uint8 kStatusNoteOn = 0x90;
constexpr juce::uint8 kStatusController = 0xB0;

juce::uint32 stepWordOf (const SequenceDataV3_& block, int step)
{
    juce::uint32 word = 0;
    static_assert (sizeof (block.stepData[0]) == sizeof (word), "a step word is 32 bits");
    std::memcpy (&word, &block.stepData[step], sizeof (word));
    return word;
}

/** The events of one track, with the running delta counter. */
class TrackBuilder
{
public:
    TrackBuilder()
    {
        // Room for a typical rendering; the buffer grows past it when needed.
        events.reserve (41360);
    }

    void addTicks (int ticks) noexcept { delta += ticks; }

    bool channelEvent (juce::uint8 status, int data1, int data2)
    {
        if (! appendDelta (delta))
            return false;
        events.insert (events.end(), { status, (juce::uint8) data1, (juce::uint8) data2 });
        delta = 0;
        return true;
    }

    bool endOfTrack()
    {
        delta = 0;
        if (! appendDelta (delta))
            return false;
        events.insert (events.end(), { 0xFF, 0x2F, 0x00 });
        return true;
    }

    std::vector<juce::uint8> events;

private:
    bool appendDelta (int value)
    {
        int position = (int) events.size();
        return SmfWriter::writeDeltaTime (value, events, position);
    }

    int delta = 0;
};

void appendBigEndian32 (std::vector<juce::uint8>& out, juce::uint32 value)
{
    out.push_back ((juce::uint8) (value >> 24));
    out.push_back ((juce::uint8) (value >> 16));
    out.push_back ((juce::uint8) (value >> 8));
    out.push_back ((juce::uint8) value);
}
} // namespace

bool SmfWriter::writeDeltaTime (int delta, std::vector<juce::uint8>& buffer, int& position)
{
    if (delta < 0 || delta > kMaxDeltaTime || position < 0)
        return false;

    juce::uint8 groups[4];
    int count = 0;
    auto value = (juce::uint32) delta;
    do
    {
        groups[count++] = (juce::uint8) (value & 0x7F);
        value >>= 7;
    } while (value != 0);

    const auto needed = (size_t) position + (size_t) count;
    if (buffer.size() < needed)
        buffer.resize (needed);

    // Most significant group first; all but the last carry the continuation bit.
    for (int i = count - 1; i >= 0; --i)
        buffer[(size_t) position++] = (juce::uint8) (groups[i] | (i > 0 ? 0x80 : 0x00));
    return true;
}

bool SmfWriter::buildFile (const SequenceDataV3_* recorded, const int (&ccNumbers)[kNumControllerLanes],
                           int bars, std::vector<juce::uint8>& fileImage)
{
    if (recorded == nullptr || bars < 0 || bars > kMaxBars)
        return false;

    TrackBuilder track;
    std::array<int, 128> timers;   // remaining ticks of each sounding note
    timers.fill (kIdle);
    int sounding = 0;

    const int steps = bars * kStepsPerBar;
    for (int s = 0; s < steps; ++s)
    {
        const auto& block = recorded[s / kStepsPerBlock];
        const int i = s % kStepsPerBlock;
        const auto word = stepWordOf (block, i);
        const auto noteBits = (word >> kMidiNoteBitShift) & 0xFF;
        const auto ccBits = (word >> kMidiCcBitShift) & 0x1F;

        for (int k = 0; k < kNumControllerLanes; ++k)
        {
            if ((ccBits & (1u << k)) == 0 || ccNumbers[k] < 0 || ccNumbers[k] > 127)
                continue;
            const int value = juce::jmin (127, (int) block.midiCcValue[i][k]);
            if (! track.channelEvent (kStatusController, ccNumbers[k], value))
                return false;
        }

        for (int u = 0; u < kSubTicksPerStep; ++u)
        {
            if (sounding > 0)
            {
                for (int n = 0; n < 128; ++n)
                {
                    if (timers[(size_t) n] == kIdle)
                        continue;
                    if (timers[(size_t) n] == kTicksPerSubTick)
                    {
                        if (! track.channelEvent (kStatusNoteOff, n, 0))
                            return false;
                        timers[(size_t) n] = kIdle;
                        --sounding;
                    }
                    else
                    {
                        timers[(size_t) n] -= kTicksPerSubTick;
                    }
                }
            }

            if (u % kSubTicksPerPosition == 0 && noteBits != 0)
            {
                const auto slotsHere = noteBits & block.offsetMidiNoteBit[i][u / kSubTicksPerPosition];
                for (int v = 0; v < 8; ++v)
                {
                    if ((slotsHere & (1u << v)) == 0)
                        continue;
                    const auto& note = block.midiNote[i][v];
                    const int n = note.noteNumber;
                    if (n > 127)
                        continue;   // not a MIDI note; it would index past the timers
                    if (timers[(size_t) n] != kIdle)
                    {
                        if (! track.channelEvent (kStatusNoteOff, n, 0))
                            return false;
                        --sounding;
                    }
                    if (! track.channelEvent (kStatusNoteOn, n, juce::jmin (127, (int) note.velocity)))
                        return false;
                    timers[(size_t) n] = 15 * (int) note.gateLength + 15;
                    ++sounding;
                }
            }

            track.addTicks (kTicksPerSubTick);
        }
    }

    // Notes still sounding end with the last step; the first carries the delta.
    for (int n = 0; n < 128 && sounding > 0; ++n)
    {
        if (timers[(size_t) n] == kIdle)
            continue;
        if (! track.channelEvent (kStatusNoteOff, n, 0))
            return false;
        timers[(size_t) n] = kIdle;
        --sounding;
    }

    if (! track.endOfTrack())
        return false;

    fileImage.clear();
    fileImage.reserve ((size_t) kHeaderSize + 8 + track.events.size());
    fileImage.insert (fileImage.end(), { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                                         (juce::uint8) (kTicksPerQuarter >> 8),
                                         (juce::uint8) (kTicksPerQuarter & 0xFF) });
    fileImage.insert (fileImage.end(), { 'M', 'T', 'r', 'k' });
    appendBigEndian32 (fileImage, (juce::uint32) track.events.size());
    fileImage.insert (fileImage.end(), track.events.begin(), track.events.end());
    return true;
}

bool SmfWriter::writeFile (const juce::File& target, const std::vector<juce::uint8>& fileImage)
{
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return false;

    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;
        if (! out.write (fileImage.data(), fileImage.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    if (temp.getFile().getSize() != (juce::int64) fileImage.size())
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

bool SmfWriter::write (const SequenceDataV3_* recorded, const int (&ccNumbers)[kNumControllerLanes],
                       int bars, const juce::File& target)
{
    std::vector<juce::uint8> image;
    if (! buildFile (recorded, ccNumbers, bars, image))
        return false;
    return writeFile (target, image);
}
