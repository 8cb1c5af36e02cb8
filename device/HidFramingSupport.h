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

// What the receiver takes from the report that woke it.
struct StartReport
{
    juce::uint8 dataType = 0;
    juce::int32 size = 0; // 1 .. the largest payload announced
    juce::uint16 crc = 0;
};

// True for a start report the receiver accepts: 64 bytes or more, cmd 0xA0,
// seq 0 and a size from 1 to maxSize. The data type is taken from any report
// whose cmd is 0xA0 (else dataType keeps the last transfer's).
bool readStartReport(const juce::uint8* report, size_t length, juce::int32 maxSize, StartReport& start,
                     juce::uint8& dataType);

// True for a report the receiver takes as the next data report: 64 bytes or
// more, cmd 0xA1 and a seq other than 0. Order and gaps are not examined.
bool isDataReport(const juce::uint8* report, size_t length);

// Copies the data report's next min(remaining, 60) payload bytes to where they
// belong in a payload of size bytes, of which remaining are still missing, and
// returns how many it copied. The report must be one isDataReport accepts.
juce::int32 takeDataReport(const juce::uint8* report, juce::MemoryBlock& payload, juce::int32 size,
                           juce::int32 remaining);

// Exit signal, the thread's event, then up to 3000 ms and a further 1000 ms.
// Only a report write can hold the thread this long, and the platform bounds
// it. Killing the thread would abort the process (its forced unwind ends in
// the framework's catch-all) before the settings are saved, and the thread
// still uses the manager: on an overrun (false) the manager keeps the thread
// and itself alive instead of waiting on.
bool stopFramingThread(juce::Thread& thread, juce::WaitableEvent& wakeUp);
} // namespace HidFraming
