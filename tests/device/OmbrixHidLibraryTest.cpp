// The HID library over the in-memory bus: matching, identifiers, the report
// filter and output reports.
#include "device/ombrix/DeviceDefs.h"
#include "device/ombrix/HidInput.h"
#include "device/ombrix/HidManager.h"
#include "platform/hid/VirtualHidBus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimulatedVelio.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using velio_test::LogCapture;
using velio_test::SimulatedVelio;
using Bytes = std::vector<juce::uint8>;

namespace
{
// Keeps a copy of each report with its source. The mutex covers both vectors because reports
// arrive on another thread than the one that waits for them.
class RecordingCallback : public ombrix::HidInputCallback
{
  public:
    void handleIncomingHidMessage(ombrix::HidInput* source, void* data, int length) override
    {
        const auto* p = static_cast<const juce::uint8*>(data);
        {
            std::lock_guard<std::mutex> lock(mutex);
            sources.push_back(source);
            // The bytes are copied, so a recorded report does not depend on the library's buffer
            // after the call returns.
            reports.emplace_back(p, p + length);
        }
        changed.notify_all();
    }

    // Returns a copy of what has arrived once there are `n` reports or three seconds have passed,
    // so the caller must check the size. With 0 the condition holds at once and the call is a
    // snapshot without waiting.
    std::vector<Bytes> waitForReports(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(3), [&] { return reports.size() >= n; });
        return reports;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Bytes> reports;
    // Filled together with `reports`: the entry at an index is the object that delivered the
    // report at the same index.
    std::vector<ombrix::HidInput*> sources;
};

// Stands in for the device's receiving end. The write test reads the vectors right after
// writeHidMessage returns, so it also relies on the report being handed over within that call.
struct CapturingPeer : platform::VirtualHidDevice::Peer
{
    void handleOutputReport(uint32_t id, const uint8_t* report, long length) override
    {
        reportIds.push_back(id);
        reports.emplace_back(report, report + length);
    }
    std::vector<uint32_t> reportIds;
    std::vector<Bytes> reports;
};

Bytes filled(size_t size, juce::uint8 value)
{
    return Bytes(size, value);
}

class OmbrixHidLibraryTest : public ::testing::Test
{
  protected:
    // Runs before the fixture's members are destroyed, so the library's manager is gone before the
    // bus it works on.
    void TearDown() override { ombrix::HidManager::deleteInstance(); }

    platform::VirtualHidDevice::Ptr plug(long locationId, long vendorId = ombrix::DeviceDefs::kMavlekVID,
                                         long productId = ombrix::DeviceDefs::kMavlekPID_QK3)
    {
        // Starts from the simulator's description and replaces just the two ids, so a device that
        // is not matched differs from a matched one in nothing else.
        auto d = SimulatedVelio::velioDescription(locationId);
        d.vendorId = vendorId;
        d.productId = productId;
        platform::VirtualHidDevice::Ptr device = new platform::VirtualHidDevice(d);
        bus.plug(device);
        return device;
    }

    // Asks every 5 ms, up to 600 times, until the list has exactly `n` entries. On a time-out it
    // returns the last list as it is, so callers check the size before they index it.
    juce::StringArray waitForDevices(int n)
    {
        juce::StringArray ids;
        for (int waited = 0; waited < 3000; waited += 5)
        {
            ids = ombrix::HidInput::getDevices();
            if (ids.size() == n)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ids;
    }

    // The third comma-separated field: "VELIO,285212672,3" gives 3. JUCE returns an empty string
    // for a missing field, which reads as 0.
    static int countOf(const juce::String& id) { return juce::StringArray::fromTokens(id, ",", "")[2].getIntValue(); }

    platform::VirtualHidBus bus;
};
} // namespace

TEST_F(OmbrixHidLibraryTest, IdentifiersCarryProductLocationAndAnArrivalCountThatGrowsOnReplug)
{
    auto a = plug(0x11000000);
    // `a` must be listed before `b` is plugged in, so that the order of the two identifiers and
    // their counts is certain.
    ASSERT_EQ(waitForDevices(1).size(), 1);
    auto b = plug(0x12000000);
    auto ids = waitForDevices(2);
    ASSERT_EQ(ids.size(), 2);
    // The location is written in decimal: 0x11000000 appears as 285212672.
    EXPECT_TRUE(ids[0].startsWith("VELIO," + juce::String(0x11000000L) + ","));
    EXPECT_TRUE(ids[1].startsWith("VELIO," + juce::String(0x12000000L) + ","));
    // Compared with each other and not with fixed numbers, so the test does not depend on where
    // the count begins.
    EXPECT_EQ(countOf(ids[1]), countOf(ids[0]) + 1);

    bus.unplug(a);
    ASSERT_EQ(waitForDevices(1), juce::StringArray(ids[1]));
    bus.plug(a);
    const auto again = waitForDevices(2);
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[0], ids[1]); // matching order
    // With n for `a` and n + 1 for `b`, the replugged `a` gets n + 2: a count is not reused, so an
    // identifier kept from before the unplug no longer fits the device.
    EXPECT_EQ(countOf(again[1]), countOf(ids[1]) + 1);
    bus.unplug(a);
    bus.unplug(b);
}

