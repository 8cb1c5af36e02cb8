// The sequence manager's own machinery over a scripted link: the listener
// round, connection and disconnection, clean-up, the thread hops, the timers
// and the progress, the announcement, the bounded ends, and which request a
// context and an answer belong to.
#include "tests/data/ProjectDataTestSupport.h"
#include "tests/device/SequenceTestSupport.h"

#include "data/DirectorySettingManager.h"
#include "data/PatternDataManager.h"
#include "data/ProjectDataManager.h"

#include <cstring>
#include <thread>

using namespace velio_test;
using namespace velio_test::mechanics;
using Manager = HidSequenceManager;

namespace
{
// Drives HidSequenceManager with the test in the role of the link. Requests pass through the
// requestor to link, which records them, while sendCompletes and answer feed the results back as
// the device manager would. The requestor holds one request in flight and one in reservation, and
// most tests look at how an event moves or clears these two. Work is spread over a manager thread
// and the message thread, so a test waits for a callback, a send or a settled thread before it
// checks state.
constexpr juce::uint8 kNone = HidSequenceRequestor::kNone;
// Upper limit for waiting on a silence report: the time-out itself plus three seconds for slow
// thread hand-overs.
constexpr int kSilenceBoundMs = HidSequenceRequestor::kSilenceTimeoutMs + 3000;

// A listener that runs an action inside its call, on the caller's thread.
class ActingListener : public SequenceCallRecorder
{
  public:
    using SequenceCallRecorder::SequenceCallRecorder;
    // The call is recorded before the action runs, so it appears in the events even when the
    // action blocks or removes listeners.
    void connectionChanged() override
    {
        SequenceCallRecorder::connectionChanged();
        if (action)
            action();
    }
    std::function<void()> action;
};

// Merges the events of several recorders into one list of tags in time order. The pairs compare by
// time first and by tag when the times are equal. If out is given, it also receives the times.
std::vector<std::string> callOrder(std::initializer_list<const SequenceCallRecorder*> listeners,
                                   std::vector<std::pair<SeqClock::time_point, std::string>>* out = nullptr)
{
    std::vector<std::pair<SeqClock::time_point, std::string>> all;
    for (const auto* l : listeners)
        for (const auto& e : l->events())
            all.emplace_back(e.time, l->tag);
    std::stable_sort(all.begin(), all.end());
    if (out != nullptr)
        *out = all;
    std::vector<std::string> order;
    for (const auto& p : all)
        order.push_back(p.second);
    return order;
}
} // namespace

//==============================================================================
// Listener round

