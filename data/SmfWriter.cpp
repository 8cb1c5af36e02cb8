#include "data/SmfWriter.h"

#include "engine/PatternData.h"

#include <array>

namespace
{
// The writer reads the engine's recording in the engine's own units: a block
// of the recording holds STEP_NUM steps (four bars), a step has
// STEP_OFFSET_NUM sixths at which notes start, and a note's gate counts
// eighths of a step less one.
static_assert (SmfWriter::kNumControllerLanes == MIDI_CC_LANE_NUM, "one controller per lane of a step");
static_assert (SmfWriter::kStepsPerBar == STEP_NUM_PER_PAGE, "a recorded bar is sixteen steps");
static_assert (SmfWriter::kMaxBars == RECORDED_SEQ_BAR_NUM, "a recording holds 32 bars");
static_assert (SmfWriter::kSubTicksPerStep % STEP_OFFSET_NUM == 0, "every sixth falls on a sub-tick");
static_assert (SmfWriter::kTicksPerStep == SmfWriter::kTicksPerSubTick * SmfWriter::kSubTicksPerStep,
               "sub-ticks fill a step");

constexpr int kStepsPerBlock = STEP_NUM;
constexpr int kSubTicksPerPosition = SmfWriter::kSubTicksPerStep / STEP_OFFSET_NUM;
constexpr int kTicksPerGateEighth = SmfWriter::kTicksPerStep / 8;
constexpr int kIdle = -1;

constexpr juce::uint8 kStatusNoteOff = 0x80;
constexpr juce::uint8 kStatusNoteOn = 0x90;
constexpr juce::uint8 kStatusController = 0xB0;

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
        events.insert (events.end(), {status, (juce::uint8) data1, (juce::uint8) data2});
        delta = 0;
        return true;
    }

    bool endOfTrack()
    {
        delta = 0;
        if (! appendDelta (delta))
            return false;
        events.insert (events.end(), {0xFF, 0x2F, 0x00});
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

bool SmfWriter::buildFile (const SequenceDataV3_* recorded, const int (&ccNumbers)[kNumControllerLanes], int bars,
                           std::vector<juce::uint8>& fileImage)
{
    if (recorded == nullptr || bars < 0 || bars > kMaxBars)
        return false;

    TrackBuilder track;
    std::array<int, 128> timers; // remaining ticks of each sounding note
    timers.fill (kIdle);
    std::array<juce::uint32, 4> soundingBits{}; // note n: bit n % 32 of word n / 32
    int sounding = 0;

    const int steps = bars * kStepsPerBar;
    for (int s = 0; s < steps; ++s)
    {
        const auto& block = recorded[s / kStepsPerBlock];
        const int i = s % kStepsPerBlock;
        const StepData& stepData = block.stepData[i];
        const juce::uint32 noteBits = stepData.midiNoteBit;
        const juce::uint32 ccBits = stepData.midiCcBit;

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
            // The sounding notes in ascending order, as the note-offs of one
            // sub-tick go out.
            for (int w = 0; w < 4 && sounding > 0; ++w)
            {
                for (auto bits = soundingBits[(size_t) w]; bits != 0; bits &= bits - 1)
                {
                    const int n = 32 * w + __builtin_ctz (bits);
                    if (timers[(size_t) n] == kTicksPerSubTick)
                    {
                        if (! track.channelEvent (kStatusNoteOff, n, 0))
                            return false;
                        timers[(size_t) n] = kIdle;
                        soundingBits[(size_t) w] &= ~(1u << (n & 31));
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
                for (int v = 0; v < NOTE_SLOT_NUM; ++v)
                {
                    if ((slotsHere & (1u << v)) == 0)
                        continue;
                    const auto& note = block.midiNote[i][v];
                    const int n = note.noteNumber;
                    if (n > 127)
                        continue; // not a MIDI note; it would index past the timers
                    if (timers[(size_t) n] != kIdle)
                    {
                        if (! track.channelEvent (kStatusNoteOff, n, 0))
                            return false;
                        --sounding;
                    }
                    if (! track.channelEvent (kStatusNoteOn, n, juce::jmin (127, (int) note.velocity)))
                        return false;
                    // A gate of g lasts g + 1 eighths of a step.
                    timers[(size_t) n] = kTicksPerGateEighth * ((int) note.gateLength + 1);
                    soundingBits[(size_t) (n / 32)] |= 1u << (n % 32);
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
    fileImage.insert (fileImage.end(),
                      {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, (juce::uint8) (kTicksPerQuarter >> 8),
                       (juce::uint8) (kTicksPerQuarter & 0xFF)});
    fileImage.insert (fileImage.end(), {'M', 'T', 'r', 'k'});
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
        // Unbuffered, so the write itself reports a full disk; and no flush,
        // which would sync: a rendered file is a temporary file for one drag.
        juce::FileOutputStream out (temp.getFile(), 0);
        if (! out.openedOk())
            return false;
        if (! out.write (fileImage.data(), fileImage.size()))
            return false;
        if (out.getStatus().failed())
            return false;
    }
    if (temp.getFile().getSize() != (juce::int64) fileImage.size())
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

bool SmfWriter::write (const SequenceDataV3_* recorded, const int (&ccNumbers)[kNumControllerLanes], int bars,
                       const juce::File& target)
{
    std::vector<juce::uint8> image;
    if (! buildFile (recorded, ccNumbers, bars, image))
        return false;
    return writeFile (target, image);
}