TEST_F(OmbrixHidLibraryTest, DevicesWithAnotherVendorOrProductIdAreNotMatched)
{
    // Each of the two wrong devices is off in one id only, so matching on just the vendor or just
    // the product would let one through.
    auto otherVendor = plug(0x11000000, ombrix::DeviceDefs::kMavlekVID + 1);
    auto otherProduct = plug(0x12000000, ombrix::DeviceDefs::kMavlekVID, ombrix::DeviceDefs::kMavlekPID_QK3 + 1);
    auto velio = plug(0x13000000);
    const auto ids = waitForDevices(1);
    ASSERT_EQ(ids.size(), 1);
    // The size alone would not do: a wrongly matched device listed first would also make one
    // entry, but with another location.
    EXPECT_TRUE(ids[0].contains(juce::String(0x13000000L)));
}

TEST_F(OmbrixHidLibraryTest, OpenDeviceFindsTheIdentifierInAnyLetterCase)
{
    auto device = plug(0x11000000);
    const auto ids = waitForDevices(1);
    ASSERT_EQ(ids.size(), 1);
    RecordingCallback callback;
    std::unique_ptr<ombrix::HidInput> upper(ombrix::HidInput::openDevice(ids[0].toUpperCase(), &callback));
    // The product name is already in capitals, so this is the spelling that really differs from
    // the listed one. Both objects are open on the same device at the same time.
    std::unique_ptr<ombrix::HidInput> lower(ombrix::HidInput::openDevice(ids[0].toLowerCase(), &callback));
    EXPECT_NE(upper, nullptr);
    EXPECT_NE(lower, nullptr);
    // Well formed, but no device is plugged in at location 0, so there is nothing to open and the
    // result is null.
    EXPECT_EQ(ombrix::HidInput::openDevice("VELIO,0,0", &callback), nullptr);

    ombrix::DeviceNotification n;
    upper->getDeviceNotification(n);
    EXPECT_EQ(n.vendorID, static_cast<juce::uint32>(ombrix::DeviceDefs::kMavlekVID));
    EXPECT_EQ(n.productID, 0x25u);
    EXPECT_EQ(n.product, "VELIO");
    EXPECT_EQ(upper->getInputSize(), 64);
    EXPECT_EQ(upper->getOutputSize(), 64);
}

