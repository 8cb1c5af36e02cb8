/*
 * Checks the conversion between a 4096-byte pattern block and the in-memory pattern record in both
 * directions, then the clamping of record values to the ranges the engine can take. Blocks are
 * built or read as plain byte vectors, while records live in a zeroed buffer that can be viewed as
 * a struct or compared byte by byte. The field tests spell out their offsets and expected words as
 * literals, so a layout mistake made alike in reading and writing still shows; the round-trip test
 * alone would let it through. The step-word tests come first because each of the 64 steps in a
 * block goes through that packing.
 */
#include "data/PatternInfoBlock.h"

#include "engine/PatternData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;

juce::MemoryBlock blockOf (const Bytes& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

// Copies the block's bytes out, so the result stays valid after the block changes; an empty block
// gives an empty vector.
Bytes bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const juce::uint8*> (block.getData());
    return Bytes (p, p + block.getSize());
}

/** A 4096-byte block that begins "seq3" and is zero elsewhere. */
Bytes emptyBlock (char version = '3')
{
    // Apart from the signature all bytes are zero, so a test sets just the bytes it is about and
    // any other value in the record is an error.
    Bytes b (4096, 0);
    b[0] = 's';
    b[1] = 'e';
    b[2] = 'q';
    b[3] = (juce::uint8) version;
    return b;
}

// Gives the step as one 32-bit number, so a single comparison also covers the unused upper bits.
juce::uint32 stepWordOf (const PatternDataV3_& p, int step)
{
    return StepDataToWord (p.seqData.stepData[step]);
}

/** Pattern record in a zeroed 4096-byte buffer, as every caller keeps it. */
struct PatternBuffer
{
    // Zeroing matters to the tests that expect gaps to read as 0 after a conversion, since gap
    // bytes are not copied from the block.
    PatternBuffer() { std::memset (raw, 0, sizeof (raw)); }
    PatternDataV3_* get() { return reinterpret_cast<PatternDataV3_*> (raw); }
    // Aligned so that the bytes can be viewed as the record, whose widest fields used here are 32
    // bits. The pointer from get() is valid only while this buffer lives.
    alignas (8) juce::uint8 raw[4096];
};
} // namespace

// The order of the fields is mirrored, but the bits inside a field keep their order: a field of
// width w at bit s moves to bit 32 - s - w. The harmonizer index has s = 6 and w = 3, so it lands
// at bit 23, and index 6 becomes 6 << 23 = 0x03000000.
TEST (PatternInfoBlockStepWord, PacksEachFieldReversedIntoTheTopOfTheBlockWord)
{
    struct Case
    {
        const char* field;
        juce::uint32 stepWord;
        juce::uint32 blockWord;
    };
    // Values such as step count 1 and harmonizer index 6 are not symmetric in their bits, so a
    // plain reversal of all 32 bits would fail here.
    const Case cases[] = {
        {"active", 0x1u, 0x80000000u},
        {"tie", 0x2u, 0x40000000u},
        {"step count 3", 0x3u << 2, 0x30000000u},
        {"step count 1 keeps its bit order", 0x1u << 2, 0x10000000u},
        {"divide 2", 0x2u << 4, 0x08000000u},
        {"harmonizer index 6", 0x6u << 6, 0x03000000u},
        {"harmonizer index 1", 0x1u << 6, 0x00800000u},
        {"slide", 0x1u << 9, 0x00400000u},
        {"note slot 0", 0x1u << 10, 0x00004000u},
        {"note slot 7", 0x80u << 10, 0x00200000u},
        {"controller lane 0", 0x1u << 18, 0x00000200u},
        {"controller lane 4", 0x10u << 18, 0x00002000u},
        {"every field", 0x007FFFFFu, 0xFFFFFE00u},
        {"unused bits are not carried", 0xFF800000u, 0x0u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.field);
        EXPECT_EQ (PatternInfoBlock::packStepWord (c.stepWord), c.blockWord);
        EXPECT_EQ (PatternInfoBlock::unpackStepWord (c.blockWord), c.stepWord & 0x007FFFFFu);
    }
    // The low 9 bits of a block word belong to no field, so setting them must not change the
    // result.
    EXPECT_EQ (PatternInfoBlock::unpackStepWord (0xFFFFFFFFu), 0x007FFFFFu);
}

