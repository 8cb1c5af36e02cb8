/*
 * Checks a pair of streams that encipher and decipher data with BlowFish, and the helper that
 * prepares their keys. The output stream collects what is written and emits it as one padded unit
 * when it is flushed at the end or destroyed, so the tests let it go out of scope before they look
 * at the result. The input stream gives back the bytes without their padding, or behaves as an
 * empty stream when the source cannot be accepted. Passing a null key selects key material shared
 * by the whole program, which the last test replaces and must put back.
 */
#include "ValueTreeTestSupport.h"

#include "foundation/BlowFishHelper.h"
#include "foundation/BlowFishInputStream.h"
#include "foundation/BlowFishOutputStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using infra::BlowFishHelper;
using infra::BlowFishInputStream;
using infra::BlowFishOutputStream;

namespace
{

// Repeatable test bytes between 0x30 and 0x6C. The pattern recurs after 61 bytes, which is no
// multiple of 8, so neighbouring cipher blocks differ; byte 9, for example, is 0x30 + 63 % 61 =
// 0x32.
juce::MemoryBlock patternBytes (size_t n)
{
    juce::MemoryBlock block (n);

    for (size_t i = 0; i < n; ++i)
        block[i] = (char) (0x30 + (i * 7) % 61);

    return block;
}

juce::MemoryBlock encipher (const juce::MemoryBlock& plain, const void* key, int keyBytes)
{
    juce::MemoryOutputStream out;
    {
        // The scope matters: the stream writes its unit when it is destroyed, so reading out any
        // earlier would give an empty block.
        BlowFishOutputStream fish (out, key, keyBytes);
        fish.write (plain.getData(), plain.getSize());
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock decipherAll (const juce::MemoryBlock& cipherText, const void* key, int keyBytes)
{
    // With false the stream refers to the caller's bytes without copying them, which works because
    // cipherText outlives it.
    juce::MemoryInputStream source (cipherText, false);
    BlowFishInputStream fish (source, key, keyBytes);
    juce::MemoryBlock plain;
    fish.readIntoMemoryBlock (plain);
    return plain;
}

// Deciphers every 8-byte block with the framework's cipher alone, without
// removing the padding, so the padding bytes themselves can be looked at.
juce::MemoryBlock rawDecipher (const juce::MemoryBlock& cipherText, const void* key, int keyBytes)
{
    juce::HeapBlock<juce::uint8> prepared;
    // The framework's cipher must be given the prepared key, as the streams use it, and not the
    // raw material.
    BlowFishHelper::crashKey (prepared, key, keyBytes);
    juce::BlowFish cipher (prepared.get(), keyBytes);
    juce::MemoryBlock plain (cipherText);

    // Works in place on the copy, whole blocks only; a shorter rest at the end would be left as it
    // is.
    for (size_t at = 0; at + 8 <= plain.getSize(); at += 8)
    {
        juce::uint32 words[2];
        std::memcpy (words, plain.begin() + at, 8);
        cipher.decrypt (words[0], words[1]);
        std::memcpy (plain.begin() + at, words, 8);
    }

    return plain;
}

const char kKey[] = "an ordinary key";
// Leaves out the terminating zero, so the key is 15 bytes long.
constexpr int kKeyBytes = (int) sizeof (kKey) - 1;

} // namespace

// The static_assert ties the table to the constants: changing one stops the build until the
// expected bytes have been worked out again.
TEST (BlowFishHelper, CrashKeyPreparesEachByteFromTheMaterialAndItsPosition)
{
    // Expected bytes worked out by hand from the preparation rule with the
    // constants 167, 59, 13 and 29.
    static_assert (BlowFishHelper::kMultiplier1 == 167 && BlowFishHelper::kMultiplier2 == 59 &&
                       BlowFishHelper::kOffset1 == 13 && BlowFishHelper::kOffset2 == 29,
                   "constants of the cases");

    struct Case
    {
        std::vector<juce::uint8> material, prepared;
    };

    const Case cases[] = {
        {{1, 2, 3, 4}, {5, 128, 9, 228}}, {{200, 100}, {47, 169}}, {{0}, {255}}, // the even byte's minus one wraps
    };

    for (const auto& c : cases)
    {
        juce::HeapBlock<juce::uint8> out;
        BlowFishHelper::crashKey (out, c.material.data(), (int) c.material.size());
        ASSERT_NE (out.get(), nullptr);
        EXPECT_EQ (std::vector<juce::uint8> (out.get(), out.get() + c.material.size()), c.prepared);
    }

    juce::HeapBlock<juce::uint8> out;
    // Allocated first, so that the null result below shows the old block was released and not
    // merely left alone.
    out.malloc (4);
    BlowFishHelper::crashKey (out, nullptr, 4);
    EXPECT_EQ (out.get(), nullptr);
}

// The lengths lie on and around block boundaries. Padding is added even when the data already
// fits: 7 bytes give 8, 8 give 16, and no bytes at all still give one block of 8.
TEST (BlowFishOutputStream, EnciphersOneUnitPaddedToTheNextMultipleOfEight)
{
    for (const size_t n : {0, 1, 7, 8, 9, 63, 64, 100})
    {
        SCOPED_TRACE (n);
        const auto plain = patternBytes (n);
        const auto cipherText = encipher (plain, kKey, kKeyBytes);

        ASSERT_EQ (cipherText.getSize(), 8 * (n / 8 + 1));
        // Shorter inputs have no full block of plain text to compare.
        if (n >= 8)
        {
            EXPECT_NE (std::memcmp (cipherText.getData(), plain.getData(), 8), 0) << "not enciphered";
        }

        const auto deciphered = rawDecipher (cipherText, kKey, kKeyBytes);
        EXPECT_EQ (juce::MemoryBlock (deciphered.getData(), n), plain);

        // Every pad byte holds the number of pad bytes: 100 bytes get four bytes of value 4, and
        // 64 bytes get eight of value 8. This is how the reader knows how much to remove.
        const auto pad = (juce::uint8) (8 - n % 8);

        for (size_t i = n; i < deciphered.getSize(); ++i)
            EXPECT_EQ ((juce::uint8) deciphered[i], pad) << "pad byte " << i;
    }
}

// The 10 bytes need 6 of padding, which makes 16. Had the destructor written the unit again after
// the flush, the size would be larger.
TEST (BlowFishOutputStream, WritesItsUnitOnceWhenFlushedAtTheEndAndDestroyed)
{
    juce::MemoryOutputStream out;
    {
        BlowFishOutputStream fish (out, kKey, kKeyBytes);
        fish.write ("0123456789", 10);
        fish.flush();
    }

    EXPECT_EQ (out.getDataSize(), 16u);
    EXPECT_EQ (decipherAll (out.getMemoryBlock(), kKey, kKeyBytes), juce::MemoryBlock ("0123456789", 10));
}

TEST (BlowFishOutputStream, MovesOnlyBackWithinWhatWasWritten)
{
    juce::MemoryOutputStream out;
    {
        BlowFishOutputStream fish (out, kKey, kKeyBytes);
        fish.write ("abcdef", 6);
        // The end of the data is at 6, so 7 and -1 are refused and the position stays where it
        // was.
        EXPECT_EQ (fish.getPosition(), 6);
        EXPECT_FALSE (fish.setPosition (7));
        EXPECT_FALSE (fish.setPosition (-1));
        EXPECT_TRUE (fish.setPosition (2));
        EXPECT_EQ (fish.getPosition(), 2);
        fish.write ("XY", 2);
        // After the two letters the position is 4. Moving to 5 is refused although six bytes
        // exist, because the limit is the current position. The bytes behind it are kept, so the
        // unit still ends in "ef".
        EXPECT_FALSE (fish.setPosition (5));
    }

    EXPECT_EQ (decipherAll (out.getMemoryBlock(), kKey, kKeyBytes), juce::MemoryBlock ("abXYef", 6));
}

TEST (BlowFishStreams, ReadBackWhatWasWrittenWithTheSameKeyOnly)
{
    const auto plain = patternBytes (1000);
    const auto cipherText = encipher (plain, kKey, kKeyBytes);

    juce::MemoryInputStream source (cipherText, false);
    BlowFishInputStream fish (source, kKey, kKeyBytes);
    // The cipher text is 1008 bytes long, but the stream reports the length without padding.
    EXPECT_EQ (fish.getTotalLength(), 1000);
    EXPECT_FALSE (fish.isExhausted());

    char first[10] = {};
    EXPECT_EQ (fish.read (first, 10), 10);
    EXPECT_EQ (std::memcmp (first, plain.getData(), 10), 0);
    EXPECT_EQ (fish.getPosition(), 10);
    // Moving forward is allowed here, unlike in the output stream, and reading the last 10 bytes
    // exhausts the stream.
    EXPECT_TRUE (fish.setPosition (990));
    EXPECT_EQ (fish.read (first, 10), 10);
    EXPECT_EQ (std::memcmp (first, plain.begin() + 990, 10), 0);
    EXPECT_TRUE (fish.isExhausted());

    // Differs from kKey in its last letter only and has the same length, so kKeyBytes fits both.
    const char otherKey[] = "an ordinary kex";
    EXPECT_NE (decipherAll (cipherText, otherKey, kKeyBytes), plain);
}

// In each case the stream must look empty instead of handing out partial data, and even a move to
// position 0 is refused.
TEST (BlowFishInputStream, DamagedOrOversizedCipherTextGivesAnEmptyStream)
{
    const auto cipherText = encipher (patternBytes (20), kKey, kKeyBytes);

    // A block whose deciphered last byte is no valid padding count.
    juce::HeapBlock<juce::uint8> prepared;
    BlowFishHelper::crashKey (prepared, kKey, kKeyBytes);
    const juce::BlowFish cipher (prepared.get(), kKeyBytes);
    // Enciphers with the same prepared key, so the block deciphers correctly and nothing but its
    // last byte is at fault.
    auto badPadding = [&] (juce::uint8 last)
    {
        juce::uint8 block[8] = {1, 2, 3, 4, 5, 6, 7, last};
        juce::uint32 words[2];
        std::memcpy (words, block, 8);
        cipher.encrypt (words[0], words[1]);
        return juce::MemoryBlock (words, 8);
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock source;
        juce::int64 limit;
    };

    // The 20 bytes become 24 when enciphered. Cutting 3 leaves 21, no multiple of 8, and a limit
    // of 16 is too small for all 24. The counts 0 and 9 lie just outside the valid range of 1 to
    // 8.
    const Case cases[] = {
        {"length not a multiple of 8", juce::MemoryBlock (cipherText.getData(), cipherText.getSize() - 3),
         BlowFishInputStream::kMaxSourceBytes},
        {"padding count 0", badPadding (0), BlowFishInputStream::kMaxSourceBytes},
        {"padding count 9", badPadding (9), BlowFishInputStream::kMaxSourceBytes},
        {"source above the limit", cipherText, 16},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryInputStream source (c.source, false);
        BlowFishInputStream fish (source, kKey, kKeyBytes, c.limit);
        char byte = 0;
        EXPECT_EQ (fish.getTotalLength(), 0);
        EXPECT_TRUE (fish.isExhausted());
        EXPECT_EQ (fish.read (&byte, 1), 0);
        EXPECT_EQ (fish.getPosition(), 0);
        EXPECT_FALSE (fish.setPosition (0));
    }

    // The limit is inclusive: a source of exactly 24 bytes is still read.
    juce::MemoryInputStream exactlyAtLimit (cipherText, false);
    BlowFishInputStream fits (exactlyAtLimit, kKey, kKeyBytes, (juce::int64) cipherText.getSize());
    EXPECT_EQ (fits.getTotalLength(), 20);
}

// A key pointer with a length of 0 or less is an error and does not fall back to the built-in
// material; that takes a null key. Without a cipher, write and flush leave the target untouched.
TEST (BlowFishStreams, KeyOfNoBytesMakesNoCipherLogsAndWritesNothing)
{
    velio_test::LogCapture log;

    juce::MemoryOutputStream out;
    {
        BlowFishOutputStream fish (out, kKey, 0);
        EXPECT_FALSE (fish.hasCipher());
        fish.write ("abc", 3);
        fish.flush();
    }
    EXPECT_EQ (out.getDataSize(), 0u);

    const auto cipherText = encipher (patternBytes (8), kKey, kKeyBytes);
    juce::MemoryInputStream source (cipherText, false);
    BlowFishInputStream fish (source, kKey, -1);
    EXPECT_EQ (fish.getTotalLength(), 0);
    EXPECT_TRUE (fish.isExhausted());

    // One entry for each failed constructor; the valid encipher call in between adds none.
    EXPECT_EQ (log.logFileFailures ("infra::BlowFishOutputStream::BlowFishOutputStream", "key && 0<key_bytes"), 1);
    EXPECT_EQ (log.logFileFailures ("infra::BlowFishInputStream::BlowFishInputStream", "key && 0<key_bytes"), 1);
}

TEST (BlowFishHelper, BuiltInKeyMaterialIsAReplaceableSettingThatIsNeverLogged)
{
    // The default: 74 lower-case letters, of which the streams use 72.
    const juce::String spell (BlowFishHelper::spellForResurrection);
    EXPECT_EQ (spell.length(), 74);
    EXPECT_TRUE (spell.containsOnly ("abcdefghijklmnopqrstuvwxyz"));
    EXPECT_EQ (BlowFishHelper::getBuiltInKeyMaterial(), juce::MemoryBlock (BlowFishHelper::spellForResurrection, 72));

    velio_test::LogCapture log;
    const auto plain = patternBytes (33);
    // A null key of length 0 selects the built-in material, which gives the same result as passing
    // its 72 bytes explicitly.
    const auto withDefault = encipher (plain, nullptr, 0);
    EXPECT_EQ (withDefault, encipher (plain, BlowFishHelper::spellForResurrection, 72));
    EXPECT_EQ (decipherAll (withDefault, nullptr, 0), plain);

    const char replacement[] = "a key the program installs";
    ASSERT_TRUE (BlowFishHelper::setBuiltInKeyMaterial (replacement, (int) sizeof (replacement) - 1));
    // An empty or null replacement is refused and leaves the installed one in force, as the
    // comparison further down confirms.
    EXPECT_FALSE (BlowFishHelper::setBuiltInKeyMaterial (replacement, 0));
    EXPECT_FALSE (BlowFishHelper::setBuiltInKeyMaterial (nullptr, 5));

    const auto withReplacement = encipher (plain, nullptr, 0);
    EXPECT_EQ (withReplacement, encipher (plain, replacement, (int) sizeof (replacement) - 1));
    EXPECT_NE (withReplacement, withDefault);
    // Streams pick up the material in force when they are made, so text enciphered under the
    // default no longer reads back after the replacement.
    EXPECT_NE (decipherAll (withDefault, nullptr, 0), plain);

    // The setting outlives this test, so it has to be restored for whatever runs afterwards.
    BlowFishHelper::restoreDefaultKeyMaterial();
    EXPECT_EQ (encipher (plain, nullptr, 0), withDefault);

    // Failures on the way log conditions, never key bytes.
    juce::MemoryInputStream damaged (juce::MemoryBlock (withDefault.getData(), 5), true);
    // Five bytes are no whole block, so this stream fails, and the output stream below fails for
    // its key length. Both are needed so that the log has content before it is searched for key
    // text.
    BlowFishInputStream fish (damaged, nullptr, 0);
    juce::MemoryOutputStream sink;
    BlowFishOutputStream noKey (sink, replacement, 0);
    EXPECT_GT (log.logFileLines(), 0);
    // Looks for the first 12 letters and not the whole material, so that a partly logged key is
    // found too.
    EXPECT_FALSE (log.logFileText().contains (spell.substring (0, 12)));
    EXPECT_FALSE (log.logFileText().contains ("a key the program"));
}
