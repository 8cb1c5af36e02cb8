// Connection handling and the refusals of sendData.
#include "tests/device/HidLinkFixture.h"

#include "device/HidDeviceRecvThread.h"
#include "device/HidDeviceSendThread.h"
#include "device/ombrix/HidManager.h"
#include "foundation/KzxLog.h"

using namespace velio_test;

TEST_F(HidLinkFixture, OpensTheDeviceAndNamesItByProductLocationAndArrivalCount)
{
    ASSERT_TRUE(connect());
    const auto connected = listener.events().at(0).devices;
    ASSERT_EQ(connected.size(), 1);
    const auto parts = juce::StringArray::fromTokens(connected[0], ",", "");
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], "VELIO");
    EXPECT_EQ(parts[1], juce::String(0x14100000L));
    EXPECT_GE(parts[2].getIntValue(), 1);
}

TEST_F(HidLinkFixture, AReplugGivesANewIdentifierAndAFreshConnection)
{
    ASSERT_TRUE(connect());
    const auto first = listener.events().at(0).devices[0];
    sim.unplug();
    ASSERT_TRUE(pollUntil(Kind::kDisconnected, 1));
    RecordingHidListener::Event gone;
    ASSERT_TRUE(listener.waitFor(Kind::kDisconnected, 1, 0, &gone));
    EXPECT_EQ(gone.devices, juce::StringArray(first));

    sim.plugInto(bus);
    ASSERT_TRUE(pollUntil(Kind::kConnected, 2));
    RecordingHidListener::Event again;
    ASSERT_TRUE(listener.waitFor(Kind::kConnected, 2, 0, &again));
    const auto second = again.devices[0];
    EXPECT_NE(second, first);
    EXPECT_EQ(juce::StringArray::fromTokens(second, ",", "")[2].getIntValue(),
              juce::StringArray::fromTokens(first, ",", "")[2].getIntValue() + 1);
    EXPECT_EQ(send(0x30, juce::MemoryBlock()), HidDeviceManager::kSuccess);
}