namespace
{
// One run of the filter: `beforeStart` is sent between opening and starting the input,
// `afterStart` once it is started. `delivered` leaves out the marker report that the test adds to
// the end.
struct FilterCase
{
    const char* name;
    std::vector<Bytes> beforeStart;
    std::vector<Bytes> afterStart;
    std::vector<Bytes> delivered;
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

// Full-size reports of one repeated value each, so that they differ from one another and from the
// zeros that an input starts out with.
const Bytes kX = filled(64, 0x11);
const Bytes kY = filled(64, 0x22);
const Bytes kZ = filled(64, 0x33);
const Bytes kZeros = filled(64, 0);

// A report is compared with the one before it and not with all earlier ones: Y, Y, Z, Y loses the
// second Y but keeps the last, which follows Z. Reports of 63 and 65 bytes leave no trace, so the
// zeros are still the stored report when Z arrives.
const FilterCase kFilterCases[] = {
    // The stored report comes first, and only together with the next one.
    {"ReportBeforeStartIsHandedOnWithTheNext", {kX}, {kY}, {kX, kY}},
    {"LatestReportBeforeStartIsKept", {kX, kZ}, {kY}, {kZ, kY}},
    {"WithoutAnyReportTheFirstDeliveryIsZeros", {}, {kY}, {kZeros, kY}},
    {"StaleReportEqualToTheNextIsHandedOnOnce", {kY}, {kY, kZ}, {kY, kZ}},
    {"IdenticalConsecutiveReportsAreDeliveredOnce", {}, {kY, kY, kZ, kY}, {kZeros, kY, kZ, kY}},
    {"ReportsOfAnotherSizeAreIgnored", {}, {filled(63, 0x44), filled(65, 0x55), kZ}, {kZeros, kZ}},
};

class ReportFilterTest : public OmbrixHidLibraryTest, public ::testing::WithParamInterface<FilterCase>
{
};
} // namespace

TEST_P(ReportFilterTest, DeliversWhatTheFilterLetsThrough)
{
    const auto& c = GetParam();
    auto device = plug(0x11000000);
    // Reports of all devices reach the library in the order sent, so one
    // delivered from a second, started device shows that the first device's
    // reports before it have been handled (however slowly the loop runs).
    auto barrierDevice = plug(0x1F000000);
    const auto ids = waitForDevices(2);
    ASSERT_EQ(ids.size(), 2);
    ASSERT_TRUE(ids[0].contains(juce::String(0x11000000L)));
    // Declared before the inputs that use them, and so destroyed after them.
    RecordingCallback callback, barrierCallback;
    std::unique_ptr<ombrix::HidInput> input(ombrix::HidInput::openDevice(ids[0], &callback));
    std::unique_ptr<ombrix::HidInput> barrier(ombrix::HidInput::openDevice(ids[1], &barrierCallback));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(barrier, nullptr);
    // Started first and alone: the barrier has to deliver while the tested input is still stopped.
    barrier->start();

    for (const auto& r : c.beforeStart)
        device->sendInputReport(r.data(), static_cast<long>(r.size()));
    barrierDevice->sendInputReport(kX.data(), 64);
    ASSERT_EQ(barrierCallback.waitForReports(2).size(), 2u); // the stored zeros, then kX
    // By now the reports sent before the start have been handled, so an empty list means that they
    // were held back and not that they are late.
    EXPECT_TRUE(callback.waitForReports(0).empty());
    input->start();
    for (const auto& r : c.afterStart)
        device->sendInputReport(r.data(), static_cast<long>(r.size()));
    // Differs from the reports of the cases, so the filter lets it through. As the last report it
    // closes the sequence: a surplus delivery would stand in its place and fail the comparison, as
    // with {zeros, Y, marker} for a single Y.
    const Bytes marker = filled(64, 0x7E);
    device->sendInputReport(marker.data(), 64);

    auto expected = c.delivered;
    expected.push_back(marker);
    EXPECT_EQ(callback.waitForReports(expected.size()), expected);
    // The callback must be given the very object that openDevice returned, for the held-back
    // report as well.
    for (auto* source : callback.sources)
        EXPECT_EQ(source, input.get());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OmbrixHidLibraryTest, NoReportReachesADeviceObjectAfterItWasDeleted)
{
    auto device = plug(0x11000000);
    auto barrierDevice = plug(0x1F000000); // see the filter cases
    const auto ids = waitForDevices(2);
    ASSERT_EQ(ids.size(), 2);
    ASSERT_TRUE(ids[0].contains(juce::String(0x11000000L)));
    RecordingCallback callback, barrierCallback;
    // A plain pointer, because the test deletes the input itself in the middle of the sequence.
    auto* input = ombrix::HidInput::openDevice(ids[0], &callback);
    std::unique_ptr<ombrix::HidInput> barrier(ombrix::HidInput::openDevice(ids[1], &barrierCallback));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(barrier, nullptr);
    input->start();
    barrier->start();
    device->sendInputReport(kX.data(), 64);
    // One report sent, two delivered: the stored zeros and kX. Waiting for both means that no
    // delivery is pending when the input is deleted.
    ASSERT_EQ(callback.waitForReports(2).size(), 2u);
    delete input;
    device->sendInputReport(kY.data(), 64);
    barrierDevice->sendInputReport(kX.data(), 64);
    // kX on the second device was sent after kY on the first, so its arrival shows that kY has
    // already been dealt with.
    ASSERT_EQ(barrierCallback.waitForReports(2).size(), 2u);
    EXPECT_EQ(callback.waitForReports(0).size(), 2u);
}

TEST_F(OmbrixHidLibraryTest, AWriteOfSixtyFiveBytesSendsSixtyFourWithReportIdZero)
{
    auto device = plug(0x11000000);
    CapturingPeer peer;
    device->setPeer(&peer);
    const auto ids = waitForDevices(1);
    RecordingCallback callback;
    std::unique_ptr<ombrix::HidInput> input(ombrix::HidInput::openDevice(ids[0], &callback));
    ASSERT_NE(input, nullptr);

    // Filled with 100 to 164, so the first byte is not zero. Report id 0 at the peer then shows
    // that the id is not taken from the buffer.
    Bytes buffer(65);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<juce::uint8>(i + 100);
    // Returns the length passed in, although the peer gets one byte less: 101 to 164, without the
    // leading 100.
    EXPECT_EQ(input->writeHidMessage(buffer.data(), 65), 65);
    ASSERT_EQ(peer.reports.size(), 1u);
    EXPECT_EQ(peer.reportIds.at(0), 0u);
    EXPECT_EQ(peer.reports.at(0), Bytes(buffer.begin() + 1, buffer.end()));

    // An empty write returns 0 and must not reach the device, so the peer's count stays at 1.
    EXPECT_EQ(input->writeHidMessage(buffer.data(), 0), 0);
    EXPECT_EQ(peer.reports.size(), 1u);

    {
        LogCapture log;
        device->failWrites(EIO);
        EXPECT_EQ(input->writeHidMessage(buffer.data(), 65), 0);
        EXPECT_TRUE(log.contains("IOHIDDeviceSetReport err(0x00000005\n"));
        // Writing works again from here on, so the refusal after the unplug cannot be due to this
        // failure.
        device->failWrites(0);
    }

    bus.unplug(device);
    ASSERT_EQ(waitForDevices(0).size(), 0);
    {
        LogCapture log;
        EXPECT_EQ(input->writeHidMessage(buffer.data(), 65), 0); // refused: the record was removed
        // Without this line in the log, the write was turned down before it got to the device. The
        // return value alone could not tell, as a failed write gives 0 too.
        EXPECT_FALSE(log.contains("IOHIDDeviceSetReport"));
    }
    // `peer` was declared after `device` and is destroyed first, so the device must let go of it.
    device->setPeer(nullptr);
}

namespace
{
// A platform back end whose open() hangs until the test lets it go, and then
// reports a device: the run-loop thread cannot stop meanwhile, and once let go
// it calls into the library's manager.
struct HangingOpen
{
    // Guards the three flags, which share one condition variable. Each waiter therefore checks its
    // own flag, and changes are announced with notify_all.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool closed = false;
};

// Has no run loop sources; its one device is reported from inside open(), on the thread that
// called it.
class HangingBackend : public platform::HidBackend
{
  public:
    explicit HangingBackend(std::shared_ptr<HangingOpen> s) : state(std::move(s)) {}
    void scheduleWithRunLoop(platform::RunLoop&) override {}
    void unscheduleFromRunLoop(platform::RunLoop&) override {}
    int open() override
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->entered = true;
        state->changed.notify_all();
        // Gives up after 30 seconds, so a test that fails before releasing it does not leave the
        // thread hanging for ever.
        state->changed.wait_for(lock, std::chrono::seconds(30), [this] { return state->released; });
        // Unlocked before calling into the library, so that the test's mutex is not held while the
        // manager handles the device.
        lock.unlock();
        platform::VirtualHidDevice::Ptr device = new platform::VirtualHidDevice(SimulatedVelio::velioDescription(1));
        notifyMatched(device.get());
        return 0;
    }
    int close() override
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->closed = true;
        state->changed.notify_all();
        return 0;
    }

