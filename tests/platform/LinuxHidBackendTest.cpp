// The Linux back end's parsing and matching, and what can be run here without
// a device.
#include "platform/RunLoop.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/LinuxHidBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace platform;

// The trailing newline of a sysfs file and a 0x prefix are accepted. Text that is no number gives
// nullopt instead of 0, so a failed read cannot be taken for an id of 0.
TEST(LinuxHidParsing, ReadsHexadecimalIdsAsSysfsWritesThem)
{
    EXPECT_EQ(LinuxHid::parseHex("2f7e\n"), 0x2F7E);
    EXPECT_EQ(LinuxHid::parseHex("0025"), 0x25);
    EXPECT_EQ(LinuxHid::parseHex("0x0100"), 0x100);
    EXPECT_EQ(LinuxHid::parseHex(""), std::nullopt);
    EXPECT_EQ(LinuxHid::parseHex("12g4"), std::nullopt);
    // Nine hexadecimal digits need more than 32 bits, so the text is refused instead of being cut
    // short.
    EXPECT_EQ(LinuxHid::parseHex("123456789"), std::nullopt);
}

// The bus number fills the top byte and each port of the path takes one nibble, from the left,
// with unused nibbles left at 0. Bus 3 with path 1.4.2 therefore gives 03, then 1, 4, 2, then 000.
// A result of 0 means that no location could be made.
TEST(LinuxHidParsing, MakesTheLocationFromBusAndPortPath)
{
    struct Case
    {
        const char* bus;
        const char* path;
        long expected;
    };
    // The third row is the upper limit: bus 255 and six ports of 15 fill all 32 bits. The rows
    // after it go one step past a limit or leave the bus out.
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

// The unit decides the factor: 8ms becomes 8000, while 125us stays 125. Text without a leading
// number gives 0.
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
// A complete set of attributes as strings, the way sysfs supplies them. It is returned by value,
// so a test can blank or replace one field without touching the others' copy.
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

// A device with no node behind it, enough for tests that only fill and read properties.
struct PlainDevice : HidDevice
{
    int setReport(HidReportType, uint32_t, const uint8_t*, long) override { return 0; }
};
} // namespace

// Each refusal differs from the accepted call in a single id, so a match on the vendor or the
// product alone would fail here.
TEST(LinuxHidParsing, MatchesOnlyNodesWithBothIds)
{
    auto a = velioNode();
    EXPECT_TRUE(LinuxHid::matches(a, 0x2F7E, 0x25));
    EXPECT_FALSE(LinuxHid::matches(a, 0x2F7E, 0x26));
    EXPECT_FALSE(LinuxHid::matches(a, 0x2F7F, 0x25));
    a.idProduct.clear(); // not a USB device (a Bluetooth or virtual node)
    EXPECT_FALSE(LinuxHid::matches(a, 0x2F7E, 0x25));
}

// The expected numbers come from the strings in velioNode: the version "0102" is read as
// hexadecimal 0x102, bus 1 with port 3 gives 0x01300000, and an interval of 1ms gives 1000
// microseconds. The report sizes are 0x40 fields of 8 bits, hence 64 bytes.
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

// A missing attribute must leave its property void, not an empty string or 0, so that a reader can
// tell unknown from known. This holds for the location too, although makeLocationId answers 0 for
// an empty bus.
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
    // The expected text goes through fromUTF8 because juce::String's plain char pointer
    // constructor is meant for ASCII.
    EXPECT_EQ(d->getProperty(HidPropertyKey::kProduct).toString(), juce::String::fromUTF8("Gr\xc3\xbc\xc3\x9f"));
}

namespace
{
// The sink is a free function without a context argument, so what it receives is collected in a
// global. The lock keeps appends from different threads apart.
std::mutex backendLogMutex;
std::string backendLog;
void recordBackendLog(const juce::String& text)
{
    const std::lock_guard<std::mutex> lock(backendLogMutex);
    backendLog += text.toStdString() + "\n";
}
} // namespace

