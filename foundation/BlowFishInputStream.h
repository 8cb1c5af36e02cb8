#pragma once

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <memory>

namespace infra
{

/** Reads its whole source at construction, deciphers it as one unit (the
    counterpart of BlowFishOutputStream) and then serves the plain bytes.
    A source that cannot be deciphered (wrong length, bad padding, more than
    maxSourceBytes) gives an empty stream.

    Not thread-safe; use it from one thread. */
class BlowFishInputStream : public juce::InputStream
{
public:
    /** Bytes read from a source at most; far above any settings file, and a
        bound on what an untrusted source can make us allocate. */
    static constexpr juce::int64 kMaxSourceBytes = 1 << 20;

    /** A null key selects the built-in key material (BlowFishHelper). */
    BlowFishInputStream (juce::InputStream& source, const void* key, int key_bytes,
                         juce::int64 maxSourceBytes = kMaxSourceBytes);
    ~BlowFishInputStream() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    juce::MemoryBlock data;
    std::unique_ptr<juce::MemoryInputStream> reader;
    std::unique_ptr<juce::BlowFish> cipher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlowFishInputStream)
};

} // namespace infra
