#pragma once

#include <juce_core/juce_core.h>

struct PatternDataV3_;

/** The device's 4096-byte serialisation of one pattern (the pattern info
    block) and its conversion to and from the engine's PatternDataV3_.

    The block holds the record's fields at the record's own offsets, every
    field of two or four bytes big-endian, and each step word repacked with
    its fields in reverse order (active at the top). This is the only place
    where that byte order is known. Stateless; any thread.
*/
class PatternInfoBlock
{
public:
    static constexpr size_t kBlockSize = 4096;
    static constexpr size_t kRecordSize = 3764;

    enum Result
    {
        kConverted = 0,
        kOlderVersion = 1, // the block's pattern-data version is older than ours
        kNewerVersion = 2, // newer than ours
        kNotAPattern = 3   // no "seq" signature, no version character, or too short
    };

    /** Block to record. On a version mismatch only the signature is written;
        on kNotAPattern nothing is. version is the character the application
        expects ('3'). */
    static Result deserialize (const juce::MemoryBlock& block, PatternDataV3_* pattern, int version);

    /** Record to block: the block becomes 4096 bytes, zero wherever no field
        lies. */
    static void serialize (juce::MemoryBlock& block, const PatternDataV3_* pattern);

    /** The 32-bit block word of a step word (bits 23..31 of the step word
        are not carried) and back. */
    static juce::uint32 packStepWord (juce::uint32 stepWord) noexcept;
    static juce::uint32 unpackStepWord (juce::uint32 blockWord) noexcept;

    /** Pulls the settings that the engine uses as table indexes or divisors
        back into their ranges, so that a block with bad values cannot make
        the engine read outside its tables. */
    static void clampForEngine (PatternDataV3_& pattern) noexcept;
};