TEST_F(SequenceManagerFixture, CallsTheLastRegisteredListenerFirstAndAListenerAddedTwiceOnce)
{
    // The fixture's own listener is taken out so that just the three below make up the round.
    manager->removeListener(&listener);
    SequenceCallRecorder a("a"), b("b"), c("c");
    manager->addListener(&a);
    manager->addListener(&b);
    // Adding a again must neither duplicate nor move it. If it moved to the end of the list, the
    // order would be c, a, b instead of c, b, a.
    manager->addListener(&a);
    manager->addListener(&c);
    connect();
    // The first one registered is called last, so once a has been called, b and c have been as
    // well.
    ASSERT_TRUE(a.waitFor("connectionChanged"));
    EXPECT_EQ(callOrder({&a, &b, &c}), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_FALSE(a.events().at(0).onMessageThread);
    for (auto* l : {&a, &b, &c})
        manager->removeListener(l);
}

TEST_F(SequenceManagerFixture, AListenerRemovedDuringTheRoundIsNotCalled)
{
    manager->removeListener(&listener);
    SequenceCallRecorder a("a"), b("b");
    ActingListener c("c");
    manager->addListener(&a);
    manager->addListener(&b);
    manager->addListener(&c);
    // c is called first because it was registered last, so b leaves the list before its turn. The
    // removal comes from within a callback and must not wait for that same callback to end.
    c.action = [&] { manager->removeListener(&b); };
    connect();
    ASSERT_TRUE(a.waitFor("connectionChanged"));
    EXPECT_EQ(b.count("connectionChanged"), 0);
    EXPECT_EQ(callOrder({&a, &b, &c}), (std::vector<std::string>{"c", "a"}));
    manager->removeListener(&a);
    manager->removeListener(&c);
}

TEST_F(SequenceManagerFixture, TheRoundStopsWhenEveryListenerLeftDuringIt)
{
    manager->removeListener(&listener);
    SequenceCallRecorder a("a");
    ActingListener b("b");
    manager->addListener(&a);
    manager->addListener(&b);
    // b is called first and removes itself as well as a, so the list is empty when control returns
    // to the round.
    b.action = [&]
    {
        manager->removeListener(&b);
        manager->removeListener(&a);
    };
    connect();
    ASSERT_TRUE(b.waitFor("connectionChanged"));
    // The next round reaches nobody; the first one did not reach a either.
    manager->addListener(&listener);
    juce::StringArray none;
    manager->onHidDisconnected(none);
    // Once the second round has reached the fixture's listener, the first one is over, and the
    // zero count for a can no longer change.
    ASSERT_TRUE(listener.waitFor("connectionChanged"));
    EXPECT_EQ(a.count("connectionChanged"), 0);
    EXPECT_EQ(b.count("connectionChanged"), 1);
}

TEST_F(SequenceManagerFixture, RemoveListenerReturnsOnlyAfterACallRunningOnAnotherThreadEnded)
{
    ActingListener slow("slow");
    // removedDuringCall starts as true, so the test fails if the callback never gets as far as
    // storing what it saw.
    std::atomic<bool> removing{false}, removed{false}, removedDuringCall{true}, entered{false};
    slow.action = [&]
    {
        entered = true;
        // The callback stays active until the other thread is about to call removeListener, then
        // gives it 100 ms more. If removeListener did not wait, removed would be true by the time
        // it is read.
        pumpUntil([&] { return removing.load(); }, 3000);
        // Time for removeListener to reach its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        removedDuringCall = removed.load();
    };
    manager->addListener(&slow);
    juce::StringArray devices("VELIO,1,1");
    manager->onHidConnected(devices);
    ASSERT_TRUE(pumpUntil([&] { return entered.load(); }, 3000));

    std::thread remover(
        [&]
        {
            removing = true;
            manager->removeListener(&slow);
            removed = true;
        });
    remover.join();
    EXPECT_FALSE(removedDuringCall.load());

    // And it is not called again.
    manager->onHidDisconnected(devices);
    // The count of 2 covers the connection and the disconnection. The second round has then
    // reached the fixture's listener, which was registered before slow and so is called after it
    // would have been.
    ASSERT_TRUE(listener.waitFor("connectionChanged", 2));
    EXPECT_EQ(slow.count("connectionChanged"), 1);
}

TEST_F(SequenceManagerFixture, AListenerWhoseMarkerIsGoneIsRefusedWithALogLine)
{
    LogCapture log;
    SequenceCallRecorder damaged("damaged");
    const std::uint32_t cleared = 0;
    // Zeroes the first four bytes of the ExistenceConfirmable base inside the recorder. The inner
    // cast matters because that base need not lie at the start of the object.
    std::memcpy(static_cast<void*>(static_cast<infra::ExistenceConfirmable*>(&damaged)), &cleared, sizeof(cleared));
    manager->addListener(&damaged);
    manager->addListener(nullptr);
    EXPECT_TRUE(log.contains("void HidSequenceManager::addListener(HidSequenceManagerListener *) - "
                             "KZX_EXISTS (new_listener)"));

    connect();
    ASSERT_TRUE(listener.waitFor("connectionChanged"));
    EXPECT_EQ(damaged.count("connectionChanged"), 0);
}

//==============================================================================
// Connection, disconnection and clean-up

TEST_F(SequenceManagerFixture, AConnectionDropsThePendingRequestAndEndsTheOneInFlight)
{
    // This leaves before any connection was reported, so the pattern request (0x30) is already in
    // flight when the connection arrives.
    manager->requestGetPatternInfo();
    ASSERT_TRUE(link.waitForSends(1));
    manager->requestDeleteProject(3);
    // The request is queued from the test thread. The manager thread has to work through it before
    // the reservation can be read.
    ASSERT_TRUE(settleManagerThread());
    ASSERT_EQ(pump().getReservation().dataType, 0x01);

    connect();
    EXPECT_TRUE(manager->connected.load());
    EXPECT_EQ(pump().currentDataType.load(), kNone);
    EXPECT_EQ(pump().getReservation().dataType, kNone);
    EXPECT_EQ(pump().getReservation().priority, 0);

    // The pump is free: the next request leaves.
    manager->requestGetProjectInfo();
    // The second send is the new 0x00 and not the delete (0x01), which shows that the pending
    // request was dropped and not merely delayed.
    ASSERT_TRUE(link.waitForSends(2));
    EXPECT_EQ(link.sends().at(1).dataType, 0x00);
}

TEST_F(SequenceManagerFixture, ResetRequestDropsThePendingRequestAndLeavesTheOneInFlight)
{
    connect();
    manager->requestImportProjectData(3);
    ASSERT_TRUE(link.waitForSends(1));
    manager->requestGetProjectInfo();
    ASSERT_TRUE(settleManagerThread());
    ASSERT_EQ(pump().getReservation().dataType, 0x00);

    manager->resetRequest(); // the message thread, as the pages call it
    // Only the reservation is emptied. The import stays in flight because the device is still
    // working on it and its answer must find its request.
    EXPECT_EQ(pump().getReservation().dataType, kNone);
    EXPECT_EQ(pump().currentDataType.load(), 0x03);

    // The copy goes on; nothing else follows its end.
    answer(0x03, blockOf({2}));
    ASSERT_TRUE(listener.waitFor("importProjectDataResponsed"));
    // A status of 2 in answer to an import means that the device is busy, which ends the copy. The
    // next send being 0x30 then proves that the dropped 0x00 did not come back.
    EXPECT_EQ(listener.events().back().result, Manager::kResultDeviceBusy);
    manager->requestGetPatternInfo();
    ASSERT_TRUE(link.waitForSends(2));
    EXPECT_EQ(link.sends().at(1).dataType, 0x30);
}

TEST_F(SequenceManagerFixture, ADisconnectionCleansUpAndBothRoundsLeaveNothingPendingOrInFlight)
{
    connect();
    manager->requestImportProjectData(2);
    ASSERT_TRUE(link.waitForSends(1));
    manager->requestCancel();
    ASSERT_TRUE(pumpUntil([&] { return manager->importItem.cancel.load(); }, 3000));
    manager->requestGetProjectInfo();
    ASSERT_TRUE(pumpUntil([&] { return pump().getReservation().dataType == 0x00; }, 3000));
    // Set by hand so that the check after the disconnection sees a change and not a value that was
    // already true.
    manager->requestFinished = false;

    juce::StringArray devices("VELIO,1,1");
    manager->onHidDisconnected(devices);
    ASSERT_TRUE(listener.waitFor("connectionChanged", 2));
    EXPECT_FALSE(manager->connected.load());
    EXPECT_TRUE(manager->requestFinished.load());
    EXPECT_FALSE(manager->importItem.cancel.load());
    EXPECT_EQ(pump().currentDataType.load(), kNone);
    EXPECT_EQ(pump().getReservation().dataType, kNone);
    // Still the import alone: the pending 0x00 must not slip out in the moment when the request in
    // flight is ended.
    EXPECT_EQ(link.count(), 1u);
}

// One kind of copy: how to start it, the data type it travels under, the timer that follows its
// progress, and the callback that tells it was announced.
struct CleanUpCase
{
    const char* name;
    std::function<void(Manager&)> start;
    juce::uint8 dataType;
    int timerId;
    std::string startedCallback;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name.
// Without it, a failure would show the struct as raw bytes.
void PrintTo(const CleanUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class CleanUpTest : public SequenceManagerFixture, public ::testing::WithParamInterface<CleanUpCase>
{
};

TEST_P(CleanUpTest, ATransportErrorStopsTheCopysTimerSetsFinishedClearsItsFlagsAndFreesThePump)
{
    const auto& c = GetParam();
    connect();
    c.start(*manager);
    // The progress timer is started with the announcement, so the checks on the timer and on
    // requestFinished are meaningful from this callback on.
    ASSERT_TRUE(listener.waitFor(c.startedCallback));
    EXPECT_TRUE(manager->isTimerRunning(c.timerId));
    EXPECT_FALSE(manager->requestFinished.load());
    manager->requestCancel();
    manager->requestGetPatternInfo(); // waits behind the copy
    // Just one copy runs in each case, so either flag shows that the cancel has arrived. It has to
    // be set before the error, or the checks for cleared flags would prove nothing.
    ASSERT_TRUE(
        pumpUntil([&] { return manager->importItem.cancel.load() || manager->exportItem.cancel.load(); }, 3000));
    // The flag belongs to the export alone. In the import case it is left as it is and merely has
    // to be false at the end.
    if (c.dataType == 0x05)
        manager->exportItem.finished = true;

    answer(c.dataType, {}, HidDeviceManager::kCrcMismatch);
    SequenceCallRecorder::Event e;
    ASSERT_TRUE(listener.waitFor("receiveErrorOccurred", 1, 3000, &e));
    EXPECT_EQ(e.dataType, c.dataType);
    EXPECT_EQ(e.result, HidDeviceManager::kCrcMismatch);
    EXPECT_FALSE(manager->isTimerRunning(c.timerId));
    EXPECT_TRUE(manager->requestFinished.load());
    EXPECT_FALSE(manager->importItem.cancel.load());
    EXPECT_FALSE(manager->exportItem.cancel.load());
    EXPECT_FALSE(manager->exportItem.finished.load());

    // The pattern request was waiting behind the copy, and its departure shows that the error
    // freed the pump and kept the reservation.
    ASSERT_TRUE(link.waitForSends(2));
    EXPECT_EQ(link.sends().at(1).dataType, 0x30);
}

// The device goes while a block is sent and its answer begins: the send and
// the receive both end with kCanceled, in either order, and the user hears of
// it once.
TEST_F(SequenceManagerFixture, AnUnplugMetByTheSendAndThenTheReceiveIsReportedOnce)
{
    connect();
    manager->requestGetPatternInfo();
    ASSERT_TRUE(waitInFlight(0x30));
    // The failed send already ends the request and is reported. The cancelled receive that follows
    // finds nothing in flight, so it is swallowed as the second half of the same event.
    sendCompletes(HidDeviceManager::kCanceled);
    answer(0x30, {}, HidDeviceManager::kCanceled);
    ASSERT_TRUE(settleManagerThread());
    EXPECT_EQ(listener.count("sendErrorOccurred"), 1);
    EXPECT_EQ(listener.count("receiveErrorOccurred"), 0);
    EXPECT_TRUE(waitIdle());

    // A receive that fails for another reason with nothing in flight is still reported.
    answer(0x80, {}, HidDeviceManager::kCrcMismatch);
    ASSERT_TRUE(settleManagerThread());
    EXPECT_EQ(listener.count("receiveErrorOccurred"), 1);
}

namespace
{
// Writes a project block followed by one pattern block for each pattern, numbered from 1, so two
// patterns give three blocks. The random folder keeps runs apart while the file name stays exactly
// as asked for. The folder has to exist before the data can be written.
juce::File writeProjectFile(const juce::String& name, int patterns)
{
    auto file =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("velio-device-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt()))
            .getChildFile(name + ".prj");
    file.getParentDirectory().createDirectory();
    juce::MemoryOutputStream bytes;
    bytes << velio_test::makeProjectBlock(name, {patterns});
    for (int i = 0; i < patterns; ++i)
        bytes << velio_test::makePatternBlock(static_cast<juce::uint8>(i + 1));
    file.replaceWithData(bytes.getData(), bytes.getDataSize());
    return file;
}

const CleanUpCase kCleanUpCases[] = {
    {"Import", [](Manager& m) { m.requestImportProjectData(1); }, 0x03, Manager::kImportProgressTimer,
     "importProjectDataRequestStarted"},
    {"Export",
     [](Manager& m)
     {
         // The file is set directly, which lets the export start without the room query (0x04)
         // that otherwise supplies it.
         m.exportItem.projectFile = writeProjectFile("Song", 2);
         m.requestExportProjectData();
     },
     0x05, Manager::kExportProgressTimer, "exportProjectDataRequestStarted"},
};
} // namespace

INSTANTIATE_TEST_SUITE_P(Copies, CleanUpTest, ::testing::ValuesIn(kCleanUpCases),
                         [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
// Errors of the link and the dispatch on the received data type

TEST_F(SequenceManagerFixture, ASendErrorOfADeleteReachesTheListenersWithItsDataTypeAndEndsIt)
{
    connect();
    manager->requestDeleteProject(4);
    ASSERT_TRUE(link.waitForSends(1));
    // The start of a delete is a 0 followed by the project index, here 4. The follow-up that asks
    // for the state carries a single 1.
    EXPECT_EQ(link.sends().at(0).payload, (std::vector<juce::uint8>{0x00, 4}));
    sendCompletes(HidDeviceManager::kStartAckTimeout);

    SequenceCallRecorder::Event e;
    ASSERT_TRUE(listener.waitFor("sendErrorOccurred", 1, 3000, &e));
    EXPECT_EQ(e.dataType, 0x01);
    EXPECT_EQ(e.result, HidDeviceManager::kStartAckTimeout);
    EXPECT_FALSE(e.onMessageThread);
    EXPECT_TRUE(waitIdle());
    EXPECT_TRUE(manager->requestFinished.load());
}

TEST_F(SequenceManagerFixture, AnAnswerIsHandledByItsOwnDataTypeAndEndsTheRequestInFlight)
{
    connect();
    // Project info (0x00) is asked for but pattern info (0x30) arrives. The handler is chosen by
    // the type of the answer, and the request in flight ends although the types differ.
    manager->requestGetProjectInfo();
    ASSERT_TRUE(link.waitForSends(1));
    sendCompletes();
    juce::MemoryBlock info(20, true);
    answer(0x30, info);
    ASSERT_TRUE(listener.waitFor("getPatternInfoResponsed"));
    EXPECT_EQ(listener.events().back().result, Manager::kResultSuccess);
    EXPECT_EQ(listener.count("getProjectInfoResponsed"), 0);
    EXPECT_TRUE(waitIdle());
}

TEST_F(SequenceManagerFixture, TheAnswerIsCopiedBeforeTheReceiveThreadsBlockIsReused)
{
    connect();
    manager->requestGetPatternInfo();
    ASSERT_TRUE(link.waitForSends(1));
    juce::MemoryBlock block(20, true);
    manager->onHidRecvCompleted(HidDeviceManager::kSuccess, 0x30, block);
    // The handling happens later on another thread. If it still referred to this block it would
    // see 3 bytes instead of 20, and the result would not be a success.
    block.setSize(3); // the receive thread's buffer, reused at once
    ASSERT_TRUE(listener.waitFor("getPatternInfoResponsed"));
    EXPECT_EQ(listener.events().back().result, Manager::kResultSuccess);
}

//==============================================================================
// Bounded ends

struct RefusalCase
{
    const char* name;
    bool connected;
    HidDeviceManager::eResult expected;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedSendTest : public SequenceManagerFixture, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(RefusedSendTest, ARefusedHandOverEndsAtOnceWithOneReportAndFreesThePump)
{
    if (GetParam().connected)
        connect();
    // The link now turns hand-overs down but still records them, which is why the next accepted
    // request is awaited as the second send.
    link.accept = false;
    manager->requestRenameProject(5, "NEW");
    SequenceCallRecorder::Event e;
    ASSERT_TRUE(listener.waitFor("sendErrorOccurred", 1, 3000, &e));
    EXPECT_EQ(e.dataType, 0x02);
    EXPECT_EQ(e.result, GetParam().expected);
    EXPECT_TRUE(waitIdle());
    EXPECT_TRUE(manager->requestFinished.load());

    link.accept = true;
    manager->requestGetPatternInfo();
    ASSERT_TRUE(link.waitForSends(2));
    EXPECT_EQ(listener.count("sendErrorOccurred"), 1);
}

INSTANTIATE_TEST_SUITE_P(BoundedEnd, RefusedSendTest,
                         ::testing::Values(RefusalCase{"DeviceConnected", true,
                                                       HidDeviceManager::kStartReportWriteError},
                                           RefusalCase{"DeviceGone", false, HidDeviceManager::kCanceled}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceManagerFixture, ARefusedFollowUpEndsTheRequestWithOneReport)
{
    connect();
    manager->requestDeleteProject(1);
    ASSERT_TRUE(link.waitForSends(1));
    sendCompletes();
    // The first request went through, and the refusal is meant for the follow-up. The answer {1,
    // 20} says that the delete is still working at 20 percent, which makes the manager ask again.
    link.accept = false;
    answer(0x01, blockOf({1, 20}));
    SequenceCallRecorder::Event e;
    ASSERT_TRUE(listener.waitFor("sendErrorOccurred", 1, 3000, &e));
    EXPECT_EQ(e.dataType, 0x01);
    EXPECT_EQ(e.result, HidDeviceManager::kStartReportWriteError);
    EXPECT_TRUE(waitIdle());
    // The refused follow-up is in the record too, as the lone 1 that asks for the state.
    EXPECT_EQ(link.sends().at(1).payload, std::vector<juce::uint8>{0x01});
    EXPECT_EQ(listener.count("deleteProjectResponsed"), 0);
}

struct SilenceCase
{
    // The second case sends an answer of type 0x77, which has no handler. It must not end the
    // request, so both cases finish with the same time-out report.
    const char* name;
    bool answerWithoutHandler;
};

void PrintTo(const SilenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SilentDeviceTest : public SequenceManagerFixture, public ::testing::WithParamInterface<SilenceCase>
{
};

TEST_P(SilentDeviceTest, ARequestWithoutAnswerEndsAfterFiveSecondsWithOneTimeOutReport)
{
    connect();
    manager->requestImportPatternData();
    ASSERT_TRUE(link.waitForSends(1));
    sendCompletes();
    if (GetParam().answerWithoutHandler)
        answer(0x77, blockOf({1, 2, 3}));
    // Taken after the last sign of life from the device. The allowance of 50 ms below covers this
    // clock being read slightly after the event that the silence is measured from.
    const auto quiet = SeqClock::now();
    manager->requestGetPatternInfo(); // waits behind it

    SequenceCallRecorder::Event e;
    ASSERT_TRUE(listener.waitFor("receiveErrorOccurred", 1, kSilenceBoundMs, &e));
    EXPECT_EQ(e.dataType, 0x31);
    EXPECT_EQ(e.result, HidDeviceManager::kDataReportTimeout);
    EXPECT_GE(e.time - quiet, std::chrono::milliseconds(HidSequenceRequestor::kSilenceTimeoutMs - 50));
    EXPECT_TRUE(manager->requestFinished.load());

    // The request that waited leaves on its own once the silent one has ended, with no new call
    // from the test.
    ASSERT_TRUE(link.waitForSends(2));
    EXPECT_EQ(link.sends().at(1).dataType, 0x30);
    EXPECT_EQ(listener.count("receiveErrorOccurred"), 1);
    EXPECT_EQ(listener.count("importPatternDataResponsed"), 0);
}

INSTANTIATE_TEST_SUITE_P(BoundedEnd, SilentDeviceTest,
                         ::testing::Values(SilenceCase{"NoAnswer", false}, SilenceCase{"AnswerWithoutHandler", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceManagerFixture, AnAnswerArrivingKeepsARequestFromTheSilenceTimeOut)
{
    connect();
    manager->requestDeleteProject(1);
    ASSERT_TRUE(link.waitForSends(1));
    sendCompletes();
    // The device keeps working for longer than the time-out, answering in between.
    const auto until = SeqClock::now() + std::chrono::milliseconds(HidSequenceRequestor::kSilenceTimeoutMs + 1500);
    // The delete itself is the first send, and each working answer adds one follow-up. Counting up
    // before the wait makes every round look for its own follow-up.
    size_t sends = 1;
    while (SeqClock::now() < until)
    {
        answer(0x01, blockOf({1, 10}));
        ASSERT_TRUE(link.waitForSends(++sends));
        sendCompletes();
        // A second between answers stays well below the time-out, while the rounds together last
        // longer than it. The request survives only if the silence is measured from the latest
        // activity and not from the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    EXPECT_EQ(listener.count("receiveErrorOccurred"), 0);
    answer(0x01, blockOf({3}));
    ASSERT_TRUE(listener.waitFor("deleteProjectResponsed"));
    EXPECT_EQ(listener.events().back().result, Manager::kResultSuccess);
}

//==============================================================================
// The version ping

TEST_F(SequenceManagerFixture, ASilentPingGives2004OnceOnTheMessageThreadThreeSecondsAfterItsSend)
{
    connect();
    manager->requestGetVersionInfo();
    ASSERT_TRUE(link.waitForSends(1));
    sendCompletes();
    const auto sent = SeqClock::now();
    // The time-out timer is started after the send has completed and needs the message loop, so
    // the test pumps until it is running.
    ASSERT_TRUE(pumpUntil([&] { return manager->isTimerRunning(Manager::kVersionTimeoutTimer); }, 3000));

    SequenceCallRecorder::Event e;
    ASSERT_TRUE(listener.waitFor("getVersionInfoResponsed", 1, 6000, &e));
    EXPECT_EQ(e.result, Manager::kResultVersionTimeout);
    EXPECT_TRUE(e.onMessageThread);
    EXPECT_GE(e.time - sent, std::chrono::milliseconds(Manager::kVersionTimeoutMs - 50));
    // The time-out also ends the ping, so the pattern request after it leaves without a wait.
    EXPECT_EQ(pump().currentDataType.load(), kNone);

    manager->requestGetPatternInfo();
    ASSERT_TRUE(link.waitForSends(2));
    EXPECT_EQ(listener.count("getVersionInfoResponsed"), 1);
    EXPECT_EQ(listener.count("receiveErrorOccurred"), 0);
}

TEST_F(SequenceManagerFixture, APingAnsweredInTimeStopsItsTimeOutWithoutACallback)
{
    connect();
    manager->requestGetVersionInfo();
    ASSERT_TRUE(link.waitForSends(1));
    sendCompletes();
    ASSERT_TRUE(pumpUntil([&] { return manager->isTimerRunning(Manager::kVersionTimeoutTimer); }, 3000));
    answer(0x81, blockOf({1, 0, 0}));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(manager->isTimerRunning(Manager::kVersionTimeoutTimer));
    // Longer than the time-out: still nothing.
    pumpUntil([] { return false; }, Manager::kVersionTimeoutMs + 300);
    // The loop above ran for longer than the time-out with a condition that is never met, so a
    // timer left running would have fired by now.
    EXPECT_EQ(listener.count("getVersionInfoResponsed"), 0);
}

TEST_F(SequenceManagerFixture, ALateVersionAnswerEndsNothingThatWentOutAfterTheTimeOut)
{
    connect();
    manager->requestGetVersionInfo();
    ASSERT_TRUE(link.waitForSends(1));
    sendCompletes();
    ASSERT_TRUE(listener.waitFor("getVersionInfoResponsed", 1, 6000));

    manager->requestDeleteProject(2);
    ASSERT_TRUE(link.waitForSends(2));
    answer(0x81, blockOf({1}));
    // Both the manager thread and the posted messages are worked through, so an ending caused by
    // the late answer would have taken effect before the check. An answer such as 0x30 does end
    // another request; a late 0x81 must not.
    ASSERT_TRUE(settleManagerThread());
    ASSERT_TRUE(deliverPostedMessages());
    EXPECT_EQ(pump().currentDataType.load(), 0x01);
    answer(0x01, blockOf({3}));
    ASSERT_TRUE(listener.waitFor("deleteProjectResponsed"));
    EXPECT_EQ(listener.count("getVersionInfoResponsed"), 1);
}

TEST_F(SequenceManagerFixture, AnotherEndOfThePingStopsItsTimeOutAndASendErrorStartsNone)
{
    connect();
    manager->requestGetVersionInfo();
    ASSERT_TRUE(link.waitForSends(1));
    sendCompletes();
    ASSERT_TRUE(pumpUntil([&] { return manager->isTimerRunning(Manager::kVersionTimeoutTimer); }, 3000));
    // An answer of another data type ends the ping as it ends any request.
    answer(0x30, juce::MemoryBlock(20, true));
    ASSERT_TRUE(listener.waitFor("getPatternInfoResponsed"));
    // The timer must stop with the ping, whatever ended it. Otherwise it would report a time-out
    // for a request that is already over.
    EXPECT_FALSE(manager->isTimerRunning(Manager::kVersionTimeoutTimer));

    manager->requestGetVersionInfo();
    ASSERT_TRUE(link.waitForSends(2));
    sendCompletes(HidDeviceManager::kStartAckTimeout);
    SequenceCallRecorder::Event e;
    ASSERT_TRUE(listener.waitFor("sendErrorOccurred", 1, 3000, &e));
    EXPECT_EQ(e.dataType, 0x81);
    EXPECT_FALSE(manager->isTimerRunning(Manager::kVersionTimeoutTimer));
    // The condition never holds, so the message loop runs for the whole period and gives a stray
    // timer the chance to fire.
    pumpUntil([] { return false; }, Manager::kVersionTimeoutMs + 300);
    EXPECT_EQ(listener.count("getVersionInfoResponsed"), 0);
}

//==============================================================================
// The announcement

TEST_F(SequenceManagerFixture, TheAnnouncementOfADeleteClearsProgressAndFinishedOnTheMessageThread)
{
    connect();
    // Stale values as an earlier operation would leave them. The announcement has to reset both,
    // or a progress display would open at 70 percent and already finished.
    manager->progress = 0.7;
    manager->requestFinished = true;
    manager->requestDeleteProject(1);
    SequenceCallRecorder::Event e;
    ASSERT_TRUE(listener.waitFor("deleteProjectRequestStarted", 1, 3000, &e));
    EXPECT_TRUE(e.onMessageThread);
    EXPECT_EQ(manager->progress.load(), 0.0);
    EXPECT_FALSE(manager->requestFinished.load());

    answer(0x01, blockOf({3}));
    ASSERT_TRUE(listener.waitFor("deleteProjectResponsed"));
    EXPECT_TRUE(manager->requestFinished.load());
}

// The responded callback must arrive and the started one must not. The answer is chosen to end the
// operation at once.
struct FastAnswerCase
{
    const char* name;
    std::function<void(Manager&)> request;
    juce::uint8 dataType;
    juce::MemoryBlock answer;
    std::string responded;
    std::string started;
};

void PrintTo(const FastAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class FastAnswerTest : public SequenceManagerFixture, public ::testing::WithParamInterface<FastAnswerCase>
{
};

TEST_P(FastAnswerTest, AnAnswerBeforeTheAnnouncementLeavesTheOperationFinishedAndUnannounced)
{
    const auto& c = GetParam();
    connect();
    LogCapture log;
    // The device answers inside the hand-over, before the pump even announces.
    link.setOnSend(
        [this, &c](juce::uint8, const juce::MemoryBlock&)
        {
            manager->onHidSendCompleted(HidDeviceManager::kSuccess);
            auto payload = c.answer;
            manager->onHidRecvCompleted(HidDeviceManager::kSuccess, c.dataType, payload);
            ASSERT_TRUE(listener.waitFor(c.responded));
        });
    c.request(*manager);
    // The number is written in decimal behind a hexadecimal prefix, which matches the log for the
    // types used here, 1 to 3, and in general for types below 10.
    ASSERT_TRUE(log.waitFor("sendReqStart dataType => 0x0" + std::to_string(c.dataType), 3000));
    // Lets any announcement that was posted run now. The zero count below then means that it was
    // suppressed and not just late.
    ASSERT_TRUE(deliverPostedMessages());

    EXPECT_EQ(listener.count(c.started), 0);
    EXPECT_TRUE(manager->requestFinished.load());
    EXPECT_FALSE(manager->isTimerRunning(Manager::kImportProgressTimer));
    EXPECT_FALSE(manager->isTimerRunning(Manager::kExportProgressTimer));
    EXPECT_EQ(pump().currentDataType.load(), kNone);
}

INSTANTIATE_TEST_SUITE_P(
    ZeroDelay, FastAnswerTest,
    ::testing::Values(FastAnswerCase{"Delete", [](Manager& m) { m.requestDeleteProject(3); }, 0x01, blockOf({3}),
                                     "deleteProjectResponsed", "deleteProjectRequestStarted"},
                      FastAnswerCase{"Rename", [](Manager& m) { m.requestRenameProject(3, "X"); }, 0x02, blockOf({0}),
                                     "renameProjectResponsed", "renameProjectRequestStarted"},
                      FastAnswerCase{"Import", [](Manager& m) { m.requestImportProjectData(3); }, 0x03, blockOf({2}),
                                     "importProjectDataResponsed", "importProjectDataRequestStarted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceManagerFixture, AnAnnouncementDeliveredAfterTheNextRequestLeftAnnouncesNeither)
{
    connect();
    LogCapture log;
    // No message loop runs until both requests went out, so neither is announced yet.
    manager->requestDeleteProject(1);
    // The last argument keeps the wait from running the message loop, so the delete's announcement
    // stays queued while its answer is handled and the next request leaves.
    ASSERT_TRUE(link.waitForSends(1, 3000, false));
    answer(0x01, blockOf({3}));
    ASSERT_TRUE(listener.waitFor("deleteProjectResponsed", 1, 3000, nullptr, false));
    manager->requestRenameProject(1, "B");
    ASSERT_TRUE(log.waitFor("sendReqStart dataType => 0x02", 3000));
    ASSERT_TRUE(deliverPostedMessages());
    // The rename's own announcement counts; the delete's finds another request.
    EXPECT_EQ(listener.count("deleteProjectRequestStarted"), 0);
    EXPECT_EQ(listener.count("renameProjectRequestStarted"), 1);
}

//==============================================================================
// Timers and progress

struct ProgressCase
{
    const char* name;
    int timerId;
    int numPatterns;
    int done;
    double before;
    double after;
};

void PrintTo(const ProgressCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgressTimerTest : public SequenceManagerFixture, public ::testing::WithParamInterface<ProgressCase>
{
};

TEST_P(ProgressTimerTest, TheProgressTimersRaiseProgressOnlyAndNeverAboveOne)
{
    const auto& c = GetParam();
    // No transfer runs, so the link's own progress is 0.
    if (c.timerId == Manager::kImportProgressTimer)
    {
        manager->importItem.numPatterns = c.numPatterns;
        manager->importItem.receivedPatterns = c.done;
    }
    else
    {
        manager->exportItem.numPatterns = c.numPatterns;
        manager->exportItem.sentPatterns = c.done;
    }
    manager->progress = c.before;
    // The tick is called directly instead of waiting for the timer, so exactly one update is
    // measured.
    manager->timerCallback(c.timerId);
    EXPECT_DOUBLE_EQ(manager->progress.load(), c.after);
}

// One of four gives 0.25, which replaces 0.0 but not 0.3. Four of four gives 1.0 and five of four
// 1.25, and neither is taken over, so a full bar is not set by this timer. With no patterns
// announced there is nothing to divide by, and the progress stays.
INSTANTIATE_TEST_SUITE_P(
    Progress, ProgressTimerTest,
    ::testing::Values(ProgressCase{"ImportOneOfFour", Manager::kImportProgressTimer, 4, 1, 0.0, 0.25},
                      ProgressCase{"ImportNeverFalls", Manager::kImportProgressTimer, 4, 1, 0.3, 0.3},
                      ProgressCase{"ImportEqualStays", Manager::kImportProgressTimer, 4, 1, 0.25, 0.25},
                      ProgressCase{"ImportNothingAnnounced", Manager::kImportProgressTimer, 0, 0, 0.1, 0.1},
                      ProgressCase{"ImportAllReceived", Manager::kImportProgressTimer, 4, 4, 0.1, 0.1},
                      ProgressCase{"ImportAboveOneIsIgnored", Manager::kImportProgressTimer, 4, 5, 0.5, 0.5},
                      ProgressCase{"ExportThreeOfEight", Manager::kExportProgressTimer, 8, 3, 0.0, 0.375},
                      ProgressCase{"ExportNeverFalls", Manager::kExportProgressTimer, 8, 3, 0.5, 0.5},
                      ProgressCase{"ExportNothingAnnounced", Manager::kExportProgressTimer, 0, 0, 0.2, 0.2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceManagerFixture, DeletePercentagesRaiseTheProgressAndEachWorkingStatusAsksAgain)
{
    connect();
    manager->requestDeleteProject(6);
    ASSERT_TRUE(listener.waitFor("deleteProjectRequestStarted"));
    // The first step raises the progress to 0.4, the second is lower and changes nothing, and the
    // third has no percentage at all. Each still means working and brings another query.
    for (auto step : {blockOf({1, 40}), blockOf({1, 30}), blockOf({1})})
    {
        // The count is read before the answer goes in, because the follow-up may leave at once and
        // would then be counted already.
        const auto before = link.count();
        answer(0x01, step);
        ASSERT_TRUE(link.waitForSends(before + 1));
        EXPECT_EQ(link.sends().back().dataType, 0x01);
        EXPECT_EQ(link.sends().back().payload, std::vector<juce::uint8>{0x01});
        EXPECT_FALSE(manager->requestFinished.load());
    }
    EXPECT_DOUBLE_EQ(manager->progress.load(), 0.4);
    answer(0x01, blockOf({1, 101})); // above 100 %: ignored
    // One start, three follow-ups from the loop and one for the answer of 101 percent. The value
    // is ignored, but the status in front of it still counts as working.
    ASSERT_TRUE(link.waitForSends(5));
    EXPECT_DOUBLE_EQ(manager->progress.load(), 0.4);
    answer(0x01, blockOf({3}));
    ASSERT_TRUE(listener.waitFor("deleteProjectResponsed"));
    EXPECT_EQ(listener.events().back().result, Manager::kResultSuccess);
    EXPECT_TRUE(manager->requestFinished.load());
    EXPECT_EQ(pump().currentDataType.load(), kNone);
}

TEST_F(SequenceManagerFixture, TheImportAnnouncementStartsItsProgressTimerOnce)
{
    connect();
    manager->requestImportProjectData(0);
    ASSERT_TRUE(listener.waitFor("importProjectDataRequestStarted"));
    EXPECT_TRUE(manager->isTimerRunning(Manager::kImportProgressTimer));
    // The announcement starts the timer but does not yet mark the import as active; no project
    // block has arrived at this point.
    EXPECT_FALSE(manager->importItem.active.load());
    answer(0x03, blockOf({0}));
    ASSERT_TRUE(listener.waitFor("importProjectDataResponsed"));
    // A status of 0 in answer to an import is a failure of the device, and it must also stop the
    // timer that the announcement started.
    EXPECT_EQ(listener.events().back().result, Manager::kResultDeviceFailure);
    EXPECT_FALSE(manager->isTimerRunning(Manager::kImportProgressTimer));
}

//==============================================================================
// Which request a context belongs to

TEST_F(SequenceManagerFixture, ARoomQueryWaitingBehindAnotherLeavesTheFileOfTheOneInFlight)
{
    connect();
    const auto missing = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("velio-no-such.prj");
    const auto good = writeProjectFile("Good", 1);
    manager->requestQueryExportableProject(missing, 1);
    ASSERT_TRUE(link.waitForSends(1));
    EXPECT_EQ(link.sends().at(0).payload, (std::vector<juce::uint8>{0, 1}));
    manager->requestQueryExportableProject(good, 258); // pending behind it
    ASSERT_TRUE(pumpUntil([&] { return pump().getReservation().dataType == 0x04; }, 3000));
    // The second query brings its own file, but that must not take effect while the first one is
    // in flight, or the export would read the wrong project.
    EXPECT_EQ(manager->getExportProjectFile(), missing);

    // Room on the device: the export reads the file of the query in flight.
    answer(0x04, blockOf({1}));
    ASSERT_TRUE(listener.waitFor("readProjectFileErrorOccurred"));
    ASSERT_TRUE(link.waitForSends(2));
    EXPECT_EQ(link.sends().at(1).dataType, 0x04);
    // The pattern count is sent with the high byte first: 258 = 1 * 256 + 2. The waiting query has
    // left, and its file has become the current one.
    EXPECT_EQ(link.sends().at(1).payload, (std::vector<juce::uint8>{1, 2}));
    EXPECT_EQ(manager->getExportProjectFile(), good);
    good.getParentDirectory().deleteRecursively();
}

TEST_F(SequenceManagerFixture, AVersionCheckWaitingBehindAnotherLeavesTheMidiFileOfTheOneInFlight)
{
    connect();
    PatternDataManager::getInstance()->exportLengthBars = 4;
    const auto missing = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("velio-no-such.mid");
    const auto good = juce::File(VELIO_TEST_FIXTURES).getChildFile("midi/rendered-2-bars.mid");
    juce::MemoryBlock block;
    // Converting the good file beforehand shows that it is readable with this setting, so the read
    // error below has to come from the missing file.
    ASSERT_TRUE(PatternDataManager::getInstance()->convertSmfToPattern(good, block));

    manager->requestQueryExportablePattern(missing);
    ASSERT_TRUE(link.waitForSends(1));
    // The payload is the character '3' (0x33) and not the number 3.
    EXPECT_EQ(link.sends().at(0).payload, std::vector<juce::uint8>{'3'});
    manager->requestQueryExportablePattern(good); // pending behind it
    ASSERT_TRUE(settleManagerThread());
    // Both checks have the same type, 0x32, so the type alone cannot tell which file belongs to
    // the one in flight. The file must travel with its request.
    ASSERT_EQ(pump().getReservation().dataType, 0x32);

    // Accepted: the pattern is read from the file of the check in flight.
    answer(0x32, blockOf({1}));
    ASSERT_TRUE(listener.waitFor("readSmfErrorOccurred"));
    ASSERT_TRUE(link.waitForSends(2));
    EXPECT_EQ(link.sends().at(1).dataType, 0x32);
    EXPECT_EQ(manager->getSmfFile(), good);
}

TEST_F(SequenceManagerFixture, AnImportWaitingBehindARunningCopyLeavesItsIndexAndCounters)
{
    connect();
    manager->requestImportProjectData(5);
    ASSERT_TRUE(listener.waitFor("importProjectDataRequestStarted"));
    // The project block announces two patterns. It sets the number to expect, and the manager asks
    // for the first of them with the same index, 5.
    answer(0x03, velio_test::makeProjectBlock("Two", {2}));
    ASSERT_TRUE(link.waitForSends(2));
    EXPECT_EQ(link.sends().at(1).payload, (std::vector<juce::uint8>{5, Manager::kImportProjectDataNext}));

    manager->requestImportProjectData(7); // pending behind the copy
    ASSERT_TRUE(pumpUntil([&] { return pump().getReservation().dataType == 0x03; }, 3000));
    answer(0x03, velio_test::makePatternBlock(1));
    ASSERT_TRUE(link.waitForSends(3));
    // The index is still 5. Had the waiting import written its 7 into the shared importItem, the
    // copy would go on with another project.
    EXPECT_EQ(link.sends().at(2).payload, (std::vector<juce::uint8>{5, Manager::kImportProjectDataNext}));
    EXPECT_EQ(manager->importItem.projectIndex.load(), 5);
    EXPECT_EQ(manager->importItem.numPatterns.load(), 2);
    EXPECT_EQ(manager->importItem.receivedPatterns.load(), 1);

    // The device ends the copy one block early: no file, 1002.
    answer(0x03, blockOf({1}));
    ASSERT_TRUE(listener.waitFor("importProjectDataResponsed"));
    // For an import a status of 1 means the end, unlike a delete, where it means still working.
    // One of two patterns has arrived, so the copy is incomplete and no file may appear in the
    // data folder.
    EXPECT_EQ(listener.events().back().result, Manager::kResultInvalidResponse);
    const auto dataFolder = juce::File(DirectorySettingManager::getInstance()->getDataDirectory());
    EXPECT_EQ(dataFolder.getNumberOfChildFiles(juce::File::findFiles, "*.prj"), 0);

    // Then the waiting import starts afresh with its own index.
    ASSERT_TRUE(link.waitForSends(4));
    EXPECT_EQ(link.sends().at(3).payload, (std::vector<juce::uint8>{7, Manager::kImportProjectDataStart}));
    // The index is awaited and not read at once, as the recorded send alone does not show that
    // importItem has been updated.
    ASSERT_TRUE(pumpUntil([&] { return manager->importItem.projectIndex.load() == 7; }, 3000));
    EXPECT_EQ(manager->importItem.receivedPatterns.load(), 0);
}

TEST_F(SequenceManagerFixture, AnUnaskedProjectBlockLeavesTheRequestInFlightAndItsCopyAlone)
{
    connect();
    ProjectDataManager::getInstance()->setProjectNameForImport("Dev");
    manager->requestImportProjectData(1);
    ASSERT_TRUE(listener.waitFor("importProjectDataRequestStarted"));
    answer(0x03, velio_test::makeProjectBlock("Copy", {1}));
    ASSERT_TRUE(link.waitForSends(2));

    answer(0x80, velio_test::makeProjectBlock("Unasked"));
    ASSERT_TRUE(listener.waitFor("importProjectDataForDevelopResponsed"));
    EXPECT_EQ(listener.events().back().result, Manager::kResultSuccess);
    // An unasked block (0x80) is handled and reported, but it does not count as the answer to the
    // import in flight.
    EXPECT_EQ(pump().currentDataType.load(), 0x03);

    // The copy goes on into its own temporary file and arrives whole.
    answer(0x03, velio_test::makePatternBlock(9));
    ASSERT_TRUE(link.waitForSends(3));
    answer(0x03, blockOf({1}));
    ASSERT_TRUE(listener.waitFor("importProjectDataResponsed"));
    EXPECT_EQ(listener.events().back().result, Manager::kResultSuccess);

    const auto dataFolder = juce::File(DirectorySettingManager::getInstance()->getDataDirectory());
    auto files = dataFolder.findChildFiles(juce::File::findFiles, false, "*.prj");
    ASSERT_EQ(files.size(), 2);
    std::vector<juce::int64> sizes;
    for (const auto& f : files)
        sizes.push_back(f.getSize());
    // The order in which a folder lists its files is not fixed, so the sizes are sorted before
    // they are compared.
    std::sort(sizes.begin(), sizes.end());
    // The unasked project is a single block of 4096 bytes. The copy is its project block plus one
    // pattern, 8192 bytes, so neither has written into the other's file.
    EXPECT_EQ(sizes, (std::vector<juce::int64>{4096, 8192}));
}

//==============================================================================
// Life cycle

TEST_F(SequenceManagerFixture, DestructionWithARequestInFlightAndOnePendingEndsPromptly)
{
    connect();
    manager->requestImportProjectData(1);
    ASSERT_TRUE(listener.waitFor("importProjectDataRequestStarted"));
    manager->requestGetProjectInfo();
    const auto before = SeqClock::now();
    // The listener leaves first, so nothing is called on it while the manager is being destroyed.
    manager->removeListener(&listener);
    manager.reset();
    // Staying below the stop time-out shows that the thread ended when asked, without the wait
    // running out, although one request was in flight and another was queued.
    EXPECT_LT(SeqClock::now() - before, std::chrono::milliseconds(Manager::kThreadStopTimeoutMs));
    // Puts a fresh manager and its listener back, so the fixture is left in the state it had
    // before this test destroyed its manager.
    manager = std::make_unique<HidSequenceManager>(0, link.sender());
    manager->addListener(&listener);
}
