#pragma once

#include "platform/hid/HidDevice.h"

#include <optional>
#include <string>
#include <vector>

namespace platform
{

// What the Linux back end reads about one hidraw node from udev and the
// node itself, kept apart from libudev so that it can be checked without a
// device.
struct LinuxHidAttributes
{
    std::string devnode;      // "/dev/hidraw0"
    std::string idVendor;     // hex, as sysfs writes it ("1209")
    std::string idProduct;    // hex
    std::string bcdDevice;    // hex
    std::string manufacturer; // UTF-8; empty when absent
    std::string product;
    std::string serial;
    std::string busnum;           // decimal
    std::string devpath;          // port path, "1.4.2"
    std::string endpointInterval; // of the interrupt IN endpoint, "1ms" or "125us"
    std::vector<uint8_t> reportDescriptor;
};

namespace LinuxHid
{
// A hexadecimal sysfs attribute ("04d8", "0x25"); nothing for text that is not one.
std::optional<long> parseHex(const std::string& text);
// A decimal sysfs attribute.
std::optional<long> parseDecimal(const std::string& text);
// Bus number in the top byte, then one nibble per port of the port path from
// the top down; ports above 15 or more than six levels give no location.
long makeLocationId(const std::string& busnum, const std::string& devpath);
// An endpoint interval as sysfs writes it, in microseconds (0 when unreadable).
long parseIntervalMicroseconds(const std::string& text);
// The line logged when a matching node cannot be opened; a permission error
// tells the user what to install.
juce::String openFailureText(const std::string& devnode, const std::string& product, int err);
// Only nodes whose parent USB device has both ids are matched.
bool matches(const LinuxHidAttributes& attributes, long vendorId, long productId);
// Fills the device's properties from the attributes (absent ones stay absent).
void fillProperties(HidDevice& device, const LinuxHidAttributes& attributes);
} // namespace LinuxHid

} // namespace platform
