#pragma once

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <memory>

namespace infra
{

/** Key preparation and the built-in key material of the Blowfish streams.

    The built-in material is what a stream uses when it is given no key; every
    enciphered value-tree stream is read with it. It is a replaceable setting:
    the program (or a test) may install other material, and the default below
    stays what files written so far were enciphered with. The material is
    never written to any log.

    Thread safety: the setting may be read and replaced from any thread. */
struct BlowFishHelper
{
    /** The default key material: 74 lower-case letters and a terminating zero,
        of which the first kBuiltInKeyBytes are used. */
    static const char spellForResurrection[75];
    static constexpr int kBuiltInKeyBytes = 72;

    /** Constants of the key preparation. Changing any of them makes every
        stream enciphered so far unreadable. */
    static constexpr juce::uint32 kMultiplier1 = 167;
    static constexpr juce::uint32 kMultiplier2 = 59;
    static constexpr int kOffset1 = 13;
    static constexpr int kOffset2 = 29;

    /** The key material in force for streams made without a key: the default
        unless replaced. This is the one place the setting is read. */
    static juce::MemoryBlock getBuiltInKeyMaterial();

    /** Replaces the built-in key material (copied). Material that is null or
        shorter than one byte is refused and the setting stays as it was. */
    static bool setBuiltInKeyMaterial (const void* material, int numBytes);

    /** Whether a cipher can be made from this key: a null key stands for the
        built-in material, any other needs at least one byte. */
    static bool canMakeCipher (const void* key, int key_bytes);

    /** The cipher both streams use: made from the prepared key, or from the
        built-in material when key is null; null when no cipher can be made
        (the caller logs that, under its own name). */
    static std::unique_ptr<juce::BlowFish> makeCipher (const void* key, int key_bytes);

    /** Puts the default material back in force. */
    static void restoreDefaultKeyMaterial();

    /** The key given to juce::BlowFish, prepared from the material: n bytes,
        out[i] = low 8 bits of (t*M1 + in[(i+K1) mod n]) * (t*M2 + in[i] + in[(i+K2) mod n]),
        t = i mod 256, minus 1 for even i. A null input or n < 1 leaves out empty. */
    static void crashKey (juce::HeapBlock<juce::uint8>& out, const void* in, int n);
};

} // namespace infra