TEST_F(HidLinkFixture, OfTwoDevicesOnlyTheFirstMatchedIsOpened)
{
    SimulatedVelio second(SimulatedVelio::velioDescription(0x14200000));
    ASSERT_TRUE(connect());
    second.plugInto(bus);
    for (int i = 0; i < 20; ++i)
    {
        manager->timerCallback();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(listener.count(Kind::kConnected), 1);
    EXPECT_TRUE(listener.events().at(0).devices[0].contains(",336592896,"));
    EXPECT_EQ(send(0x30, juce::MemoryBlock()), HidDeviceManager::kSuccess);
    EXPECT_EQ(sim.requests().size(), 1u);
    EXPECT_TRUE(second.requests().empty());
    second.unplug();
}

TEST_F(HidLinkFixture, AnIdentifierThatVanishedBeforeTheOpenConnectsNothing)
{
    manager->initialize(&listener);
    manager->connectedHidDevice("VELIO,0,999");
    // The open runs on the manager's thread; a poll afterwards still finds the real device.
    sim.plugInto(bus);
    ASSERT_TRUE(pollUntil(Kind::kConnected, 1));
    EXPECT_EQ(listener.count(Kind::kConnected), 1);
    EXPECT_NE(listener.events().at(0).devices[0], "VELIO,0,999");
}

TEST_F(HidLinkFixture, WithoutAListenerThePollDoesNothingAndSendsAreRefused)
{
    LogCapture log;
    sim.plugInto(bus);
    manager->timerCallback();
    EXPECT_EQ(ombrix::gHidManager, nullptr); // the library was not even started
    auto payload = makePayload(1);
    EXPECT_FALSE(manager->sendData(0x05, payload));
    EXPECT_TRUE(log.contains("m_pListener == nullptr"));
    EXPECT_FALSE(log.contains("m_pHidInput == nullptr")); // the first refusal ends the checks
}

TEST(HidThreadStatus, NamesEveryStatusForTheLog)
{
    const char* send[] = {"kDoNothing", "kPreStartDataSending", "kStartDataSending", "kDataSending"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(HidDeviceSendThread::eStatusUtil::toIdentifier(i).toString(), send[i]);
    const char* recv[] = {"kDoNothing", "kStartDataRecving", "kDataRecving"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(HidDeviceRecvThread::eStatusUtil::toIdentifier(i).toString(), recv[i]);
}

TEST_F(HidLinkFixture, InitializeRefusesANullListener)
{
    LogCapture log;
    manager->initialize(nullptr);
    EXPECT_TRUE(log.contains("listener == nullptr"));
    manager->timerCallback();
    EXPECT_EQ(ombrix::gHidManager, nullptr);
}

TEST_F(HidLinkFixture, SendsWithoutAnOpenDeviceAreRefused)
{
    manager->initialize(&listener);
    LogCapture log;
    auto payload = makePayload(1);
    EXPECT_FALSE(manager->sendData(0x05, payload));
    EXPECT_TRUE(log.contains("m_pHidInput == nullptr"));
    EXPECT_FALSE(log.contains("m_pListener == nullptr"));
}

TEST_F(HidLinkFixture, ASendWhileASendRunsIsRefusedNamingTheSendersState)
{
    ASSERT_TRUE(connect());
    SimulatedVelio::Faults f;
    f.silentAfterStart = true;
    sim.setFaults(f);
    auto payload = makePayload(10);
    ASSERT_TRUE(manager->sendData(0x05, payload));
    ASSERT_TRUE(sim.waitForHostReports(1, kTransferWaitMs));
    LogCapture log;
    EXPECT_FALSE(manager->sendData(0x05, payload));
    EXPECT_TRUE(log.contains("Send Status(kStartDataSending(2)) != kDoNothing"));
}

TEST_F(HidLinkFixture, ASendWhileAReceiveRunsIsRefusedNamingTheReceiversState)
{
    ASSERT_TRUE(connect());
    SimulatedVelio::Faults f;
    f.silentAfterAnswerDataReports = 0;
    sim.setFaults(f);
    sim.startTransfer(0x31, makePayload(100));
    ASSERT_TRUE(listener.waitFor(Kind::kRecvStarted, 1, kTransferWaitMs));
    LogCapture log;
    auto payload = makePayload(10);
    EXPECT_FALSE(manager->sendData(0x05, payload));
    EXPECT_TRUE(log.contains("Recv Status(kStartDataRecving(1)) != kDoNothing"));
}

TEST_F(HidLinkFixture, ASendIssuedFromTheCompletionCallbackIsAccepted)
{
    // The threads are idle before they report, so a listener may go on at once.
    ASSERT_TRUE(connect());
    struct State
    {
        std::atomic<bool> accepted{false};
        std::atomic<int> sends{0};
    };
    auto state = std::make_shared<State>();
    auto* m = manager;
    listener.onEvent = [state, m](const RecordingHidListener::Event& e)
    {
        if (e.kind == Kind::kSendCompleted && state->sends.fetch_add(1) == 0)
        {
            auto next = makePayload(3);
            state->accepted.store(m->sendData(0x06, next));
        }
    };
    EXPECT_EQ(send(0x05, makePayload(3)), HidDeviceManager::kSuccess);
    EXPECT_TRUE(listener.waitFor(Kind::kSendCompleted, 2, kTransferWaitMs));
    EXPECT_TRUE(state->accepted.load());
    ASSERT_TRUE(sim.waitForRequests(2, kTransferWaitMs));
    EXPECT_EQ(sim.requests().at(1).dataType, 0x06);
}

TEST_F(HidLinkFixture, DeletingTheManagerDuringATransferReportsNothingAndEnds)
{
    ASSERT_TRUE(connect());
    SimulatedVelio::Faults f;
    f.silentAfterStart = true;
    sim.setFaults(f);
    auto payload = makePayload(10);
    ASSERT_TRUE(manager->sendData(0x05, payload));
    ASSERT_TRUE(sim.waitForHostReports(1, kTransferWaitMs));
    manager->finish();
    HidDeviceManager::deleteInstance();
    manager = HidDeviceManager::getInstance(); // for TearDown
    EXPECT_EQ(listener.count(Kind::kSendCompleted), 0);
}

TEST_F(HidLinkFixture, ThePollDoesNotWaitBehindAReportWriteThatBlocks)
{
    ASSERT_TRUE(connect());
    sim.device()->setWriteDelay(std::chrono::milliseconds(1500));
    auto payload = makePayload(10);
    ASSERT_TRUE(manager->sendData(0x05, payload));
    for (int waited = 0; waited < 5000 && sim.device()->getWriteAttemptCount() == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(sim.device()->getWriteAttemptCount(), 1); // the start report's write is under way
    manager->timerCallback();
    // The poll came back while the write was still blocked.
    EXPECT_EQ(sim.device()->getWrittenReportCount(), 0);
    sim.device()->setWriteDelay(std::chrono::microseconds(0));
    EXPECT_TRUE(listener.waitFor(Kind::kSendCompleted, 1, kTransferWaitMs));
}

// Quit must not hang behind a report write, nor kill the thread in it (that
// would end the whole process): after the bounded stop the manager is kept
// alive for the thread and deleting it returns.
TEST_F(HidLinkFixture, DeletingTheManagerWhileAWriteBlocksLetsTheThreadFinishOnAManagerKeptAlive)
{
    juce::TemporaryFile logFile("txt");
    infra::KzxLog::setLogFileForTesting(logFile.getFile());
    ASSERT_TRUE(connect());
    sim.device()->setWriteDelay(std::chrono::milliseconds(8000)); // beyond the threads' 3 + 1 s
    auto payload = makePayload(10);
    ASSERT_TRUE(manager->sendData(0x05, payload));
    for (int waited = 0; waited < 5000 && sim.device()->getWriteAttemptCount() == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(sim.device()->getWriteAttemptCount(), 1); // the start report's write is under way
    LogCapture log;
    manager->finish();
    const auto before = juce::Time::getMillisecondCounter();
    HidDeviceManager::deleteInstance();
    const auto took = juce::Time::getMillisecondCounter() - before;
    EXPECT_LT(took, 7000u) << "deleting waited for the write";
    EXPECT_EQ(sim.device()->getWrittenReportCount(), 0); // the write still blocks
    EXPECT_TRUE(log.contains("virtual HidDeviceSendThread::~HidDeviceSendThread() - 1"));

    // The write ends on the manager that was kept; nothing is reported.
    for (int waited = 0; waited < kTransferWaitMs && sim.device()->getWrittenReportCount() == 0; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sim.device()->getWrittenReportCount(), 1);
    EXPECT_EQ(listener.count(Kind::kSendCompleted), 0);
    manager = HidDeviceManager::getInstance(); // for TearDown
    infra::KzxLog::setLogFileForTesting({});
}

// Stray acknowledgements wake the idle sender at any moment, also while
// sendData hands it the next payload: only compare-and-exchange on both sides
// keeps such a wake-up from overwriting an accepted send, which would then
// never run and never complete.
TEST_F(HidLinkFixture, EveryAcceptedSendCompletesExactlyOnceWhileStrayAcknowledgementsFlood)
{
    ASSERT_TRUE(connect());
    std::atomic<bool> flooding{true};
    std::thread flood(
        [&]
        {
            juce::uint16 seq = 0;
            while (flooding.load())
            {
                // Each differs from the one before, so the library's filter
                // of repeated reports lets every one through.
                const auto stray = ackReport(0xA9, 0x05, ++seq);
                sim.device()->sendInputReport(stray.data(), 64);
                std::this_thread::yield();
            }
        });

    int accepted = 0;
    auto payload = makePayload(8);
    for (int attempt = 0; attempt < 20000; ++attempt)
    {
        if (!manager->sendData(0x05, payload))
            continue;
        ++accepted;
        if (!listener.waitFor(Kind::kSendCompleted, accepted, kTransferWaitMs))
            break;
    }
    flooding = false;
    flood.join();
    ASSERT_GT(accepted, 1000);
    EXPECT_EQ(listener.count(Kind::kSendCompleted), accepted) << "an accepted send was lost";

    // One more, after the flood: a duplicate completion of an earlier send
    // would come before its own.
    ASSERT_TRUE(manager->sendData(0x05, payload));
    ASSERT_TRUE(listener.waitFor(Kind::kSendCompleted, accepted + 1, kTransferWaitMs));
    EXPECT_EQ(listener.count(Kind::kSendCompleted), accepted + 1);
}

// The sequence manager is deleted right after finish: a framing thread that is
// inside a call into it must have left it by then. A call that outlasts the
// bound does not hold finish up for good (and says so in the log).
namespace
{
struct ListenerCallCase
{
    const char* name;
    int callMs;          // how long the listener's send completion takes
    bool finishWaitsOut; // finish returns only after the call ended
};

void PrintTo(const ListenerCallCase& c, std::ostream* os)
{
    *os << c.name;
}

class FinishDuringAListenerCall : public HidLinkFixture, public ::testing::WithParamInterface<ListenerCallCase>
{
};
} // namespace

TEST_P(FinishDuringAListenerCall, ReturnsOnceNoCallIntoTheListenerRunsOrAfterItsBound)
{
    ASSERT_TRUE(connect());
    struct State
    {
        std::atomic<bool> inside{false};
        std::atomic<bool> left{false};
    };
    auto state = std::make_shared<State>();
    const int callMs = GetParam().callMs;
    listener.onEvent = [state, callMs](const RecordingHidListener::Event& e)
    {
        if (e.kind != Kind::kSendCompleted)
            return;
        state->inside.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(callMs));
        state->left.store(true);
    };
    auto payload = makePayload(3);
    ASSERT_TRUE(manager->sendData(0x05, payload));
    for (int waited = 0; waited < kTransferWaitMs && !state->inside.load(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(state->inside.load());

    LogCapture log;
    const auto before = juce::Time::getMillisecondCounter();
    manager->finish();
    const auto took = static_cast<int>(juce::Time::getMillisecondCounter() - before);

    if (GetParam().finishWaitsOut)
    {
        EXPECT_TRUE(state->left.load()) << "finish returned while the listener was still being called";
        EXPECT_FALSE(log.contains("a call into the listener still runs"));
    }
    else
    {
        EXPECT_FALSE(state->left.load());
        EXPECT_GE(took, 1500) << "finish gave up early";
        EXPECT_LT(took, callMs) << "finish waited without a bound";
        EXPECT_TRUE(log.contains("void HidDeviceManager::finish() - a call into the listener still runs"));
        for (int waited = 0; waited < kTransferWaitMs && !state->left.load(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FinishDuringAListenerCall,
                         ::testing::Values(ListenerCallCase{"EndingSoon", 300, true},
                                           ListenerCallCase{"OutlastingTheBound", 4000, false}),
                         [](const ::testing::TestParamInfo<ListenerCallCase>& info)
                         { return std::string(info.param.name); });