// Nearly all values differ from their neighbours, so a field read from the wrong offset or in the
// wrong byte order gives a wrong number. Bytes set to 0xEE lie outside the fields and must leave
// no trace.
TEST (PatternInfoBlockConversion, ReadsEveryBigEndianFieldFromItsPlace)
{
    auto b = emptyBlock();
    b[4] = 3;    // page count
    b[5] = 4;    // speed
    b[6] = 0xEE; // not a field: ignored
    // step 1: active, divide 1, note slots 0 and 2, controller lane 1
    b[8 + 4] = 0x84;
    // The four bytes form the word 0x84014400: bit 31 is active, bit 26 is divide 1, bits 16 and
    // 14 are note slots 2 and 0, and bit 10 is controller lane 1.
    b[8 + 5] = 0x01;
    b[8 + 6] = 0x44;
    b[8 + 7] = 0x00;
    b[264] = 0x12; // page mask 0
    b[265] = 0x34;
    b[270] = 0x80; // page mask 3
    b[271] = 0x01;
    // The offset masks take 6 bytes a step from 272, so 64 steps end at 656, where the notes begin
    // with 8 slots of 4 bytes a step.
    b[272 + 6 * 1 + 3] = 0x05;                // step 1, offset 3, slots 0 and 2
    const size_t note = 656 + 32 * 1 + 4 * 2; // step 1, slot 2
    b[note] = 64;
    b[note + 1] = 99;
    b[note + 2] = 0x01; // gate 0x01FF
    b[note + 3] = 0xFF;
    b[2704 + 5 * 63 + 4] = 127; // step 63, lane 4
    b[3024 + 9 * 10 + 8] = 70;  // step 10, groove bend of offset 5
    const juce::uint8 settings[] = {1, 32, 100, 50, 1, 3, 75};
    std::memcpy (&b[3600], settings, sizeof (settings));
    b[3607] = 0xEE;
    // The rate is a 32-bit big-endian field at 3608, so its lowest byte is the last one, 3611. The
    // running-direction type at 3624 works the same way.
    b[3611] = 7;    // arp rate
    b[3612] = 0x01; // arp type 0x01000002
    b[3615] = 0x02;
    const juce::uint8 more[] = {22, 11, 90, 1, 1, 64};
    std::memcpy (&b[3616], more, sizeof (more));
    b[3627] = 11; // running-direction type
    b[3628] = 1;
    b[3629] = 1;
    b[3632] = 0xDE; // reserved word
    b[3633] = 0xAD;
    b[3634] = 0xBE;
    b[3635] = 0xEF;
    // Two tables of 64 bytes each follow, at 3636 and 3700. Setting the first and last entry of
    // each pins both their start and their length.
    b[3636] = 5;
    b[3699] = 6;
    b[3700] = 7;
    b[3763] = 8;
    b[4000] = 0xEE; // past the record: ignored

    PatternBuffer buffer;
    auto* p = buffer.get();
    ASSERT_EQ (PatternInfoBlock::deserialize (blockOf (b), p, '3'), PatternInfoBlock::kConverted);

    // Compared as bytes in memory, because the signature keeps its character order and is not
    // swapped like the other multi-byte fields.
    EXPECT_EQ (std::memcmp (&p->signature, "seq3", 4), 0);
    EXPECT_EQ (p->seqData.pageCount, 3);
    EXPECT_EQ (p->seqData.seqSpeed, 4);
    EXPECT_EQ (stepWordOf (*p, 0), 0u);
    const auto s1 = p->seqData.stepData[1];
    EXPECT_EQ (s1.active, 1u);
    EXPECT_EQ (s1.divide, 1u);
    EXPECT_EQ (s1.midiNoteBit, 0x05u);
    EXPECT_EQ (s1.midiCcBit, 0x02u);
    EXPECT_EQ (s1.tie + s1.stepCount + s1.harmonizerIndex + s1.slide, 0u);
    EXPECT_EQ (p->seqData.activeStepBit[0], 0x1234);
    EXPECT_EQ (p->seqData.activeStepBit[3], 0x8001);
    EXPECT_EQ (p->seqData.offsetMidiNoteBit[1][3], 0x05);
    EXPECT_EQ (p->seqData.midiNote[1][2].noteNumber, 64);
    EXPECT_EQ (p->seqData.midiNote[1][2].velocity, 99);
    EXPECT_EQ (p->seqData.midiNote[1][2].gateLength, 0x01FF);
    EXPECT_EQ (p->seqData.midiCcValue[63][4], 127);
    EXPECT_EQ (p->seqData.automation[10][8], 70);
    EXPECT_EQ (p->speedModType, 1);
    EXPECT_EQ (p->speedModRate, 32);
    EXPECT_EQ (p->speedModDepth, 100);
    EXPECT_EQ (p->swingValue, 50);
    EXPECT_EQ (p->arpIsOn, 1);
    EXPECT_EQ (p->arpOctave, 3);
    EXPECT_EQ (p->arpGate, 75);
    EXPECT_EQ (p->arpRate, 7u);
    EXPECT_EQ (p->arpType, 0x01000002u);
    EXPECT_EQ (p->scaleType, 22);
    EXPECT_EQ (p->scaleKey, 11);
    EXPECT_EQ (p->probability, 90);
    EXPECT_EQ (p->probabilityIsOn, 1);
    EXPECT_EQ (p->fixEndIsOn, 1);
    EXPECT_EQ (p->fixEndLength, 64);
    EXPECT_EQ (p->runDireType, 11u);
    EXPECT_EQ (p->runDireRev, 1);
    EXPECT_EQ (p->runDireAlt, 1);
    EXPECT_EQ (p->runDireReserved, 0xDEADBEEFu);
    EXPECT_EQ (p->nextTotalStepIndexFwd[0], 5);
    EXPECT_EQ (p->nextTotalStepIndexFwd[63], 6);
    EXPECT_EQ (p->nextTotalStepIndexRev[0], 7);
    EXPECT_EQ (p->nextTotalStepIndexRev[63], 8);
    EXPECT_EQ (p->gap3607, 0);
    EXPECT_EQ (p->seqData.gap2[0], 0);
}

