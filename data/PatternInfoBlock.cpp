/*
 * Copies a pattern field by field between the device's block and the engine's record. Both
 * directions use the same offsets and the same step-field table, so they stay mirror images; a
 * change to one side needs the same change on the other. deserialize checks size, signature and
 * version before it touches the pattern body, then copies the values as they come. Bringing them
 * into range is a separate step, clampForEngine, which has to run before the record goes to the
 * engine.
 */
#include "data/PatternInfoBlock.h"

#include "engine/PatternData.h"

#include <cstring>

namespace
{
// Where the fields lie in the block (the record's own offsets).
constexpr size_t kPageCount = 4;
constexpr size_t kSeqSpeed = 5;
// The step words fill 8 to 263: 64 steps of four bytes, 8 + 4 * 64 = 264, where the page masks
// begin.
constexpr size_t kStepWords = 8;
constexpr size_t kPageMasks = 264;
constexpr size_t kOffsetMasks = 272;
// The 2048 bytes up to 2704 are 64 steps of eight notes, four bytes each.
constexpr size_t kNotes = 656;
constexpr size_t kCcValues = 2704;
constexpr size_t kAutomation = 3024;
// First of seven single bytes, 3600 to 3606. Byte 3607 is a gap that keeps the next four-byte
// field on a multiple of four.
constexpr size_t kSpeedModType = 3600;
constexpr size_t kArpRate = 3608;
constexpr size_t kArpType = 3612;
// First of six single bytes, 3616 to 3621, again followed by a gap up to the next four-byte field.
constexpr size_t kScaleType = 3616;
constexpr size_t kRunDireType = 3624;
constexpr size_t kRunDireRev = 3628;
constexpr size_t kRunDireReserved = 3632;
constexpr size_t kNextFwd = 3636;
constexpr size_t kNextRev = 3700;

// 3700 + 64 = 3764. The remaining 332 bytes of the 4096 carry no field.
static_assert (kNextRev + STEP_NUM == PatternInfoBlock::kRecordSize, "the block ends where the record ends");

/** A step-word field: its place in the step word and in the block word. */
struct StepField
{
    // Both shifts give the lowest bit of the field, counted from bit 0. A field keeps its own bit
    // order; just its place in the word changes.
    int stepShift;
    int blockShift;
    int width;
};

// The block word carries the fields top down in the step word's order.
constexpr StepField kStepFields[] = {
    {0, 31, 1},  // active
    {1, 30, 1},  // tie
    {2, 28, 2},  // step count
    {4, 26, 2},  // divide
    {6, 23, 3},  // harmonizer index
    {9, 22, 1},  // slide
    {10, 14, 8}, // note slots
    {18, 9, 5},  // controller lanes
};

juce::uint32 readBE32 (const juce::uint8* p) noexcept
{
    // The casts matter for the top byte: a value of 0x80 or more shifted by 24 as a signed int
    // would run into the sign bit.
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

juce::uint16 readBE16 (const juce::uint8* p) noexcept
{
    return (juce::uint16) ((p[0] << 8) | p[1]);
}

void writeBE32 (juce::uint8* p, juce::uint32 v) noexcept
{
    p[0] = (juce::uint8) (v >> 24);
    p[1] = (juce::uint8) (v >> 16);
    p[2] = (juce::uint8) (v >> 8);
    p[3] = (juce::uint8) v;
}

void writeBE16 (juce::uint8* p, juce::uint16 v) noexcept
{
    p[0] = (juce::uint8) (v >> 8);
    p[1] = (juce::uint8) v;
}

juce::uint8 clampByte (juce::uint8 value, int low, int high) noexcept
{
    // The comparison is done in int and the result cast back, so low and high must themselves lie
    // in 0..255.
    return (juce::uint8) juce::jlimit (low, high, (int) value);
}
} // namespace

juce::uint32 PatternInfoBlock::packStepWord (juce::uint32 stepWord) noexcept
{
    juce::uint32 w = 0;
    for (const auto& f : kStepFields)
    {
        const auto mask = (1u << f.width) - 1u;
        // Example: active, step count 2 and note slot bit 0 make the step word 0x409. The fields
        // land at 31, 28 and 14, which gives 0xA0004000; unpackStepWord turns that back into
        // 0x409.
        w |= ((stepWord >> f.stepShift) & mask) << f.blockShift;
    }
    return w;
}

juce::uint32 PatternInfoBlock::unpackStepWord (juce::uint32 blockWord) noexcept
{
    juce::uint32 word = 0;
    for (const auto& f : kStepFields)
    {
        const auto mask = (1u << f.width) - 1u;
        // Bits 0 to 8 of the block word belong to no field and are dropped.
        word |= ((blockWord >> f.blockShift) & mask) << f.stepShift;
    }
    return word;
}

PatternInfoBlock::Result PatternInfoBlock::deserialize (const juce::MemoryBlock& block, PatternDataV3_* pattern,
                                                        int version)
{
    // A longer block is accepted and its tail ignored; 4095 bytes are refused. This test also
    // covers each fixed offset read below.
    if (pattern == nullptr || block.getSize() < kBlockSize)
        return kNotAPattern;

    const auto* b = static_cast<const juce::uint8*> (block.getData());
    // Insisting on a digit means that the version tests below compare one digit character with the
    // expected one.
    if (std::memcmp (b, "seq", 3) != 0 || b[3] < '0' || b[3] > '9')
        return kNotAPattern;

    // Copied before the version tests, so that after a mismatch the record still tells which
    // version the block had.
    std::memcpy (&pattern->signature, b, 4);
    // Character codes are compared, not numbers: '2' is 50 and the expected '3' is 51, so such a
    // block is older.
    if ((int) b[3] < version)
        return kOlderVersion;
    if ((int) b[3] > version)
        return kNewerVersion;

    auto& seq = pattern->seqData;
    seq.pageCount = b[kPageCount];
    seq.seqSpeed = b[kSeqSpeed];

    // First the byte order, then the bit layout, then the step structure; serialize undoes the
    // three in the opposite order.
    for (int i = 0; i < STEP_NUM; ++i)
        seq.stepData[i] = StepDataFromWord (unpackStepWord (readBE32 (b + kStepWords + 4 * (size_t) i)));

    for (int p = 0; p < SEQ_PAGE_NUM; ++p)
        seq.activeStepBit[p] = readBE16 (b + kPageMasks + 2 * (size_t) p);

    // A plain copy without byte swapping is right only while the elements are one byte wide. A
    // wider type would need a loop with readBE16 or readBE32, here and in serialize.
    std::memcpy (seq.offsetMidiNoteBit, b + kOffsetMasks, sizeof (seq.offsetMidiNoteBit));

    for (int i = 0; i < STEP_NUM; ++i)
    {
        for (int v = 0; v < NOTE_SLOT_NUM; ++v)
        {
            // Notes run step by step, with the slots of a step side by side. With eight slots,
            // step 2, slot 3 is note 19 and starts at 656 + 76 = 732.
            const auto* n = b + kNotes + 4 * (size_t) (i * NOTE_SLOT_NUM + v);
            seq.midiNote[i][v].noteNumber = n[0];
            seq.midiNote[i][v].velocity = n[1];
            seq.midiNote[i][v].gateLength = readBE16 (n + 2);
        }
    }

    std::memcpy (seq.midiCcValue, b + kCcValues, sizeof (seq.midiCcValue));
    std::memcpy (seq.automation, b + kAutomation, sizeof (seq.automation));

    pattern->speedModType = b[kSpeedModType];
    pattern->speedModRate = b[kSpeedModType + 1];
    pattern->speedModDepth = b[kSpeedModType + 2];
    pattern->swingValue = b[kSpeedModType + 3];
    pattern->arpIsOn = b[kSpeedModType + 4];
    pattern->arpOctave = b[kSpeedModType + 5];
    pattern->arpGate = b[kSpeedModType + 6];
    pattern->arpRate = readBE32 (b + kArpRate);
    pattern->arpType = readBE32 (b + kArpType);
    pattern->scaleType = b[kScaleType];
    pattern->scaleKey = b[kScaleType + 1];
    pattern->probability = b[kScaleType + 2];
    pattern->probabilityIsOn = b[kScaleType + 3];
    pattern->fixEndIsOn = b[kScaleType + 4];
    pattern->fixEndLength = b[kScaleType + 5];
    pattern->runDireType = readBE32 (b + kRunDireType);
    pattern->runDireRev = b[kRunDireRev];
    pattern->runDireAlt = b[kRunDireRev + 1];
    // Carried in both directions, so that a block read and written again keeps the value.
    pattern->runDireReserved = readBE32 (b + kRunDireReserved);
    std::memcpy (pattern->nextTotalStepIndexFwd, b + kNextFwd, sizeof (pattern->nextTotalStepIndexFwd));
    std::memcpy (pattern->nextTotalStepIndexRev, b + kNextRev, sizeof (pattern->nextTotalStepIndexRev));
    return kConverted;
}

void PatternInfoBlock::serialize (juce::MemoryBlock& block, const PatternDataV3_* pattern)
{
    block.setSize (kBlockSize);
    // setSize may leave old or undefined bytes. Clearing them all gives the gaps their zeros, and
    // makes the result for a null pattern a zero block, which deserialize refuses for want of a
    // signature.
    block.fillWith (0);
    if (pattern == nullptr)
        return;

    // The copy of six bytes relies on the record holding the page count at offset 4 and the speed
    // at 5.
    auto* b = static_cast<juce::uint8*> (block.getData());
    // Signature, page count and speed in the record's memory order.
    std::memcpy (b, pattern, 6);

    const auto& seq = pattern->seqData;
    for (int i = 0; i < STEP_NUM; ++i)
        writeBE32 (b + kStepWords + 4 * (size_t) i, packStepWord (StepDataToWord (seq.stepData[i])));

    for (int p = 0; p < SEQ_PAGE_NUM; ++p)
        writeBE16 (b + kPageMasks + 2 * (size_t) p, seq.activeStepBit[p]);

    std::memcpy (b + kOffsetMasks, seq.offsetMidiNoteBit, sizeof (seq.offsetMidiNoteBit));

    for (int i = 0; i < STEP_NUM; ++i)
    {
        for (int v = 0; v < NOTE_SLOT_NUM; ++v)
        {
            // The index formula has to match the one in deserialize.
            auto* n = b + kNotes + 4 * (size_t) (i * NOTE_SLOT_NUM + v);
            n[0] = seq.midiNote[i][v].noteNumber;
            n[1] = seq.midiNote[i][v].velocity;
            writeBE16 (n + 2, seq.midiNote[i][v].gateLength);
        }
    }

    std::memcpy (b + kCcValues, seq.midiCcValue, sizeof (seq.midiCcValue));
    std::memcpy (b + kAutomation, seq.automation, sizeof (seq.automation));

    b[kSpeedModType] = pattern->speedModType;
    b[kSpeedModType + 1] = pattern->speedModRate;
    b[kSpeedModType + 2] = pattern->speedModDepth;
    b[kSpeedModType + 3] = pattern->swingValue;
    b[kSpeedModType + 4] = pattern->arpIsOn;
    b[kSpeedModType + 5] = pattern->arpOctave;
    b[kSpeedModType + 6] = pattern->arpGate;
    writeBE32 (b + kArpRate, pattern->arpRate);
    writeBE32 (b + kArpType, pattern->arpType);
    b[kScaleType] = pattern->scaleType;
    b[kScaleType + 1] = pattern->scaleKey;
    b[kScaleType + 2] = pattern->probability;
    b[kScaleType + 3] = pattern->probabilityIsOn;
    b[kScaleType + 4] = pattern->fixEndIsOn;
    b[kScaleType + 5] = pattern->fixEndLength;
    writeBE32 (b + kRunDireType, pattern->runDireType);
    b[kRunDireRev] = pattern->runDireRev;
    b[kRunDireRev + 1] = pattern->runDireAlt;
    writeBE32 (b + kRunDireReserved, pattern->runDireReserved);
    std::memcpy (b + kNextFwd, pattern->nextTotalStepIndexFwd, sizeof (pattern->nextTotalStepIndexFwd));
    std::memcpy (b + kNextRev, pattern->nextTotalStepIndexRev, sizeof (pattern->nextTotalStepIndexRev));
}

void PatternInfoBlock::clampForEngine (PatternDataV3_& pattern) noexcept
{
    auto& seq = pattern.seqData;
    // A page count of 0 becomes 1, so there is at least one page to play.
    seq.pageCount = clampByte (seq.pageCount, 1, SEQ_PAGE_NUM);
    // The field is three bits wide and can arrive as 7. HARMONIZER_WORD_NUM itself is a permitted
    // value, hence the test for greater and not for equal.
    for (auto& step : seq.stepData)
        if (step.harmonizerIndex > HARMONIZER_WORD_NUM)
            step.harmonizerIndex = HARMONIZER_WORD_NUM;

    pattern.speedModRate = clampByte (pattern.speedModRate, 1, 255); // a cycle of 0 steps divides by 0
    pattern.speedModDepth = clampByte (pattern.speedModDepth, 0, 127);
    pattern.swingValue = clampByte (pattern.swingValue, 0, 100);
    // An octave of 0 becomes 1, and 9 becomes 3.
    pattern.arpOctave = clampByte (pattern.arpOctave, 1, 3);
    pattern.scaleKey = clampByte (pattern.scaleKey, 0, 11);
}
