// The in-memory bus: devices arrive, deliver and leave through the run loop.
#include "platform/RunLoop.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/VirtualHidBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;

namespace
{
// The context behind the back end's callbacks: the static functions get it back as ctx and turn
// each call into a line of text in events. allOnLoop stays false once an event has come from a
// thread other than loopThread.
struct Recorder
{
    std::mutex m;
    std::vector<std::string> events;
    std::thread::id loopThread;
    bool allOnLoop = true;
    uint8_t buffer[64] = {};

    void add(std::string e)
    {
        std::lock_guard<std::mutex> lock(m);
        if (std::this_thread::get_id() != loopThread)
            allOnLoop = false;
        events.push_back(std::move(e));
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(m);
        return events.size();
    }

    static void arrived(void* ctx, int, HidDevice* d)
    {
        auto* r = static_cast<Recorder*>(ctx);
        r->add("arrived " + d->getProperty(HidPropertyKey::kProduct).toString().toStdString());
        // The recorder subscribes to reports here and nowhere else, so a device that was not
        // announced to it adds no report lines. The buffer belongs to the recorder, which
        // therefore has to outlive the subscription.
        d->registerInputReportCallback(r->buffer, 64, &Recorder::report, r);
    }
    static void removed(void* ctx, int, HidDevice* d)
    {
        static_cast<Recorder*>(ctx)->add("removed " +
                                         d->getProperty(HidPropertyKey::kProduct).toString().toStdString());
    }
    static void report(void* ctx, int, HidDevice*, HidReportType, uint32_t, uint8_t* data, long length)
    {
        // Keeps the length and the first byte: 64 bytes starting with 1 become "report 64 1".
        // Reading data[0] needs a report of at least one byte.
        static_cast<Recorder*>(ctx)->add("report " + std::to_string(length) + " " + std::to_string(data[0]));
    }
};

// The default ids are the pair SetUp() matches on; passing another vid gives a device outside the
// match.
VirtualHidDevice::Ptr makeDevice(const char* product, long vid = 0x2F7E, long pid = 0x25)
{
    VirtualHidDevice::Description d;
    d.vendorId = vid;
    d.productId = pid;
    d.product = product;
    return new VirtualHidDevice(d);
}

// pred is called once more after the loop ends, so it must stay true once it was; the event counts
// polled here only grow.
template <typename Pred> bool eventually(Pred pred)
{
    for (int i = 0; i < 300 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

class VirtualHidBusTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        backend = HidBackend::create(); // the bus's, while it exists
        backend->setDeviceMatching(0x2F7E, 0x25);
        backend->registerDeviceMatchingCallback(&Recorder::arrived, &rec);
        backend->registerDeviceRemovalCallback(&Recorder::removed, &rec);
        backend->scheduleWithRunLoop(loop);
        // Started last, so the matching and callbacks are in place before the thread opens the
        // back end.
        thread = std::thread(
            [this]
            {
                rec.loopThread = std::this_thread::get_id();
                // A failed ASSERT leaves just this lambda, so TearDown() still finds a thread to
                // join.
                ASSERT_EQ(backend->open(), 0);
                loop.run();
                // Done on the loop thread after run() has returned, undoing the scheduling before
                // the close.
                backend->unscheduleFromRunLoop(loop);
                backend->close();
            });
    }
    void TearDown() override
    {
        loop.stop();
        thread.join();
    }

    // Declared first and so destroyed last, after the back end that was created while it existed.
    VirtualHidBus bus;
    RunLoop loop;
    Recorder rec;
    std::unique_ptr<HidBackend> backend;
    std::thread thread;
};
} // namespace

TEST_F(VirtualHidBusTest, ReportsArrivalReportsAndRemovalInOrderOnTheLoopThread)
{
    auto velio = makeDevice("VELIO");
    auto other = makeDevice("Other", 0x1234);
    // Plugged ahead of VELIO, so if it matched, its arrival would come first and spoil the
    // expected list.
    bus.plug(other);
    bus.plug(velio);
    ASSERT_TRUE(eventually([&] { return rec.size() >= 1; })); // reports go only to back ends that matched
    const uint8_t a[64] = {1};
    const uint8_t b[63] = {2};
    EXPECT_TRUE(velio->sendInputReport(a, 64));
    EXPECT_TRUE(velio->sendInputReport(b, 63));
    bus.unplug(velio);
    EXPECT_FALSE(velio->sendInputReport(a, 64));
    ASSERT_TRUE(eventually([&] { return rec.size() >= 4; }));
    std::lock_guard<std::mutex> lock(rec.m);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"arrived VELIO", "report 64 1", "report 63 2", "removed VELIO"}));
    EXPECT_TRUE(rec.allOnLoop);
}

TEST_F(VirtualHidBusTest, WritesFailAsInjectedAndOnceTheDeviceIsGone)
{
    auto velio = makeDevice("VELIO");
    bus.plug(velio);
    const uint8_t report[64] = {};
    // Two writes pass before EPIPE sets in, and failWrites(0) lifts it. Writes 1, 2 and 4 succeed
    // and the failed one is not counted, which gives 3.
    velio->failWrites(EPIPE, 2);
    EXPECT_EQ(velio->setReport(HidReportType::kOutput, 0, report, 64), 0);
    EXPECT_EQ(velio->setReport(HidReportType::kOutput, 0, report, 64), 0);
    EXPECT_EQ(velio->setReport(HidReportType::kOutput, 0, report, 64), EPIPE);
    velio->failWrites(0);
    EXPECT_EQ(velio->setReport(HidReportType::kOutput, 0, report, 64), 0);
    EXPECT_EQ(velio->getWrittenReportCount(), 3);
    bus.unplug(velio);
    EXPECT_EQ(velio->setReport(HidReportType::kOutput, 0, report, 64), ENODEV);
}
