// libFuzzer entry for the receiver of the device's framed transfers: the
// input is cut into 64-byte reports; the first must be a start report the
// receiver takes, each following one a data report, until the announced
// payload is complete and its CRC is checked. Nothing may be read or written
// outside the report or the payload, and the payload is exactly the size the
// start report announced.

#include "device/HidCrc16.h"
#include "device/HidDeviceManager.h"
#include "device/HidFramingSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    constexpr size_t kReport = (size_t) HidDeviceManager::kReadLength;

    // Reports reach the receiver as 64-byte blocks; a short tail is padded.
    auto reportAt = [&] (size_t index, uint8_t (&out)[kReport])
    {
        std::memset (out, 0, sizeof (out));
        const size_t offset = index * kReport;
        if (offset < size)
            std::memcpy (out, data + offset, std::min (kReport, size - offset));
    };

    uint8_t report[kReport];
    reportAt (0, report);
    juce::uint8 dataType = 0;
    HidFraming::StartReport start;
    if (! HidFraming::readStartReport (report, size < kReport ? size : kReport, HidDeviceManager::kMaxAnnouncedPayload,
                                       start, dataType))
        return 0;
    if (start.size <= 0 || start.size > HidDeviceManager::kMaxAnnouncedPayload)
        __builtin_trap();

    juce::MemoryBlock payload ((size_t) start.size, true);
    juce::int32 remaining = start.size;
    const size_t reports = (size + kReport - 1) / kReport;
    for (size_t i = 1; i < reports && remaining > 0; ++i)
    {
        reportAt (i, report);
        if (! HidFraming::isDataReport (report, kReport))
            continue; // one of the five tries
        const auto taken = HidFraming::takeDataReport (report, payload, start.size, remaining);
        if (taken <= 0 || taken > HidDeviceManager::kPayloadBytesPerReport || taken > remaining)
            __builtin_trap();
        remaining -= taken;
    }

    if (payload.getSize() != (size_t) start.size)
        __builtin_trap();
    if (remaining == 0)
    {
        // The acknowledgement that ends the transfer depends on this alone.
        const bool crcMatches =
            calcCRC16 (static_cast<const uint8_t*> (payload.getData()), (long) payload.getSize()) == start.crc;
        (void) crcMatches;
    }
    return 0;
}
