// libFuzzer entry for the HID report-descriptor parser: any bytes, as the
// Linux back end reads them from a hidraw node, turned into the report sizes
// the HID library uses. Sizes are never 0 or negative: an unreadable
// descriptor falls back to the protocol's 64-byte reports.

#include "platform/hid/HidBackend.h"
#include "platform/hid/HidReportDescriptor.h"
#include "platform/hid/LinuxHidBackend.h"

#include <cstddef>
#include <cstdint>

namespace
{
struct Node : platform::HidDevice
{
    int setReport (platform::HidReportType, uint32_t, const uint8_t*, long) override { return 0; }
};

void quiet (const juce::String&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto sizes = platform::parseHidReportDescriptor (data, size);
    if (sizes.valid && (sizes.maxInputReportSize < 0 || sizes.maxOutputReportSize < 0))
        __builtin_trap();

    platform::HidBackend::setLogSink (&quiet);
    platform::LinuxHidAttributes attributes;
    attributes.devnode = "/dev/hidraw0";
    attributes.idVendor = "2f7e";
    attributes.idProduct = "0025";
    attributes.reportDescriptor.assign (data, data + size);
    juce::ReferenceCountedObjectPtr<Node> node = new Node();
    platform::LinuxHid::fillProperties (*node, attributes);
    const auto input = (juce::int64) node->getProperty (platform::HidPropertyKey::kMaxInputReportSize);
    const auto output = (juce::int64) node->getProperty (platform::HidPropertyKey::kMaxOutputReportSize);
    if (input <= 0 || output <= 0)
        __builtin_trap();
    return 0;
}
