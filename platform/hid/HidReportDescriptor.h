#pragma once

#include <cstddef>
#include <cstdint>

namespace platform
{

// Sizes taken from a HID report descriptor: the longest input and output
// report in bytes, counting the report-id byte when the device numbers its
// reports (as the device's reports are read and written).
struct HidReportSizes
{
    long maxInputReportSize = 0;
    long maxOutputReportSize = 0;
    bool valid = false; // false for a truncated or malformed descriptor
};

HidReportSizes parseHidReportDescriptor(const uint8_t* descriptor, size_t length);

} // namespace platform
