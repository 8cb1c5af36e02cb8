#pragma once

// Dimensions and the small helpers every engine module uses.

#include <cstddef>
#include <cstdint>

// Sequencer dimensions.
constexpr int TRACK_NUM = 16;
constexpr int PATTERN_NUM_PER_TRACK = 64;
constexpr int SEQ_PAGE_NUM = 4;
constexpr int STEP_NUM_PER_PAGE = 16;
constexpr int STEP_NUM = SEQ_PAGE_NUM * STEP_NUM_PER_PAGE; // 64 steps of a pattern
constexpr int NOTE_SLOT_NUM = 8;                           // note slots of a step
constexpr int STEP_OFFSET_NUM = 6;                         // sixths of a step
constexpr int MIDI_CC_LANE_NUM = 5;                        // controller lanes of a step
constexpr int AUTOMATION_BYTE_NUM = 9;                     // automation record of a step
constexpr int HARMONIZER_WORD_NUM = 6;

// Every pattern lives in a slot of this size (RAM slots, flash sectors).
constexpr std::size_t PATTERN_SLOT_SIZE = 4096;

// The recording that a rendering hands out: 8 sequence blocks, 32 bars.
constexpr int RECORDED_SEQ_BLOCK_NUM = 8;
constexpr int RECORDED_SEQ_BAR_NUM = 32;

// min when value < min, else the smaller of value and max.
inline int32_t INT_LIMIT(int32_t min, int32_t max, int32_t value)
{
    if (value < min)
        return min;
    return value < max ? value : max;
}

// Number of set bits of a 32-bit word (0..32).
inline int32_t COUNT_NUM_OF_BITS_32(uint32_t value)
{
    int32_t count = 0;
    while (value != 0)
    {
        value &= value - 1;
        ++count;
    }
    return count;
}

// The bit of track t in the engine's per-track bit sets (mute, crossings,
// reservations): bit t of a 16-bit word.
inline uint16_t _bit(int32_t track)
{
    return static_cast<uint16_t>(1u << track);
}
