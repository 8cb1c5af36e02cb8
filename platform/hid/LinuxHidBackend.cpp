// The Linux HID back end: hidraw nodes found and watched with libudev, read
// and written through their device nodes, all on the thread of one run loop.
#include "platform/hid/LinuxHidBackend.h"

#include "platform/hid/HidBackend.h"
#include "platform/hid/HidReportDescriptor.h"

#include <libudev.h>
#include <linux/hidraw.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform
{

//==============================================================================
namespace LinuxHid
{

// Trims white space and drops an optional 0x prefix before reading the digits, so "0x25" and "25"
// both give 2 * 16 + 5 = 37. One bad character rejects the whole text; there is no partial result.
std::optional<long> parseHex(const std::string& text)
{
    std::string t = juce::String(text).trim().toStdString();
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    // Eight digits at most keep the value within 32 bits. A bare "0x" keeps its prefix above and
    // then fails on the x.
    if (t.empty() || t.size() > 8)
        return std::nullopt;
    long value = 0;
    for (char c : t)
    {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

std::optional<long> parseDecimal(const std::string& text)
{
    const std::string t = juce::String(text).trim().toStdString();
    // Nine digits at most, so the largest value, 999999999, fits even a 32-bit long. A sign is not
    // accepted, so results are never negative.
    if (t.empty() || t.size() > 9)
        return std::nullopt;
    long value = 0;
    for (char c : t)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Bus 1 with port path "1.4.2" gives 0x01000000, then 1 << 20, 4 << 16 and 2 << 12, together
// 0x01142000. Any part that cannot be parsed or does not fit its field makes the whole location 0
// rather than a partly filled one.
long makeLocationId(const std::string& busnum, const std::string& devpath)
{
    const auto bus = parseDecimal(busnum);
    if (!bus || *bus > 255)
        return 0;
    long location = *bus << 24;
    const auto ports = juce::StringArray::fromTokens(juce::String(devpath).trim(), ".", "");
    // Six nibbles fill the 24 bits below the bus number; a seventh would need a negative shift.
    if (ports.size() > 6)
        return 0;
    int shift = 20;
    for (const auto& p : ports)
    {
        const auto port = parseDecimal(p.toStdString());
        if (!port || *port > 15)
            return 0;
        location |= *port << shift;
        shift -= 4;
    }
    return location;
}

// The unit is required: "1ms" gives 1000 and "125us" gives 125, while a plain "1" gives 0. So does
// a fraction, since only whole numbers are parsed.
long parseIntervalMicroseconds(const std::string& text)
{
    const juce::String t = juce::String(text).trim();
    const bool micro = t.endsWithIgnoreCase("us");
    const bool milli = t.endsWithIgnoreCase("ms");
    if (!micro && !milli)
        return 0;
    const auto number = parseDecimal(t.dropLastCharacters(2).trim().toStdString());
    if (!number)
        return 0;
    return milli ? *number * 1000 : *number;
}

// Takes the error number as an argument instead of reading errno, which the string building before
// strerror could change.
juce::String openFailureText(const std::string& devnode, const std::string& product, int err)
{
    juce::String text = "Cannot open the USB device " + juce::String(devnode);
    if (!product.empty())
        text << " (" << juce::String::fromUTF8(product.c_str()) << ")";
    text << ": " << std::strerror(err);
    if (err == EACCES || err == EPERM)
        text << ". This user may not open it: install the udev rule 70-velio.rules (see README), "
                "then unplug and plug in the device.";
    return text;
}

// Compares parsed numbers, not text, so letter case and a 0x prefix make no difference. An id that
// is missing or unreadable never matches, not even a wanted id of 0.
bool matches(const LinuxHidAttributes& a, long vendorId, long productId)
{
    const auto vid = parseHex(a.idVendor);
    const auto pid = parseHex(a.idProduct);
    return vid && pid && *vid == vendorId && *pid == productId;
}

// Has to run before the device is reported, since properties are read without a lock and must not
// change afterwards.
void fillProperties(HidDevice& device, const LinuxHidAttributes& a)
{
    using Log = HidBackend;
    auto log = [](const juce::String& text) { Log::log(text); };
    auto setNumber = [&device](const char* key, std::optional<long> v)
    {
        if (v)
            device.setProperty(key, juce::var(static_cast<juce::int64>(*v)));
    };
    setNumber(HidPropertyKey::kVendorID, parseHex(a.idVendor));
    setNumber(HidPropertyKey::kProductID, parseHex(a.idProduct));
    setNumber(HidPropertyKey::kVersionNumber, parseHex(a.bcdDevice));
    // Tests the bus number first, so a device without one has no location property at all instead
    // of a location of 0.
    if (parseDecimal(a.busnum))
        setNumber(HidPropertyKey::kLocationID, makeLocationId(a.busnum, a.devpath));
    HidReportSizes sizes;
    // An empty descriptor is not parsed, because the parser would call it valid with sizes of
    // zero; the result stays invalid here.
    if (!a.reportDescriptor.empty())
        sizes = parseHidReportDescriptor(a.reportDescriptor.data(), a.reportDescriptor.size());
    if (!sizes.valid || sizes.maxInputReportSize <= 0 || sizes.maxOutputReportSize <= 0)
    {
        // Sizes of 0 would leave the device connected but deaf (every report
        // dropped); the device speaks 64-byte reports whatever its descriptor says.
        log("The report descriptor of " + juce::String(a.devnode) +
            (a.product.empty() ? juce::String() : " (" + juce::String::fromUTF8(a.product.c_str()) + ")") +
            " cannot be read; using 64-byte reports");
        // Each direction falls back on its own: a valid descriptor with 8-byte input reports and
        // no output report keeps 8 and takes 64 for output only.
        if (!sizes.valid || sizes.maxInputReportSize <= 0)
            sizes.maxInputReportSize = kFallbackReportBytes;
        if (!sizes.valid || sizes.maxOutputReportSize <= 0)
            sizes.maxOutputReportSize = kFallbackReportBytes;
    }
    setNumber(HidPropertyKey::kMaxInputReportSize, sizes.maxInputReportSize);
    setNumber(HidPropertyKey::kMaxOutputReportSize, sizes.maxOutputReportSize);
    // An interval of 0 means unreadable, so the property is left out and a reader can tell it from
    // a real interval.
    if (const long us = parseIntervalMicroseconds(a.endpointInterval); us > 0)
        setNumber(HidPropertyKey::kReportInterval, us);
    auto setString = [&device](const char* key, const std::string& s)
    {
        if (!s.empty())
            device.setProperty(key, juce::var(juce::String::fromUTF8(s.c_str())));
    };
    setString(HidPropertyKey::kManufacturer, a.manufacturer);
    setString(HidPropertyKey::kProduct, a.product);
    setString(HidPropertyKey::kSerialNumber, a.serial);
}

} // namespace LinuxHid

//==============================================================================
namespace
{

// Turns both a missing parent device and a missing attribute into an empty string, so callers need
// no null checks.
std::string attr(udev_device* dev, const char* name)
{
    const char* v = dev != nullptr ? udev_device_get_sysattr_value(dev, name) : nullptr;
    return v != nullptr ? std::string(v) : std::string();
}

// Reads the first line without its newline, which lets the caller compare it directly with "in". A
// file that cannot be opened gives an empty string.
std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// The interval of the interface's interrupt IN endpoint, from sysfs.
std::string interruptInInterval(udev_device* usbInterface)
{
    if (usbInterface == nullptr)
        return {};
    const std::string base = udev_device_get_syspath(usbInterface);
    DIR* dir = ::opendir(base.c_str());
    if (dir == nullptr)
        return {};
    std::string result;
    while (dirent* e = ::readdir(dir))
    {
        if (std::strncmp(e->d_name, "ep_", 3) != 0)
            continue;
        const std::string ep = base + "/" + e->d_name;
        // Both checks are needed, since an interface can also have an interrupt OUT endpoint. The
        // search ends at the first match; without one the empty result leads to no report-interval
        // property.
        if (readSmallFile(ep + "/direction") == "in" && readSmallFile(ep + "/type") == "Interrupt")
        {
            result = readSmallFile(ep + "/interval");
            break;
        }
    }
    ::closedir(dir);
    return result;
}

// Copies everything into strings, so the attributes outlive the udev device they came from. The
// report descriptor is not filled here; it needs the open node.
void readUdevAttributes(udev_device* hidraw, LinuxHidAttributes& a)
{
    const char* node = udev_device_get_devnode(hidraw);
    a.devnode = node != nullptr ? node : "";
    // The parents belong to the hidraw device and are released with it, so they are not
    // unreferenced here. The ids and strings sit on the USB device, the endpoints below its
    // interface.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    udev_device* intf = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_interface");
    a.idVendor = attr(usb, "idVendor");
    a.idProduct = attr(usb, "idProduct");
    a.bcdDevice = attr(usb, "bcdDevice");
    a.manufacturer = attr(usb, "manufacturer");
    a.product = attr(usb, "product");
    a.serial = attr(usb, "serial");
    a.busnum = attr(usb, "busnum");
    a.devpath = attr(usb, "devpath");
    a.endpointInterval = interruptInInterval(intf);
}

// An empty result stands for any failure, which makes fillProperties() fall back to its default
// report sizes.
std::vector<uint8_t> readReportDescriptor(int fd)
{
    int size = 0;
    // The upper limit is the size of the fixed array in hidraw_report_descriptor, so the copy
    // below stays inside it.
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return {};
    hidraw_report_descriptor desc{};
    // The kernel takes the number of bytes to return from this field, so it must be set before the
    // second ioctl.
    desc.size = static_cast<__u32>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &desc) < 0)
        return {};
    return std::vector<uint8_t>(desc.value, desc.value + size);
}

} // namespace

//==============================================================================
LinuxHidDevice::LinuxHidDevice(int fd, std::string syspath, std::string devnode)
    : m_fd(fd), m_syspath(std::move(syspath)), m_devnode(std::move(devnode))
{
}

// The descriptor goes with the last reference, so a writer that still holds
// the device never writes to a number reused by another file.
LinuxHidDevice::~LinuxHidDevice()
{
    ::close(m_fd);
}

// Works without a lock, from any thread: the descriptor stays open as long as the caller holds a
// reference, and a removal is seen through an atomic flag. If the device goes after that check,
// write() itself reports the error.
int LinuxHidDevice::setReport(HidReportType type, uint32_t reportId, const uint8_t* report, long length)
{
    // The id has to fit the single byte in front of the report, hence the limit of 255.
    if (type != HidReportType::kOutput || reportId > 255 || length < 0 || (length > 0 && report == nullptr))
        return EINVAL;
    if (m_removed.load())
        return ENODEV;
    // hidraw takes the report id as the first byte; for a device without
    // numbered reports it is 0 and not sent on the wire.
    std::vector<uint8_t> buffer(static_cast<size_t>(length) + 1);
    // A 64-byte report makes a 65-byte write, and only a result of 65 counts as success below.
    buffer[0] = static_cast<uint8_t>(reportId);
    if (length > 0)
        std::memcpy(buffer.data() + 1, report, static_cast<size_t>(length));
    for (;;)
    {
        const ssize_t n = ::write(m_fd, buffer.data(), buffer.size());
        if (n == static_cast<ssize_t>(buffer.size()))
            return 0;
        // A short write is an error and is not continued, because a second write() would start a
        // new report with the wrong first byte.
        if (n >= 0)
            return EIO;
        // A signal that interrupts the write before anything is sent only causes another try;
        // other errors go to the caller.
        if (errno != EINTR)
            return errno;
    }
}

// The return value tells whether to keep watching the node, not whether a report arrived: an
// interrupted read also gives true, and the next poll tries again.
bool LinuxHidDevice::readReport()
{
    uint8_t buffer[4096];
    // The descriptor is opened in blocking mode, so this is called only after poll reported input;
    // otherwise it could stall the run loop.
    const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
    if (n > 0)
    {
        deliverInputReport(buffer, static_cast<long>(n));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    // ENODEV and EIO when the device went; an end of file or any other error
    // would keep the node readable for ever, so it counts as gone as well.
    return false;
}

namespace
{

//==============================================================================
class LinuxHidBackend final : public HidBackend
{
  public:
    LinuxHidBackend() : m_alive(std::make_shared<int>(0)) {}
    ~LinuxHidBackend() override { close(); }

    void scheduleWithRunLoop(RunLoop& runLoop) override { m_runLoop = &runLoop; }
    // Ignores a loop other than the one in use. The devices stay in the list and open until
    // close(); only their events stop.
    void unscheduleFromRunLoop(RunLoop& runLoop) override
    {
        if (m_runLoop != &runLoop)
            return;
        for (auto& d : m_devices)
            runLoop.removeFd(d->fd());
        if (m_monitor != nullptr)
            runLoop.removeFd(udev_monitor_get_fd(m_monitor));
        m_runLoop = nullptr;
    }

    int open() override
    {
        // A non-null udev context marks the back end as open, so a second call changes nothing and
        // reports nothing twice.
        if (m_udev != nullptr)
            return 0;
        m_udev = udev_new();
        if (m_udev == nullptr)
            return ENOMEM;

        // The monitor listens before the enumeration, so a device plugged in
        // meanwhile is seen by one or the other (or both: known nodes are skipped).
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor != nullptr)
        {
            // The filter is set before receiving is enabled, so events of other subsystems do not
            // reach the socket.
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr);
            if (udev_monitor_enable_receiving(m_monitor) < 0)
            {
                log("udev monitor: cannot receive hot-plug events");
                // A missing monitor is not fatal: open() goes on, and devices already present are
                // still found by the enumeration.
                udev_monitor_unref(m_monitor);
                m_monitor = nullptr;
            }
        }
        else
        {
            log("udev monitor: not available; devices plugged in later are not seen");
        }
        // Scheduling has to come before open(). Without a run loop the monitor is not watched and
        // the present devices are not reported, and scheduleWithRunLoop() only stores the loop.
        if (m_monitor != nullptr && m_runLoop != nullptr)
            m_runLoop->addFd(udev_monitor_get_fd(m_monitor), POLLIN, [this](short) { handleMonitor(); });

        std::vector<std::string> present;
        if (udev_enumerate* e = udev_enumerate_new(m_udev))
        {
            udev_enumerate_add_match_subsystem(e, "hidraw");
            udev_enumerate_scan_devices(e);
            udev_list_entry* entry;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e))
            {
                // The names are sysfs paths owned by the enumeration, so they are copied before it
                // is released.
                present.emplace_back(udev_list_entry_get_name(entry));
            }
            udev_enumerate_unref(e);
        }

        // Present devices are reported once the loop runs, like those plugged in later.
        if (m_runLoop != nullptr)
        {
            // The queued call holds only a weak reference, so it can tell that close() or the
            // destructor ran in the meantime and must not touch this object then.
            std::weak_ptr<int> alive = m_alive;
            m_runLoop->performOnLoop(
                [this, alive, present]
                {
                    if (alive.expired())
                        return;
                    for (const auto& syspath : present)
                        addDevice(syspath);
                });
        }
        return 0;
    }

    // Can be called repeatedly and also serves the destructor. Devices go first, then the monitor,
    // then the udev context, and each pointer is cleared so that open() can start afresh.
    int close() override
    {
        // Replacing the token expires the weak copies, which drops an enumeration still queued
        // from open(), even if open() is called again before the loop reaches it.
        m_alive = std::make_shared<int>(0);
        // Each call removes the front entry, so the loop ends. No removal callbacks are sent,
        // since the owner itself is closing.
        while (!m_devices.empty())
            removeDevice(m_devices.front().get(), false);
        if (m_monitor != nullptr)
        {
            // The descriptor is taken off the loop before the monitor is released, because
            // releasing it closes the socket and its number could be reused.
            if (m_runLoop != nullptr)
                m_runLoop->removeFd(udev_monitor_get_fd(m_monitor));
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
        if (m_udev != nullptr)
        {
            udev_unref(m_udev);
            m_udev = nullptr;
        }
        return 0;
    }

  private:
    // Takes one event per call; if more are waiting, the socket stays readable. A "change" event
    // for a device already open does nothing, since addDevice() skips known paths.
    void handleMonitor()
    {
        udev_device* dev = udev_monitor_receive_device(m_monitor);
        if (dev == nullptr)
            return;
        const char* action = udev_device_get_action(dev);
        const std::string syspath = udev_device_get_syspath(dev);
        // A node that could not be opened is tried again when its permissions
        // change (the udev rule installed and triggered while the program runs).
        if (action != nullptr && (std::strcmp(action, "add") == 0 || std::strcmp(action, "change") == 0))
            addDevice(syspath);
        else if (action != nullptr && std::strcmp(action, "remove") == 0)
            if (auto* d = find(syspath))
                removeDevice(d, true);
        udev_device_unref(dev);
    }

    // The returned pointer is borrowed from the list and is valid only while the device stays in
    // it.
    LinuxHidDevice* find(const std::string& syspath)
    {
        for (auto& d : m_devices)
            if (d->syspath() == syspath)
                return d.get();
        return nullptr;
    }

    // Shared by the first enumeration and the hot-plug events. The path is checked against the
    // list first, then the ids, and only a matching node is opened, so other HID devices are left
    // untouched and cause no log lines.
    void addDevice(const std::string& syspath)
    {
        if (!isMatchingSet() || find(syspath) != nullptr || m_udev == nullptr)
            return;
        // This fails when the device went between being listed and being handled; there is then
        // nothing to report.
        udev_device* dev = udev_device_new_from_syspath(m_udev, syspath.c_str());
        if (dev == nullptr)
            return;
        LinuxHidAttributes a;
        readUdevAttributes(dev, a);
        udev_device_unref(dev);
        if (a.devnode.empty() || !LinuxHid::matches(a, matchVendorId(), matchProductId()))
            return;

        const int fd = ::open(a.devnode.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
        {
            // Saved at once, since building the log text could overwrite errno.
            const int err = errno;
            log(LinuxHid::openFailureText(a.devnode, a.product, err));
            return;
        }
        a.reportDescriptor = readReportDescriptor(fd);

        // From here the device owns the descriptor and closes it with its last reference.
        juce::ReferenceCountedObjectPtr<LinuxHidDevice> device = new LinuxHidDevice(fd, syspath, a.devnode);
        LinuxHid::fillProperties(*device, a);
        m_devices.push_back(device);
        if (m_runLoop != nullptr)
        {
            // A plain pointer is enough: the list holds a reference, and removeDevice() takes the
            // descriptor off the loop before that reference goes.
            LinuxHidDevice* raw = device.get();
            m_runLoop->addFd(fd, POLLIN, [this, raw](short revents) { handleDeviceEvents(raw, revents); });
        }
        // Comes last, so the callback sees a device with all its properties, already in the list
        // and watched by the loop.
        notifyMatched(device.get());
    }

    void handleDeviceEvents(LinuxHidDevice* device, short revents)
    {
        // A hang-up or error wins over readable data: reports still waiting at that moment are not
        // read.
        bool gone = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (!gone && (revents & POLLIN) != 0)
            gone = !device->readReport();
        if (gone)
            removeDevice(device, true);
    }

    // Both a failed node and a udev "remove" event lead here. Whichever comes first takes the
    // device out of the list, so the other finds nothing and the removal is reported once.
    void removeDevice(LinuxHidDevice* device, bool report)
    {
        for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
        {
            if (it->get() != device)
                continue;
            auto keep = *it; // alive through the callback
            m_devices.erase(it);
            // Set before the callback, so writers on other threads get ENODEV from their next
            // setReport().
            keep->markRemoved();
            // Must happen while the descriptor is still open; after the last reference goes, its
            // number could belong to another file.
            if (m_runLoop != nullptr)
                m_runLoop->removeFd(keep->fd());
            // Once this returns, no input report can reach the old buffer or context, so the owner
            // may free them in the removal callback.
            keep->registerInputReportCallback(nullptr, 0, nullptr, nullptr);
            if (report)
                notifyRemoved(keep.get());
            return;
        }
    }

    // Carries no data; only its lifetime counts. Queued calls keep weak references to it and do
    // nothing once it is replaced.
    std::shared_ptr<int> m_alive;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    RunLoop* m_runLoop = nullptr;
    // Used on the run-loop thread only, so it has no lock.
    std::vector<juce::ReferenceCountedObjectPtr<LinuxHidDevice>> m_devices;
};

} // namespace

std::unique_ptr<HidBackend> createLinuxHidBackend()
{
    return std::make_unique<LinuxHidBackend>();
}

} // namespace platform
