// Every transfer outcome from its cause, on both sides of the link.
#include "tests/device/HidLinkFixture.h"

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>

using namespace velio_test;

namespace
{
// The end that starts the transfer. It decides where the test reads the result: from send() for
// the host, from the listener's kRecvCompleted event for the device.
enum class Side
{
    kHostSends,  // the host sends a payload of `size` bytes
    kDeviceSends // the device starts a transfer of `size` bytes
};

// One row per cause. The test connects, runs `arrange` to set up the failure, moves `size` bytes
// and compares the reported result with `expected`.
struct ResultCase
{
    const char* name;
    Side side;
    // Picked for the number of data reports: one holds 60 payload bytes, so 10 bytes fit in one,
    // 61 need a second for a single byte, and 4096 need 69 (68 * 60 = 4080, 16 left).
    size_t size;
    std::function<void(SimulatedVelio&)> arrange;
    HidDeviceManager::eResult expected;
    // For the device's transfers: the host's last acknowledgement (0 for none).
    juce::uint8 hostEnding = 0;
};

// Starts from the default Faults and lets `set` change single fields, so a row names just the
// fault it needs. `set` gets a reference to a local and must not keep it.
SimulatedVelio::Faults faults(std::function<void(SimulatedVelio::Faults&)> set)
{
    SimulatedVelio::Faults f;
    set(f);
    return f;
}

// The second argument of failWrites is the number of writes that still succeed. With 1, the start
// report (or start acknowledgement) goes out and the first data write fails; with 35, the start
// acknowledgement and 34 data acknowledgements go out and the one for data report 35 fails. EIO
// rows expect the write error of their step, ENODEV rows expect kCanceled.
const ResultCase kCases[] = {
    {"StartReportNotWritten", Side::kHostSends, 10, [](SimulatedVelio& s) { s.device()->failWrites(EIO); },
     HidDeviceManager::kStartReportWriteError},
    {"SilenceAfterTheStart", Side::kHostSends, 10,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.silentAfterStart = true; })); },
     HidDeviceManager::kStartAckTimeout},
    {"DataReportNotWritten", Side::kHostSends, 10, [](SimulatedVelio& s) { s.device()->failWrites(EIO, 1); },
     HidDeviceManager::kDataReportWriteError},
    {"ErrorAcknowledgementAtTheEnd", Side::kHostSends, 61,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.errorAckAtEnd = true; })); },
     HidDeviceManager::kDataErrorAck},
    {"ErrorAcknowledgementMidway", Side::kHostSends, 4096,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.errorAckForDataReport = 3; })); },
     HidDeviceManager::kDataErrorAck},
    {"SilenceAfterADataReport", Side::kHostSends, 61,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.silentAfterDataReport = 1; })); },
     HidDeviceManager::kDataAckTimeout},
    {"DataAcknowledgementAfterTheLastDataReport", Side::kHostSends, 61,
     [](SimulatedVelio& s)
     {
         s.setFaults(faults(
             [](auto& f)
             {
                 // With 61 bytes, data report 2 is the last, so the sender needs an ending here
                 // and not a request to go on. The wrong command has no result of its own: the row
                 // expects the same timeout as silence does.
                 f.wrongAckForDataReport = 2;
                 f.wrongAckCmd = 0xA9;
             }));
     },
     HidDeviceManager::kDataAckTimeout},
    {"DoneAcknowledgementWhileBytesRemain", Side::kHostSends, 61,
     [](SimulatedVelio& s)
     {
         s.setFaults(faults(
             [](auto& f)
             {
                 // One byte is still to come after data report 1 (61 - 60), so an ending is too
                 // early. The sender must not take it for success; the row expects the timeout.
                 f.wrongAckForDataReport = 1;
                 f.wrongAckCmd = 0xAE;
             }));
     },
     HidDeviceManager::kDataAckTimeout},
    // A write that finds the device gone is an unplug, whichever of the write
    // and the removal comes first.
    {"StartReportFindsTheDeviceGone", Side::kHostSends, 10, [](SimulatedVelio& s) { s.device()->failWrites(ENODEV); },
     HidDeviceManager::kCanceled},
    {"DataReportFindsTheDeviceGone", Side::kHostSends, 4096,
     [](SimulatedVelio& s) { s.device()->failWrites(ENODEV, 20); }, HidDeviceManager::kCanceled},
    {"UnplugDuringASend", Side::kHostSends, 4096,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.unplugOnHostReport = 4; })); },
     HidDeviceManager::kCanceled},

    {"StartAnnouncingNoBytes", Side::kDeviceSends, 10,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.announcedSize = 0; })); },
     HidDeviceManager::kInvalidStartReport},
    {"StartWithSeqOne", Side::kDeviceSends, 10,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.answerStartSeq = 1; })); },
     HidDeviceManager::kInvalidStartReport},
    {"StartAnnouncingMoreThanTheLargestPayload", Side::kDeviceSends, 10,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.announcedSize = 8193; })); },
     HidDeviceManager::kInvalidStartReport},
    {"StartAnnouncingANegativeSize", Side::kDeviceSends, 10,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.announcedSize = 0x80000000u; })); },
     HidDeviceManager::kInvalidStartReport},
    {"StartAcknowledgementNotWritten", Side::kDeviceSends, 10, [](SimulatedVelio& s) { s.device()->failWrites(EIO); },
     HidDeviceManager::kStartAckWriteError},
    {"SilenceAfterTheDevicesStart", Side::kDeviceSends, 61,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.silentAfterAnswerDataReports = 0; })); },
     HidDeviceManager::kDataReportTimeout},
    {"SilenceMidAnswer", Side::kDeviceSends, 4096,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.silentAfterAnswerDataReports = 30; })); },
     HidDeviceManager::kDataReportTimeout},
    {"DataReportWithSeqZero", Side::kDeviceSends, 61,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.answerSeqs = {0}; })); },
     HidDeviceManager::kDataReportTimeout},
    {"DataAcknowledgementNotWritten", Side::kDeviceSends, 61, [](SimulatedVelio& s) { s.device()->failWrites(EIO, 1); },
     HidDeviceManager::kDataAckWriteError},
    {"BadCrcFromTheDevice", Side::kDeviceSends, 4096,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.badAnswerCrc = true; })); },
     HidDeviceManager::kCrcMismatch, 0xAF},
    {"StartAcknowledgementFindsTheDeviceGone", Side::kDeviceSends, 10,
     [](SimulatedVelio& s) { s.device()->failWrites(ENODEV); }, HidDeviceManager::kCanceled},
    {"DataAcknowledgementFindsTheDeviceGoneAtDataReport35", Side::kDeviceSends, 4096,
     [](SimulatedVelio& s) { s.device()->failWrites(ENODEV, 35); }, HidDeviceManager::kCanceled},
    {"UnplugDuringAReceive", Side::kDeviceSends, 4096,
     [](SimulatedVelio& s) { s.setFaults(faults([](auto& f) { f.unplugOnHostReport = 3; })); },
     HidDeviceManager::kCanceled},
    {"LargestAnnouncedSizeIsTaken", Side::kDeviceSends, 8192, [](SimulatedVelio&) {}, HidDeviceManager::kSuccess, 0xAE},
};

