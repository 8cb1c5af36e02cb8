/*
 * Checks and unpacks the reports that start and carry a transfer from the device, and stops the
 * threads that do the framing. A start report fixes size and CRC, then each data report fills the
 * next stretch of the payload.
 */
#include "device/HidFramingSupport.h"

#include "device/HidDeviceManager.h"

#include <algorithm>
#include <cstring>

namespace HidFraming
{
namespace
{
constexpr int kStopWaitMs = 3000;
constexpr int kForcedStopMs = 1000;
} // namespace

bool readStartReport(const juce::uint8* report, size_t length, juce::int32 maxSize, StartReport& start,
                     juce::uint8& dataType)
{
    using M = HidDeviceManager;
    if (report == nullptr || length < static_cast<size_t>(M::kReadLength) || report[0] != M::kCmdStart)
        return false;
    dataType = report[1];
    start.dataType = report[1];
    // An announced length of 0x80000000 or more turns negative here and fails the test for a size
    // above 0.
    start.size = static_cast<juce::int32>(getU32(report + 4));
    start.crc = getU16(report + 8);
    // The buffer is sized from the announced length: never beyond what the
    // protocol can carry.
    return getU16(report + 2) == 0 && start.size > 0 && start.size <= maxSize;
}

bool isDataReport(const juce::uint8* report, size_t length)
{
    using M = HidDeviceManager;
    return report != nullptr && length >= static_cast<size_t>(M::kReadLength) && report[0] == M::kCmdData &&
           getU16(report + 2) != 0;
}

juce::int32 takeDataReport(const juce::uint8* report, juce::MemoryBlock& payload, juce::int32 size,
                           juce::int32 remaining)
{
    const auto n = std::min<juce::int32>(remaining, HidDeviceManager::kPayloadBytesPerReport);
    // These tests keep the copy inside the block. For size 130, remaining runs 130, 70, 10, which
    // gives offsets 0, 60, 120 and lengths 60, 60, 10.
    if (n <= 0 || remaining > size || static_cast<size_t>(size) > payload.getSize())
        return 0;
    std::memcpy(static_cast<juce::uint8*>(payload.getData()) + (size - remaining), report + 4, static_cast<size_t>(n));
    return n;
}

bool stopFramingThread(juce::Thread& thread, juce::WaitableEvent& wakeUp)
{
    // Flag before signal: a thread woken first could find no exit request and go back to an
    // endless wait.
    thread.signalThreadShouldExit();
    wakeUp.signal();
    return thread.waitForThreadToExit(kStopWaitMs) || thread.waitForThreadToExit(kForcedStopMs);
}
} // namespace HidFraming
