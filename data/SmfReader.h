#pragma once

#include <juce_core/juce_core.h>

struct PatternDataV3_;

/** Reads a Standard MIDI File into a pattern record that holds the blank
    pattern: the notes and controller values of the first track with notes,
    quantised to steps and sixths of a step, at most eight notes per step.

    The file comes from outside (dropped by the user), so every read is
    checked against the bytes there are; any fault returns false and the
    caller sends nothing. Stateless; runs on the caller's thread.
*/
class SmfReader
{
public:
    static constexpr int kNumControllerLanes = 5;
    static constexpr int kMinFileSize = 26;
    static constexpr juce::int64 kMaxFileSize = 1 << 20; // far beyond any 4-bar pattern
    static constexpr int kMaxNotesPerStep = 8;

    /** Loads the file (refusing a missing, unreadable or oversized one) and
        reads it with read(). */
    static bool readFile (const juce::File& file, PatternDataV3_* pattern, const int (&ccNumbers)[kNumControllerLanes],
                          int exportLengthBars);

    /** Reads the file image into the pattern. Controller lane k takes the
        controller ccNumbers[k]; events from step exportLengthBars x 16 on are
        dropped; the page count becomes exportLengthBars. */
    static bool read (const juce::uint8* data, size_t size, PatternDataV3_* pattern,
                      const int (&ccNumbers)[kNumControllerLanes], int exportLengthBars);
};
