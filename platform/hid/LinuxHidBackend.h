#pragma once

#include "platform/hid/HidDevice.h"

#include <atomic>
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
// The report size of the device's protocol, taken when the descriptor
// cannot be read or parsed.
constexpr long kFallbackReportBytes = 64;
// Fills the device's properties from the attributes (absent ones stay
// absent, but for the report sizes: those of a descriptor that cannot be
// read or parsed fall back to 64 bytes, with a log line naming the device).
void fillProperties(HidDevice& device, const LinuxHidAttributes& attributes);
} // namespace LinuxHid

// An open hidraw node. Input reports are read on the run-loop thread when the
// node is readable; output reports are written on the writers' threads.
class LinuxHidDevice final : public HidDevice
{
  public:
    // Takes over fd: it is closed with the last reference.
    LinuxHidDevice(int fd, std::string syspath, std::string devnode);
    ~LinuxHidDevice() override;

    // One write() of length + 1 bytes whose first byte is the report id.
    int setReport(HidReportType type, uint32_t reportId, const uint8_t* report, long length) override;

    int fd() const { return m_fd; }
    const std::string& syspath() const { return m_syspath; }
    void markRemoved() { m_removed.store(true); }

    // One read() per input report, delivered to the registered callback;
    // false when the node has gone.
    bool readReport();

  private:
    const int m_fd;
    const std::string m_syspath;
    const std::string m_devnode;
    std::atomic<bool> m_removed{false};
};

} // namespace platform