// Case names in the test output instead of the bytes of the struct.
void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name << " (" << (c.side == Side::kHostSends ? "host sends " : "device sends ") << c.size
        << " bytes, expects " << static_cast<int>(c.expected) << ")";
}

// HidLinkFixture is already a test fixture, so the parameter comes in through WithParamInterface.
// That keeps the fixture itself usable for the plain TEST_F cases below.
class HidTransferResultTest : public HidLinkFixture, public ::testing::WithParamInterface<ResultCase>
{
};
} // namespace

// A send is judged by its return value alone. A device transfer is judged by its completion event
// and, where the row's result allows it, by the payload and the host's last acknowledgement.
TEST_P(HidTransferResultTest, EndsTheTransferWithTheResultOfItsCause)
{
    const auto& c = GetParam();
    ASSERT_TRUE(connect());
    // Arranged after connecting, so that the device exists and the faults and the count of
    // successful writes apply to the transfer itself.
    c.arrange(sim);
    const auto payload = makePayload(c.size);

    if (c.side == Side::kHostSends)
    {
        EXPECT_EQ(send(0x05, payload), c.expected);
        return;
    }

    sim.startTransfer(0x31, payload);
    RecordingHidListener::Event done;
    ASSERT_TRUE(listener.waitFor(Kind::kRecvCompleted, 1, kTransferWaitMs, &done));
    // Holds for refused starts too: the listener hears of a receive before it hears that the start
    // report was invalid, so starts and completions stay paired.
    EXPECT_EQ(listener.count(Kind::kRecvStarted), 1);
    EXPECT_EQ(done.result, c.expected);
    if (c.expected == HidDeviceManager::kInvalidStartReport)
    {
        // Refused without an acknowledgement.
        EXPECT_TRUE(sim.hostReports().empty());
    }
    // In the table these are the two results that come with all of the payload. The other device
    // rows end earlier, leave hostEnding at 0 and have no ending to compare.
    if (c.expected == HidDeviceManager::kCrcMismatch || c.expected == HidDeviceManager::kSuccess)
    {
        EXPECT_EQ(bytesOf(done.payload), bytesOf(payload)); // handed on as assembled
        // The completion event does not show that the simulated device has its ending yet, so that
        // is awaited separately before at(0) is read.
        ASSERT_TRUE(sim.waitForAnswerEndings(1, kTransferWaitMs));
        EXPECT_EQ(sim.answerEndings().at(0), c.hostEnding);
    }
}