// Sizes of 0 would leave the device connected but deaf: every report dropped.
TEST(LinuxHidParsing, ADescriptorThatCannotBeParsedFallsBackToSixtyFourByteReportsAndSaysSo)
{
    const std::vector<std::vector<uint8_t>> descriptors = {
        {},                       // not readable
        {0x06, 0x00},             // cut off inside an item
        {0xB4},                   // a pop without a push
        {0x06, 0x00, 0xFF, 0xC0}, // well formed, but no report at all
    };
    HidBackend::setLogSink(&recordBackendLog);
    for (const auto& descriptor : descriptors)
    {
        // Cleared for each descriptor, so a message left by the previous one cannot satisfy the
        // search below.
        backendLog.clear();
        auto a = velioNode();
        a.reportDescriptor = descriptor;
        juce::ReferenceCountedObjectPtr<PlainDevice> d = new PlainDevice();
        LinuxHid::fillProperties(*d, a);
        EXPECT_EQ(static_cast<juce::int64>(d->getProperty(HidPropertyKey::kMaxInputReportSize)), 64);
        EXPECT_EQ(static_cast<juce::int64>(d->getProperty(HidPropertyKey::kMaxOutputReportSize)), 64);
        // The message names both the node and the product, which come from velioNode.
        EXPECT_NE(
            backendLog.find("The report descriptor of /dev/hidraw3 (VELIO) cannot be read; using 64-byte reports"),
            std::string::npos)
            << backendLog;
    }
    backendLog.clear();
    juce::ReferenceCountedObjectPtr<PlainDevice> d = new PlainDevice();
    LinuxHid::fillProperties(*d, velioNode());
    EXPECT_EQ(backendLog, "") << "a sound descriptor is taken without a word";
    // The sink is set for the whole back end, so it is taken out again before other tests run.
    HidBackend::setLogSink(nullptr);
}

// The system's own error text is part of the message, so the expectation is built with strerror
// instead of a fixed wording. EACCES adds the hint about the udev rule. The ENOENT text is
// compared whole, which shows that it carries no such hint and that an empty product name leaves
// no empty brackets behind.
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
// A hidraw node stands in as one end of a packet socket pair: each write()
// and read() is one report, as on the node.
struct NodePair
{
    NodePair()
    {
        int fds[2] = {-1, -1};
        ok = ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0;
        node = fds[0];
        peer = fds[1];
    }
    // Closes only the peer end. The device object closes the other one, and a second close could
    // hit an unrelated file that has been given the same number since.
    ~NodePair()
    {
        if (peer >= 0)
            ::close(peer);
    }
    // The ASSERT macros return from the function they stand in and cannot be used in a
    // constructor, so the outcome is kept for the test to assert.
    bool ok = false;
    int node = -1; // owned by the device object
    int peer = -1;
};

struct InputRecorder
{
    // Registered with the device as its report buffer, so the recorder must stay alive while
    // reports are being read.
    uint8_t buffer[64] = {};
    std::vector<std::vector<uint8_t>> reports;
    static void onReport(void* ctx, int result, HidDevice*, HidReportType type, uint32_t, uint8_t* report, long length)
    {
        auto* r = static_cast<InputRecorder*>(ctx);
        // The bytes are copied out because the next report may overwrite the buffer. The length is
        // capped at the buffer's 64 bytes.
        if (result == 0 && type == HidReportType::kInput)
            r->reports.emplace_back(report, report + std::min<long>(length, 64));
    }
};
} // namespace

