/*
 * Turns key material into ready Blowfish ciphers. makeCipher takes the caller's key, or a copy of
 * the process-wide setting when the key is null, mixes it with crashKey and builds the cipher from
 * the result. The setting sits behind one lock, held just long enough to copy, replace or test it.
 */
#include "foundation/BlowFishHelper.h"

namespace infra
{

const char BlowFishHelper::spellForResurrection[75] =
    "quietlanternsdriftoverthewinterharbourwhilesevenoldferrymenhumtunelesssong";

static_assert (sizeof (BlowFishHelper::spellForResurrection) == 75, "74 letters and a terminating zero");
static_assert (BlowFishHelper::kMultiplier1 < 256 && BlowFishHelper::kMultiplier2 < 256, "multipliers below 256");
static_assert (BlowFishHelper::kOffset1 < 32 && BlowFishHelper::kOffset2 < 32, "offsets below 32");

namespace
{
struct KeySetting
{
    juce::CriticalSection lock;
    juce::MemoryBlock material{BlowFishHelper::spellForResurrection, (size_t) BlowFishHelper::kBuiltInKeyBytes};
};

KeySetting& keySetting()
{
    // Built on the first call, and the language makes that initialisation thread-safe.
    static KeySetting setting;
    return setting;
}
} // namespace

juce::MemoryBlock BlowFishHelper::getBuiltInKeyMaterial()
{
    auto& setting = keySetting();
    const juce::ScopedLock sl (setting.lock);
    // The returned copy is made before the lock is released, so a concurrent replacement cannot
    // tear it.
    return setting.material;
}

bool BlowFishHelper::setBuiltInKeyMaterial (const void* material, int numBytes)
{
    if (material == nullptr || numBytes < 1)
        return false;

    auto& setting = keySetting();
    const juce::ScopedLock sl (setting.lock);
    setting.material.replaceAll (material, (size_t) numBytes);
    return true;
}

bool BlowFishHelper::canMakeCipher (const void* key, int key_bytes)
{
    if (key != nullptr)
        return 0 < key_bytes;

    auto& setting = keySetting();
    const juce::ScopedLock sl (setting.lock);
    return ! setting.material.isEmpty();
}

void BlowFishHelper::restoreDefaultKeyMaterial()
{
    setBuiltInKeyMaterial (spellForResurrection, kBuiltInKeyBytes);
}

void BlowFishHelper::crashKey (juce::HeapBlock<juce::uint8>& out, const void* in, int n)
{
    // Freed before the input is read, so in must not point into the block out already holds.
    out.free();

    if (in == nullptr || n < 1)
        return;

    out.malloc ((size_t) n);
    const auto* src = static_cast<const juce::uint8*> (in);
    const auto count = (juce::uint32) n;

    for (juce::uint32 i = 0; i < count; ++i)
    {
        const juce::uint32 t = i % 256u;
        // Offsets wrap at the key's end: with 72 bytes and i = 60, a reads src[1] and b reads
        // src[60] and src[17].
        const juce::uint32 a = t * kMultiplier1 + src[(i + (juce::uint32) kOffset1) % count];
        const juce::uint32 b = t * kMultiplier2 + src[i] + src[(i + (juce::uint32) kOffset2) % count];
        // At most 42840 * 15555, which fits in 32 bits.
        auto byte = (juce::uint8) ((a * b) & 0xffu);

        // Unsigned wrap is intended: 0 becomes 255.
        if ((i % 2u) == 0)
            byte = (juce::uint8) (byte - 1u);

        out[i] = byte;
    }
}

std::unique_ptr<juce::BlowFish> BlowFishHelper::makeCipher (const void* key, int key_bytes)
{
    // Copied so that a replacement of the setting cannot pull the bytes away.
    juce::MemoryBlock builtIn;

    if (key == nullptr)
    {
        builtIn = getBuiltInKeyMaterial();
        key = builtIn.isEmpty() ? nullptr : builtIn.getData();
        key_bytes = (int) builtIn.getSize();
    }

    if (! (key && 0 < key_bytes))
        return nullptr;

    juce::HeapBlock<juce::uint8> prepared;
    crashKey (prepared, key, key_bytes);
    auto cipher = std::make_unique<juce::BlowFish> (prepared.get(), key_bytes);
    // The constructor has already expanded the key into the cipher's own tables, so the prepared
    // bytes are no longer needed.
    juce::zeromem (prepared.get(), (size_t) key_bytes);
    return cipher;
}

} // namespace infra