// A refused block must not disturb the record behind its signature. A wrong version digit still
// copies the four signature bytes, while a block that is no pattern at all writes nothing.
TEST (PatternInfoBlockConversion, RefusesBlocksThatAreNotPatternsOfThisVersion)
{
    struct Case
    {
        const char* name;
        Bytes block;
        PatternInfoBlock::Result expected;
        bool signatureWritten;
    };
    auto older = emptyBlock ('2');
    auto newer = emptyBlock ('4');
    auto noSeq = emptyBlock();
    noSeq[0] = 'S';
    auto noDigit = emptyBlock ('\xFF');
    // The signature is valid here, so the missing last byte is the sole reason to refuse it.
    auto shortBlock = emptyBlock();
    shortBlock.resize (4095);
    for (auto* b : {&older, &newer, &noSeq, &noDigit, &shortBlock})
        (*b)[4] = 4; // would be the page count

    const Case cases[] = {
        {"version 2", older, PatternInfoBlock::kOlderVersion, true},
        {"version 4", newer, PatternInfoBlock::kNewerVersion, true},
        {"no seq signature", noSeq, PatternInfoBlock::kNotAPattern, false},
        {"version byte not a digit", noDigit, PatternInfoBlock::kNotAPattern, false},
        {"shorter than a block", shortBlock, PatternInfoBlock::kNotAPattern, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PatternBuffer buffer;
        // The filler 0xA5 differs from both the zeros and the page count 4 in the blocks, so a
        // single byte copied by mistake is noticed.
        std::memset (buffer.raw, 0xA5, sizeof (buffer.raw));
        EXPECT_EQ (PatternInfoBlock::deserialize (blockOf (c.block), buffer.get(), '3'), c.expected);
        if (c.signatureWritten)
            EXPECT_EQ (std::memcmp (buffer.raw, c.block.data(), 4), 0);
        else
            EXPECT_EQ (buffer.raw[0], 0xA5);
        for (size_t i = 4; i < sizeof (buffer.raw); ++i)
            ASSERT_EQ (buffer.raw[i], 0xA5) << "byte " << i;
    }
}

TEST (PatternInfoBlockConversion, WritesZerosWhereNoFieldLiesAndPacksStepWords)
{
    PatternBuffer buffer;
    // With all bits set in the record, a zero in the block can only come from the serializer and
    // not from the source.
    std::memset (buffer.raw, 0xFF, sizeof (buffer.raw)); // gaps full of ones
    juce::MemoryBlock block;
    PatternInfoBlock::serialize (block, buffer.get());
    ASSERT_EQ (block.getSize(), 4096u);
    const auto b = bytesOf (block);

    // Bytes 0..5 are the record's own first six bytes.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (b[i], 0xFF);
    for (size_t i : {6, 7, 3607, 3622, 3623, 3630, 3631})
        EXPECT_EQ (b[i], 0) << "gap byte " << i;
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (b[8 + 4 * (size_t) i], 0xFF);
        EXPECT_EQ (b[9 + 4 * (size_t) i], 0xFF);
        // A full step word packs to 0xFFFFFE00: 23 carried bits at the top and 9 zero bits below.
        EXPECT_EQ (b[10 + 4 * (size_t) i], 0xFE);
        EXPECT_EQ (b[11 + 4 * (size_t) i], 0x00);
    }
    for (size_t i = 3764; i < 4096; ++i)
        ASSERT_EQ (b[i], 0) << "byte " << i;
}

