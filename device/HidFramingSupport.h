#pragma once

#include <juce_core/juce_core.h>

// What the send and the receive thread share: the little-endian fields of the
// start, data and acknowledgement reports, and the way they are stopped.
namespace HidFraming
{
inline juce::uint16 getU16(const juce::uint8* p)
{
    return static_cast<juce::uint16>(p[0] | (p[1] << 8));
}

inline juce::uint32 getU32(const juce::uint8* p)
{
    return static_cast<juce::uint32>(p[0]) | (static_cast<juce::uint32>(p[1]) << 8) |
           (static_cast<juce::uint32>(p[2]) << 16) | (static_cast<juce::uint32>(p[3]) << 24);
}

inline void putU16(juce::uint8* p, juce::uint16 v)
{
    p[0] = static_cast<juce::uint8>(v & 0xFF);
    p[1] = static_cast<juce::uint8>(v >> 8);
}

inline void putU32(juce::uint8* p, juce::uint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<juce::uint8>((v >> (8 * i)) & 0xFF);
}

// Exit signal, the thread's event, then up to 3000 ms and a further 1000 ms.
// Only a report write can hold the thread this long, and the platform bounds
// it. Killing the thread would abort the process (its forced unwind ends in
// the framework's catch-all) before the settings are saved, and the thread
// still uses the manager: on an overrun (false) the manager keeps the thread
// and itself alive instead of waiting on.
bool stopFramingThread(juce::Thread& thread, juce::WaitableEvent& wakeUp);
} // namespace HidFraming