// A write to a hidraw node starts with the report number, which is 0 when the device does not
// number its reports. The 64 payload bytes therefore travel as 65.
TEST(LinuxHidDevice, WritesAnOutputReportAsSixtyFiveBytesBeginningWithReportIdZero)
{
    NodePair pair;
    ASSERT_TRUE(pair.ok);
    juce::ReferenceCountedObjectPtr<LinuxHidDevice> device = new LinuxHidDevice(pair.node, "/sys/x", "/dev/hidraw9");
    std::vector<uint8_t> report(64);
    // The values run from 0xA0 to 0xDF without repeating, so a shifted, lost or doubled byte would
    // show in the comparison.
    for (size_t i = 0; i < report.size(); ++i)
        report[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(device->setReport(HidReportType::kOutput, 0, report.data(), 64), 0);

    uint8_t received[128] = {};
    // The socket keeps record boundaries, so a count of 65 also proves that the report went out in
    // one write. The larger buffer would reveal surplus bytes.
    ASSERT_EQ(::read(pair.peer, received, sizeof(received)), 65);
    EXPECT_EQ(received[0], 0);
    EXPECT_EQ(std::vector<uint8_t>(received + 1, received + 65), report);

    EXPECT_EQ(device->setReport(HidReportType::kFeature, 0, report.data(), 64), EINVAL);
    device->markRemoved();
    // The socket is still open here, so the refusal comes from the removed mark and not from a
    // failing write.
    EXPECT_EQ(device->setReport(HidReportType::kOutput, 0, report.data(), 64), ENODEV);
}

TEST(LinuxHidDevice, ReadsOneInputReportPerReadAndSeesTheNodeGo)
{
    NodePair pair;
    ASSERT_TRUE(pair.ok);
    juce::ReferenceCountedObjectPtr<LinuxHidDevice> device = new LinuxHidDevice(pair.node, "/sys/x", "/dev/hidraw9");
    InputRecorder recorder;
    device->registerInputReportCallback(recorder.buffer, 64, &InputRecorder::onReport, &recorder);

    const std::vector<uint8_t> first(64, 0xA9), second(64, 0xAE);
    // Both reports are queued before the first read. Each readReport call must take just one of
    // them and leave the other for the next call.
    ASSERT_EQ(::write(pair.peer, first.data(), 64), 64);
    ASSERT_EQ(::write(pair.peer, second.data(), 64), 64);
    EXPECT_TRUE(device->readReport());
    EXPECT_TRUE(device->readReport());
    EXPECT_EQ(recorder.reports, (std::vector<std::vector<uint8_t>>{first, second}));

    ::close(pair.peer);
    // Keeps the destructor of the pair from closing the same number a second time.
    pair.peer = -1;
    EXPECT_FALSE(device->readReport()); // else the loop would find the node readable for ever
}

// Were the node closed at unplugging, its number could be given to another file while a transfer
// thread still held the device, and a report could end up there. The test therefore follows the
// descriptor through the reference count.
TEST(LinuxHidDevice, AnUnpluggedNodeStaysOpenUntilItsLastHolderLetsGo)
{
    NodePair pair;
    ASSERT_TRUE(pair.ok);
    juce::ReferenceCountedObjectPtr<LinuxHidDevice> listed = new LinuxHidDevice(pair.node, "/sys/x", "/dev/hidraw9");
    auto writer = listed; // a transfer thread still holding the device
    listed->markRemoved();
    listed = nullptr; // the back end forgets the unplugged device

    // The peer sees its other end open: nothing to read yet, no end of file.
    char byte = 0;
    // MSG_DONTWAIT keeps the test from blocking. An open but silent other end gives -1 with
    // EAGAIN, whereas a closed one would give 0.
    EXPECT_EQ(::recv(pair.peer, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    uint8_t report[64] = {};
    EXPECT_EQ(writer->setReport(HidReportType::kOutput, 0, report, 64), ENODEV);

    // This drops the last reference, so the device is destroyed and its descriptor closed, which
    // the peer sees as end of file.
    writer = nullptr;
    EXPECT_EQ(::recv(pair.peer, &byte, 1, MSG_DONTWAIT), 0) << "the node is closed with the last reference";
}

namespace
{
struct Matches
{
    // Atomic because the callback may run on the loop's thread while the test owns the object.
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
    // Skipping returns from the test, so it has to happen before the thread is started: destroying
    // a std::thread that was not joined ends the process.
    if (opened != 0)
        GTEST_SKIP() << "udev is not available here (error " << opened << ")";
    std::thread t([&] { loop.run(); });
    // That nothing arrives cannot be waited for, so the loop gets a fixed time in which a device
    // already plugged in could be reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The back end is taken down on the loop's own thread, so this cannot overlap with a callback
    // running there. Stopping comes last and lets run() return, which the join below waits for.
    loop.performOnLoop(
        [&]
        {
            backend->unscheduleFromRunLoop(loop);
            backend->close();
            loop.stop();
        });
    t.join();
    // A real device would make the count legitimately non-zero, so the test is skipped instead of
    // failing.
    if (matches.arrived.load() > 0)
        GTEST_SKIP() << "a VELIO is plugged in; this test expects none";
    EXPECT_EQ(matches.arrived.load(), 0);
}

// Reported as skipped instead of passed, so the untested exchange stays visible in the results.
TEST(LinuxHidBackend, ExchangesReportsWithAPluggedInDevice)
{
    GTEST_SKIP() << "needs a VELIO on a USB port (hidraw node with vendor 2f7e, product 0025); "
                    "this machine has hidraw but no USB, so only parsing and matching are tested";
}