// Each value has different bytes, so a swapped order cannot pass unnoticed. The gate length of
// step 5, slot 7 sits at 656 + 160 + 28 + 2 = 846, two bytes into its note.
TEST (PatternInfoBlockConversion, MultiByteFieldsAreWrittenBigEndian)
{
    PatternBuffer buffer;
    auto* p = buffer.get();
    std::memcpy (&p->signature, "seq3", 4);
    p->seqData.activeStepBit[2] = 0xABCD;
    p->seqData.midiNote[5][7].gateLength = 0x0123;
    p->arpRate = 0x01020304;
    p->arpType = 0x0A0B0C0D;
    p->runDireType = 0x11121314;
    p->runDireReserved = 0x21222324;

    juce::MemoryBlock block;
    PatternInfoBlock::serialize (block, p);
    const auto b = bytesOf (block);
    EXPECT_EQ (Bytes (b.begin(), b.begin() + 4), (Bytes{'s', 'e', 'q', '3'}));
    EXPECT_EQ (Bytes (b.begin() + 268, b.begin() + 270), (Bytes{0xAB, 0xCD}));
    const size_t gate = 656 + 32 * 5 + 4 * 7 + 2;
    EXPECT_EQ (Bytes (b.begin() + (long) gate, b.begin() + (long) gate + 2), (Bytes{0x01, 0x23}));
    EXPECT_EQ (Bytes (b.begin() + 3608, b.begin() + 3612), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ (Bytes (b.begin() + 3612, b.begin() + 3616), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ (Bytes (b.begin() + 3624, b.begin() + 3628), (Bytes{0x11, 0x12, 0x13, 0x14}));
    EXPECT_EQ (Bytes (b.begin() + 3632, b.begin() + 3636), (Bytes{0x21, 0x22, 0x23, 0x24}));
}

TEST (PatternInfoBlockConversion, RoundTripKeepsEveryCarriedField)
{
    // The fixed seed makes each run use the same values, so a failing round can be repeated.
    std::mt19937 random (20240131);
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        // Random values in every field; zero in the gaps, which are not carried.
        PatternBuffer original;
        for (size_t i = 0; i < PatternInfoBlock::kRecordSize; ++i)
            original.raw[i] = (juce::uint8) random();
        auto* p = original.get();
        // Random bytes would not form a valid signature, and deserialize would refuse the block.
        std::memcpy (&p->signature, "seq3", 4);
        p->seqData.gap2[0] = p->seqData.gap2[1] = 0;
        p->gap3607 = 0;
        p->gap3622[0] = p->gap3622[1] = 0;
        p->gap3630[0] = p->gap3630[1] = 0;
        // The upper 9 bits of a step word are lost on the way, so they must be zero for the
        // byte-by-byte comparison to hold.
        for (auto& step : p->seqData.stepData)
            step.unused = 0;
        std::memset (original.raw + PatternInfoBlock::kRecordSize, 0, 4096 - PatternInfoBlock::kRecordSize);

        juce::MemoryBlock block;
        PatternInfoBlock::serialize (block, p);
        PatternBuffer copy;
        ASSERT_EQ (PatternInfoBlock::deserialize (block, copy.get(), '3'), PatternInfoBlock::kConverted);
        for (size_t i = 0; i < sizeof (original.raw); ++i)
            ASSERT_EQ (copy.raw[i], original.raw[i]) << "byte " << i;

        // And block -> record -> block gives the same block back.
        juce::MemoryBlock again;
        PatternInfoBlock::serialize (again, copy.get());
        EXPECT_EQ (again, block);
    }
}

// The other side of the round trip: bits 23 to 31 set in a record are gone after one pass, which
// leaves 0x007FFFFF.
TEST (PatternInfoBlockConversion, DropsStepWordBitsThatAreNotCarried)
{
    PatternBuffer buffer;
    auto* p = buffer.get();
    std::memcpy (&p->signature, "seq3", 4);
    p->seqData.stepData[9] = StepDataFromWord (0xFFFFFFFFu);
    juce::MemoryBlock block;
    PatternInfoBlock::serialize (block, p);
    PatternBuffer copy;
    ASSERT_EQ (PatternInfoBlock::deserialize (block, copy.get(), '3'), PatternInfoBlock::kConverted);
    EXPECT_EQ (stepWordOf (*copy.get(), 9), 0x007FFFFFu);
}

// Values at the limits or inside them stay as they are, and values outside move to the nearest
// limit: page count 0 becomes 1, and harmonizer index 7 becomes 6 while 3 is kept. The record has
// no signature here, so clamping does not depend on one.
TEST (PatternInfoBlockEngineRanges, ClampsValuesThatWouldIndexEngineTables)
{
    PatternBuffer buffer;
    auto* p = buffer.get();
    p->seqData.pageCount = 0;
    p->seqData.stepData[3] = StepDataFromWord (7u << 6); // harmonizer index 7
    p->seqData.stepData[4] = StepDataFromWord (3u << 6);
    p->speedModRate = 0;
    p->speedModDepth = 200;
    p->swingValue = 101;
    p->arpOctave = 0;
    p->scaleKey = 12;
    p->arpGate = 0; // not an index: left alone
    PatternInfoBlock::clampForEngine (*p);
    EXPECT_EQ (p->seqData.pageCount, 1);
    EXPECT_EQ (p->seqData.stepData[3].harmonizerIndex, 6u);
    EXPECT_EQ (p->seqData.stepData[4].harmonizerIndex, 3u);
    EXPECT_EQ (p->speedModRate, 1);
    EXPECT_EQ (p->speedModDepth, 127);
    EXPECT_EQ (p->swingValue, 100);
    EXPECT_EQ (p->arpOctave, 1);
    EXPECT_EQ (p->scaleKey, 11);
    EXPECT_EQ (p->arpGate, 0);

    // The same record goes through again with values above the upper limits, as page count and
    // arpeggiator octave are bounded at both ends: 1 to 4 and 1 to 3.
    p->seqData.pageCount = 9;
    p->arpOctave = 4;
    PatternInfoBlock::clampForEngine (*p);
    EXPECT_EQ (p->seqData.pageCount, 4);
    EXPECT_EQ (p->arpOctave, 3);
}
