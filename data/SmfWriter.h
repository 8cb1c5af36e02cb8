#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct SequenceDataV3_;

/** Writes what the engine recorded (eight SequenceDataV3_ blocks in a row,
    32 bars of 16 steps) as a format-0 Standard MIDI File.

    The byte layout is fixed: one track, 480 ticks per quarter note, every
    event with its own status byte on channel 1, no meta event but the End of
    Track, which follows the last note off without the time that built up
    after it. Stateless; any thread, one call at a time per buffer.
*/
class SmfWriter
{
public:
    static constexpr int kNumControllerLanes = 5;
    static constexpr int kTicksPerQuarter = 480;
    static constexpr int kTicksPerStep = 120; // a step is a sixteenth note
    static constexpr int kTicksPerSubTick = 5;
    static constexpr int kSubTicksPerStep = 24; // positions 0..5 fall on every fourth
    static constexpr int kStepsPerBar = 16;
    static constexpr int kMaxBars = 32; // what a recording holds
    static constexpr int kHeaderSize = 14;
    static constexpr int kMaxDeltaTime = 0x0FFFFFFF;

    /** Writes delta as a variable-length quantity (most significant group
        first, bit 7 set on every group but the last) at position and moves
        position past it; the buffer grows when it is too short. A delta
        outside 0..0x0FFFFFFF writes nothing and returns false. */
    static bool writeDeltaTime (int delta, std::vector<juce::uint8>& buffer, int& position);

    /** Builds the whole file image of bars bars of the recording, controller
        lane k going out as controller ccNumbers[k]. A lane whose number is not
        a MIDI controller number (0..127) is left out. Bars outside 0..32
        return false. */
    static bool buildFile (const SequenceDataV3_* recorded, const int (&ccNumbers)[kNumControllerLanes], int bars,
                           std::vector<juce::uint8>& fileImage);

    /** Replaces the target with the bytes through a temporary sibling, so the
        target is either the complete new file or what it was before. */
    static bool writeFile (const juce::File& target, const std::vector<juce::uint8>& fileImage);

    /** buildFile, then writeFile; false when either fails. */
    static bool write (const SequenceDataV3_* recorded, const int (&ccNumbers)[kNumControllerLanes], int bars,
                       const juce::File& target);
};
