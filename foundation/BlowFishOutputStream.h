#pragma once

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <memory>

namespace infra
{

/** Collects everything written to it and, when flushed, enciphers it as one
    unit (juce::BlowFish on a memory block: padded to the next multiple of 8)
    and writes that unit to the destination. A reader deciphers its whole
    source as one unit, so a stream is meant to be flushed once, at its end;
    the destructor does that unless the stream was flushed and nothing was
    written since.

    Not thread-safe; use it from one thread. */
class BlowFishOutputStream : public juce::OutputStream
{
public:
    /** A null key selects the built-in key material (BlowFishHelper). Without a
        usable key no cipher is made and nothing ever reaches the destination. */
    BlowFishOutputStream (juce::OutputStream& destination, const void* key, int key_bytes);
    ~BlowFishOutputStream() override;

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* dataToWrite, size_t numberOfBytes) override;

    /** False when no cipher could be made from the key. */
    bool hasCipher() const noexcept { return cipher != nullptr; }

    /** True once a flush could not hand its unit to the destination. */
    bool hasFailed() const noexcept { return failed; }

private:
    juce::OutputStream& destination;
    juce::MemoryBlock buffer;
    juce::MemoryOutputStream bufferStream{buffer, false};
    std::unique_ptr<juce::BlowFish> cipher;
    bool failed = false;
    bool flushedOnce = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlowFishOutputStream)
};

} // namespace infra
