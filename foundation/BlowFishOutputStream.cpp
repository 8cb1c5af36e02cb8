#include "foundation/BlowFishOutputStream.h"

#include "foundation/BlowFishHelper.h"
#include "foundation/KzxLog.h"

namespace infra
{

BlowFishOutputStream::BlowFishOutputStream (juce::OutputStream& dest, const void* key, int key_bytes)
    : destination (dest)
{
    cipher = BlowFishHelper::makeCipher (key, key_bytes);

    if (cipher == nullptr)
        KZX_LOG_FAILED_CONDITION ("key && 0<key_bytes");
}

BlowFishOutputStream::~BlowFishOutputStream()
{
    // A second unit after an explicit final flush would make the stream
    // unreadable, so only pending bytes (or a stream never flushed) get one.
    if (! flushedOnce || bufferStream.getDataSize() > 0)
        flush();
}

void BlowFishOutputStream::flush()
{
    bufferStream.flush(); // trims the buffer to what was written

    if (cipher != nullptr)
    {
        const auto plainBytes = buffer.getSize();
        juce::MemoryBlock unit (plainBytes + (8u - plainBytes % 8u), false);
        unit.copyFrom (buffer.getData(), 0, plainBytes);

        if (cipher->encrypt (unit.getData(), plainBytes, unit.getSize()) < 0 ||
            ! destination.write (unit.getData(), unit.getSize()))
            failed = true;

        destination.flush();
    }

    bufferStream.reset();
    buffer.setSize (0);
    flushedOnce = true;
}

bool BlowFishOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0 || newPosition > bufferStream.getPosition())
        return false;

    return bufferStream.setPosition (newPosition);
}

juce::int64 BlowFishOutputStream::getPosition()
{
    return bufferStream.getPosition();
}

bool BlowFishOutputStream::write (const void* dataToWrite, size_t numberOfBytes)
{
    return bufferStream.write (dataToWrite, numberOfBytes);
}

} // namespace infra