// Google Test appends the name to the test's own, as in .../SilenceMidAnswer, so row names must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Causes, HidTransferResultTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidLinkFixture, UnplugDuringATransferEndsItWithoutWaitingForTheTimeOutsAndThePollCloses)
{
    ASSERT_TRUE(connect());
    SimulatedVelio::Faults f;
    f.silentAfterDataReport = 2; // the send would otherwise wait five seconds
    sim.setFaults(f);
    auto payload = makePayload(4096);
    ASSERT_TRUE(manager->sendData(0x05, payload));
    // The start report and two data reports. The second data report is the one left unanswered, so
    // the sender is in its wait when the device goes.
    ASSERT_TRUE(sim.waitForHostReports(3, kTransferWaitMs));
    sim.unplug();

    RecordingHidListener::Event done;
    ASSERT_TRUE(listener.waitFor(Kind::kSendCompleted, 1, kTransferWaitMs, &done));
    // The result proves that the unplug ended the wait: had the time-out run out instead, it would
    // be kDataAckTimeout.
    EXPECT_EQ(done.result, HidDeviceManager::kCanceled);
    // The completion above was awaited without polling, whereas the disconnect is awaited through
    // the poll. Only after it does the test expect a new send to be turned down.
    EXPECT_TRUE(pollUntil(Kind::kDisconnected, 1));
    auto refused = makePayload(1);
    EXPECT_FALSE(manager->sendData(0x05, refused));
}

// Here the device stays plugged in and the close comes from the manager's side, yet the running
// receive must end with the same kCanceled as after an unplug.
TEST_F(HidLinkFixture, ClosingTheDeviceEndsATransferInProgressAndReportsTheClose)
{
    ASSERT_TRUE(connect());
    // Taken while connected: the first recorded event carries the identifier that the manager
    // needs to close this device.
    const auto id = listener.events().at(0).devices[0];
    SimulatedVelio::Faults f;
    // One data report of the 69 for 4096 bytes arrives, then nothing, so the receiver is waiting
    // for the second when the device is closed.
    f.silentAfterAnswerDataReports = 1;
    sim.setFaults(f);
    sim.startTransfer(0x31, makePayload(4096));
    ASSERT_TRUE(sim.waitForHostReports(2, kTransferWaitMs)); // start and first data acknowledged
    manager->disconnectedHidDevice(id);

    RecordingHidListener::Event done;
    ASSERT_TRUE(listener.waitFor(Kind::kRecvCompleted, 1, kTransferWaitMs, &done));
    EXPECT_EQ(done.result, HidDeviceManager::kCanceled);
    RecordingHidListener::Event closed;
    ASSERT_TRUE(listener.waitFor(Kind::kDisconnected, 1, kTransferWaitMs, &closed));
    // The report must name exactly the device that was closed, and no other.
    EXPECT_EQ(closed.devices, juce::StringArray(id));
}

TEST_F(HidLinkFixture, ACompletionWithoutAListenerIsLoggedAndGoesNowhere)
{
    ASSERT_TRUE(connect());
    SimulatedVelio::Faults f;
    // Leaves the send waiting for its start acknowledgement, so that it is still open when the
    // listener is taken away.
    f.silentAfterStart = true;
    sim.setFaults(f);
    auto payload = makePayload(10);
    ASSERT_TRUE(manager->sendData(0x05, payload));
    ASSERT_TRUE(sim.waitForHostReports(1, kTransferWaitMs));
    LogCapture log;
    // Must come while the send is pending: the completion caused by the unplug then finds no
    // listener.
    manager->finish();
    sim.unplug(); // ends the send at once
    // The text is compared as it stands, so a change to the logged wording or spelling needs the
    // same change here.
    EXPECT_TRUE(log.waitFor("m_pHidDevMgr->m_pListene == nullptr", kTransferWaitMs));
    // Checked after the log line, which shows that the completion has been handled; checked
    // earlier, a count of 0 could just mean that it had not happened yet.
    EXPECT_EQ(listener.count(Kind::kSendCompleted), 0);
}

