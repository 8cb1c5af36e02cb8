/*
 * Deciphers a whole source in memory and serves the plain bytes through a memory reader. The
 * constructor does all the work, and the overrides forward to that reader. Where it was never
 * created, they answer as an exhausted stream of length 0.
 */
#include "foundation/BlowFishInputStream.h"

#include "foundation/BlowFishHelper.h"
#include "foundation/KzxLog.h"

namespace infra
{

BlowFishInputStream::BlowFishInputStream (juce::InputStream& source, const void* key, int key_bytes,
                                          juce::int64 maxSourceBytes)
{
    cipher = BlowFishHelper::makeCipher (key, key_bytes);

    if (cipher == nullptr)
    {
        KZX_LOG_FAILED_CONDITION ("key && 0<key_bytes");
        return;
    }

    // One byte more than allowed tells an oversized source from one that fits.
    const auto limit = juce::jmax ((juce::int64) 0, maxSourceBytes);
    const auto numRead = source.readIntoMemoryBlock (data, (ssize_t) (limit + 1));

    if (numRead > 0)
    {
        // An oversized source takes the same -1 path as a failed decrypt, without being
        // deciphered.
        const auto plainBytes = numRead > (size_t) limit ? -1 : cipher->decrypt (data.getData(), data.getSize());

        if (plainBytes < 0)
        {
            KzxLog::print (__PRETTY_FUNCTION__);
            data.reset();
            return;
        }

        // Cuts off the padding: 16 deciphered bytes with 5 of padding shrink to 11.
        data.setSize ((size_t) plainBytes);
    }

    // The reader refers to data without copying it, so data must not be resized from here on.
    reader = std::make_unique<juce::MemoryInputStream> (data, false);
}

BlowFishInputStream::~BlowFishInputStream() = default;

juce::int64 BlowFishInputStream::getTotalLength()
{
    return reader != nullptr ? reader->getTotalLength() : 0;
}

bool BlowFishInputStream::isExhausted()
{
    return reader != nullptr ? reader->isExhausted() : true;
}

int BlowFishInputStream::read (void* destBuffer, int maxBytesToRead)
{
    return reader != nullptr ? reader->read (destBuffer, maxBytesToRead) : 0;
}

juce::int64 BlowFishInputStream::getPosition()
{
    return reader != nullptr ? reader->getPosition() : 0;
}

bool BlowFishInputStream::setPosition (juce::int64 newPosition)
{
    return reader != nullptr && reader->setPosition (newPosition);
}

} // namespace infra
