// The Linux back end's parsing and matching, and what can be run here without
// a device.
#include "platform/RunLoop.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/LinuxHidBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using namespace platform;

TEST(LinuxHidParsing, ReadsHexadecimalIdsAsSysfsWritesThem)
{
    EXPECT_EQ(LinuxHid::parseHex("2f7e\n"), 0x2F7E);
    EXPECT_EQ(LinuxHid::parseHex("0025"), 0x25);
    EXPECT_EQ(LinuxHid::parseHex("0x0100"), 0x100);
    EXPECT_EQ(LinuxHid::parseHex(""), std::nullopt);
    EXPECT_EQ(LinuxHid::parseHex("12g4"), std::nullopt);
    EXPECT_EQ(LinuxHid::parseHex("123456789"), std::nullopt);
}

TEST(LinuxHidParsing, MakesTheLocationFromBusAndPortPath)
{
    struct Case
    {
        const char* bus;
        const char* path;
        long expected;
    };
    const Case cases[] = {
        {"3", "1.4.2", 0x03142000},
        {"1", "2", 0x01200000},
        {"255", "15.15.15.15.15.15", static_cast<long>(0xFFFFFFFFu)},
        {"1", "16", 0},            // a port that does not fit a nibble
        {"1", "1.1.1.1.1.1.1", 0}, // deeper than six levels
        {"", "1", 0},
        {"256", "1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxHid::makeLocationId(c.bus, c.path), c.expected) << c.bus << " " << c.path;
}

TEST(LinuxHidParsing, ReadsEndpointIntervalsInMicroseconds)
{
    EXPECT_EQ(LinuxHid::parseIntervalMicroseconds("1ms\n"), 1000);
    EXPECT_EQ(LinuxHid::parseIntervalMicroseconds("125us"), 125);
    EXPECT_EQ(LinuxHid::parseIntervalMicroseconds("8ms"), 8000);
    EXPECT_EQ(LinuxHid::parseIntervalMicroseconds("ms"), 0);
    EXPECT_EQ(LinuxHid::parseIntervalMicroseconds("fast"), 0);
}

namespace
{
LinuxHidAttributes velioNode()
{
    LinuxHidAttributes a;
    a.devnode = "/dev/hidraw3";
    a.idVendor = "2f7e";
    a.idProduct = "0025";
    a.bcdDevice = "0102";
    a.manufacturer = "ORVELD";
    a.product = "VELIO";
    a.serial = "A1B2";
    a.busnum = "1";
    a.devpath = "3";
    a.endpointInterval = "1ms";
    // 64 bytes each way, no report ids.
    a.reportDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95,
                          0x40, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
    return a;
}

struct PlainDevice : HidDevice
{
    int setReport(HidReportType, uint32_t, const uint8_t*, long) override { return 0; }
};
} // namespace

TEST(LinuxHidParsing, MatchesOnlyNodesWithBothIds)
{
    auto a = velioNode();
    EXPECT_TRUE(LinuxHid::matches(a, 0x2F7E, 0x25));
    EXPECT_FALSE(LinuxHid::matches(a, 0x2F7E, 0x26));
    EXPECT_FALSE(LinuxHid::matches(a, 0x2F7F, 0x25));
    a.idProduct.clear(); // not a USB device (a Bluetooth or virtual node)
    EXPECT_FALSE(LinuxHid::matches(a, 0x2F7E, 0x25));
}

TEST(LinuxHidParsing, FillsTheDevicePropertiesTheLibraryReads)
{
    juce::ReferenceCountedObjectPtr<PlainDevice> d = new PlainDevice();
    LinuxHid::fillProperties(*d, velioNode());
    EXPECT_EQ(static_cast<juce::int64>(d->getProperty(HidPropertyKey::kVendorID)), 0x2F7E);
    EXPECT_EQ(static_cast<juce::int64>(d->getProperty(HidPropertyKey::kProductID)), 0x25);
    EXPECT_EQ(static_cast<juce::int64>(d->getProperty(HidPropertyKey::kVersionNumber)), 0x102);
    EXPECT_EQ(static_cast<juce::int64>(d->getProperty(HidPropertyKey::kLocationID)), 0x01300000);
    EXPECT_EQ(static_cast<juce::int64>(d->getProperty(HidPropertyKey::kMaxInputReportSize)), 64);
    EXPECT_EQ(static_cast<juce::int64>(d->getProperty(HidPropertyKey::kMaxOutputReportSize)), 64);
    EXPECT_EQ(static_cast<juce::int64>(d->getProperty(HidPropertyKey::kReportInterval)), 1000);
    EXPECT_EQ(d->getProperty(HidPropertyKey::kManufacturer).toString(), "ORVELD");
    EXPECT_EQ(d->getProperty(HidPropertyKey::kProduct).toString(), "VELIO");
    EXPECT_EQ(d->getProperty(HidPropertyKey::kSerialNumber).toString(), "A1B2");
}

TEST(LinuxHidParsing, LeavesAbsentPropertiesAbsent)
{
    LinuxHidAttributes a;
    a.idVendor = "2f7e";
    a.idProduct = "0025";
    a.product = "Gr\xc3\xbc\xc3\x9f"; // UTF-8 stays UTF-8
    juce::ReferenceCountedObjectPtr<PlainDevice> d = new PlainDevice();
    LinuxHid::fillProperties(*d, a);
    EXPECT_TRUE(d->getProperty(HidPropertyKey::kManufacturer).isVoid());
    EXPECT_TRUE(d->getProperty(HidPropertyKey::kSerialNumber).isVoid());
    EXPECT_TRUE(d->getProperty(HidPropertyKey::kLocationID).isVoid());
    EXPECT_TRUE(d->getProperty(HidPropertyKey::kMaxInputReportSize).isVoid());
    EXPECT_EQ(d->getProperty(HidPropertyKey::kProduct).toString(), juce::String::fromUTF8("Gr\xc3\xbc\xc3\x9f"));
}

TEST(LinuxHidParsing, APermissionErrorTellsTheUserToInstallTheUdevRule)
{
    const auto denied = LinuxHid::openFailureText("/dev/hidraw3", "VELIO", EACCES);
    EXPECT_TRUE(denied.startsWith("Cannot open the USB device /dev/hidraw3 (VELIO): ")) << denied;
    EXPECT_TRUE(denied.contains(std::strerror(EACCES))) << denied;
    EXPECT_TRUE(denied.contains("udev rule 70-velio.rules")) << denied;

    const auto gone = LinuxHid::openFailureText("/dev/hidraw3", "", ENOENT);
    EXPECT_EQ(gone, juce::String("Cannot open the USB device /dev/hidraw3: ") + juce::String(std::strerror(ENOENT)));
}

namespace
{
struct Matches
{
    std::atomic<int> arrived{0};
    static void onArrival(void* ctx, int, HidDevice*) { ++static_cast<Matches*>(ctx)->arrived; }
};
} // namespace

TEST(LinuxHidBackend, OpensWithUdevAndReportsNoDeviceWhereThereIsNone)
{
    auto backend = createLinuxHidBackend();
    ASSERT_NE(backend, nullptr);
    RunLoop loop;
    Matches matches;
    backend->setDeviceMatching(0x2F7E, 0x25);
    backend->registerDeviceMatchingCallback(&Matches::onArrival, &matches);
    backend->scheduleWithRunLoop(loop);
    const int opened = backend->open();
    if (opened != 0)
        GTEST_SKIP() << "udev is not available here (error " << opened << ")";
    std::thread t([&] { loop.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loop.performOnLoop(
        [&]
        {
            backend->unscheduleFromRunLoop(loop);
            backend->close();
            loop.stop();
        });
    t.join();
    if (matches.arrived.load() > 0)
        GTEST_SKIP() << "a VELIO is plugged in; this test expects none";
    EXPECT_EQ(matches.arrived.load(), 0);
}

TEST(LinuxHidBackend, ExchangesReportsWithAPluggedInDevice)
{
    GTEST_SKIP() << "needs a VELIO on a USB port (hidraw node with vendor 2f7e, product 0025); "
                    "this machine has hidraw but no USB, so only parsing and matching are tested";
}