  private:
    std::shared_ptr<HangingOpen> state;
};
} // namespace

// The library's manager must outlive a run-loop thread that would not stop in
// time: the thread goes on to match a device and finalize on it (the
// sanitizer build sees any use of freed memory).
TEST(OmbrixHidLibraryShutdown, ARunLoopThatWillNotStopIsLetGoWithTheManagerItUses)
{
    // Held by the test, the factory and the back end together, so it lasts for whichever of them
    // is the last to use it.
    auto state = std::make_shared<HangingOpen>();
    // Must be set before the first getInstance(), which brings up the thread that opens the back
    // end.
    platform::HidBackend::setFactory([state] { return std::make_unique<HangingBackend>(state); });
    ombrix::HidManager::getInstance();
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        // Makes sure that the thread is stuck in open() before the shutdown begins; otherwise it
        // might still stop in time.
        ASSERT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->entered; }));
    }

    LogCapture log;
    // `released` is still false, so the thread cannot finish. False reports that it was let go
    // while running.
    EXPECT_FALSE(ombrix::HidManager::deleteInstance());
    EXPECT_TRUE(log.contains("bool ombrix::HidRunLoop::stop() - 1")) << log.text();

    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->released = true;
    }
    state->changed.notify_all();
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        // close() comes after open() has returned, so `closed` shows that the thread got through
        // the match with the manager already given up by its owner.
        EXPECT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->closed; }));
    }
    // The factory is shared by the whole process; left in place, it would give later tests the
    // hanging back end.
    platform::HidBackend::setFactory({});
}