TEST_F(HidLinkFixture, AnUnplugWhileNothingIsTransferredStartsNoReceive)
{
    ASSERT_TRUE(connect());
    // The device has sent something, so the receiver holds an old report.
    const auto block = makePayload(100, 4);
    sim.startTransfer(0x31, block);
    ASSERT_TRUE(listener.waitFor(Kind::kRecvCompleted, 1, kTransferWaitMs));
    sim.unplug();
    ASSERT_TRUE(pollUntil(Kind::kDisconnected, 1));
    // A stray wake-up misread as a transfer would come before the next real
    // one, which the receiver handles in turn.
    sim.plugInto(bus);
    // Counts run over the whole test, so 2 means the connection after the replug and not the first
    // one.
    ASSERT_TRUE(pollUntil(Kind::kConnected, 2));
    sim.startTransfer(0x31, block);
    RecordingHidListener::Event second;
    ASSERT_TRUE(listener.waitFor(Kind::kRecvCompleted, 2, kTransferWaitMs, &second));
    EXPECT_EQ(second.result, HidDeviceManager::kSuccess);
    // Two real transfers, two starts and two completions. A receive begun by the unplug would add
    // a third, or take the place of `second` with a failed result.
    EXPECT_EQ(listener.count(Kind::kRecvStarted), 2);
    EXPECT_EQ(listener.count(Kind::kRecvCompleted), 2);
    EXPECT_EQ(listener.count(Kind::kSendCompleted), 0);
}

TEST_F(HidLinkFixture, ACompletionOfAnEarlierConnectionIsNotReported)
{
    ASSERT_TRUE(connect());
    // The receiver is held in its start callback while the device is
    // unplugged and plugged in again.
    struct Gate
    {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        // Atomic because the test polls it without taking `m`, unlike `open`, which is read and
        // written under the mutex for the condition variable.
        std::atomic<bool> entered{false};
    };
    // Shared with the callback, which is stored in the fixture's listener and so outlives the
    // locals of this test.
    auto gate = std::make_shared<Gate>();
    listener.onEvent = [gate](const RecordingHidListener::Event& e)
    {
        // Other events pass straight through; the disconnect and reconnect must still be recorded
        // while the receiver is held.
        if (e.kind != Kind::kRecvStarted)
            return;
        gate->entered = true;
        std::unique_lock<std::mutex> lock(gate->m);
        // Bounded, so a failed assertion before the gate opens cannot leave the receiver blocked
        // for good.
        gate->cv.wait_for(lock, std::chrono::milliseconds(kTransferWaitMs), [&] { return gate->open; });
    };
    sim.startTransfer(0x31, makePayload(4096));
    for (int waited = 0; waited < kTransferWaitMs && !gate->entered; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(gate->entered);
    sim.unplug();
    ASSERT_TRUE(pollUntil(Kind::kDisconnected, 1));
    sim.plugInto(bus);
    ASSERT_TRUE(pollUntil(Kind::kConnected, 2));

    LogCapture log;
    {
        // Set under the mutex so that the change cannot fall between the waiter's check of `open`
        // and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    EXPECT_TRUE(log.waitFor("transfer of an earlier connection: completion ignored", kTransferWaitMs));
    EXPECT_EQ(listener.count(Kind::kRecvCompleted), 0);
}

TEST_F(HidLinkFixture, ADataReportThatWakesTheIdleReceiverIsRefusedUnderTheLastTransfersType)
{
    ASSERT_TRUE(connect());
    sim.startTransfer(0x31, makePayload(10));
    ASSERT_TRUE(listener.waitFor(Kind::kRecvCompleted, 1, kTransferWaitMs));
    // The ending of the first transfer must be in before the host's reports are counted, or it
    // would look like an answer to the stray report.
    ASSERT_TRUE(sim.waitForAnswerEndings(1, kTransferWaitMs));
    const auto acknowledgements = sim.hostReports().size();

    // 0x55 differs from the 0x31 of the finished transfer, so the check of dataType below can tell
    // the remembered type from one taken out of the stray report.
    const auto stray = dataReport(0x55, 1, makePayload(60));
    sim.sendRawReport(stray.data(), 64);
    RecordingHidListener::Event refused;
    ASSERT_TRUE(listener.waitFor(Kind::kRecvCompleted, 2, kTransferWaitMs, &refused));
    // The refusal is announced as a receive of its own, with a start and a completion but an empty
    // payload.
    EXPECT_EQ(listener.count(Kind::kRecvStarted), 2);
    EXPECT_EQ(refused.result, HidDeviceManager::kInvalidStartReport);
    EXPECT_EQ(refused.dataType, 0x31);
    EXPECT_EQ(refused.payload.getSize(), 0u);
    EXPECT_EQ(sim.hostReports().size(), acknowledgements); // nothing acknowledged
}
