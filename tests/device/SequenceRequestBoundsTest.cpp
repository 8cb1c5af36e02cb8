// How requests end when nothing answers them, how they share the link, when
// their start is announced, and who hears of them: the sequence manager over
// the real link against the simulated VELIO.
#include "tests/device/SequenceProtocolFixture.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

using namespace velio_test;

TEST_F(SequenceProtocolTest, ARequestRefusedForWantOfADeviceEndsAtOnceWithOneReportAndFreesThePump)
{
    seq->requestGetPatternInfo();
    const auto e = waitFor(SeqKind::kSendError, 1, 2000);
    EXPECT_EQ(e.dataType, 0x30);
    EXPECT_EQ(e.error, HidDeviceManager::kCanceled);
    EXPECT_TRUE(waitIdle());
    settle(200);
    EXPECT_EQ(listener.reports().size(), 1u);

    ASSERT_TRUE(connect());
    seq->requestGetPatternInfo();
    EXPECT_EQ(resultOf(SeqKind::kGetPatternInfo), 1000);
}

namespace
{
struct SilentCase
{
    const char* name;
    std::function<Reply()> reply; // made when the case runs: no block outlives the program's end
};

void PrintTo(const SilentCase& c, std::ostream* os)
{
    *os << c.name;
}

const SilentCase kSilentCases[] = {
    {"NoAnswer", [] { return Reply::silence(); }},
    {"AnswerOfADataTypeWithoutHandler", [] { return Reply::asType(0x77); }},
};

class UnansweredRequest : public SequenceProtocolTest, public ::testing::WithParamInterface<SilentCase>
{
};
} // namespace

TEST_P(UnansweredRequest, EndsAfterTheSilenceBoundWithOneReportAndFreesThePump)
{
    model.script(0x30, 1, GetParam().reply());
    ASSERT_TRUE(connect());

    seq->requestGetPatternInfo();
    ASSERT_TRUE(waitUntil([this] { return sim.requests().size() == 1; }));
    const auto sent = sim.requests()[0].endedAt;
    const auto e = waitFor(SeqKind::kReceiveError, 1, 10000);
    EXPECT_EQ(e.dataType, 0x30);
    EXPECT_EQ(e.error, HidDeviceManager::kDataReportTimeout);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(e.at - sent).count();
    EXPECT_GE(after, 4900);
    EXPECT_LT(after, 8000);
    EXPECT_TRUE(idle());

    seq->requestGetPatternInfo();
    EXPECT_EQ(resultOf(SeqKind::kGetPatternInfo), 1000);
    EXPECT_EQ(listener.reports().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnansweredRequest, ::testing::ValuesIn(kSilentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceProtocolTest, AnEmptyAnswerIsRefusedByTheLinkAndEndsTheRequestWithOneReport)
{
    // The link takes no transfer of zero bytes, so a handler never sees one.
    model.script(0x00, 1, Reply::bytes(juce::MemoryBlock()));
    ASSERT_TRUE(connect());

    seq->requestGetProjectInfo();
    const auto e = waitFor(SeqKind::kReceiveError, 1, 3000);
    EXPECT_EQ(e.dataType, 0x00);
    EXPECT_EQ(e.error, HidDeviceManager::kInvalidStartReport);
    EXPECT_TRUE(waitIdle());
    settle(150);
    EXPECT_EQ(listener.reports().size(), 1u);
}

TEST_F(SequenceProtocolTest, AnAnswerOfAnotherDataTypeIsHandledAsItsOwnAndEndsTheRequestInFlight)
{
    model.script(0x00, 1, Reply::asType(0x30)); // the list, labelled as pattern info
    ASSERT_TRUE(connect());

    seq->requestGetProjectInfo();
    EXPECT_EQ(resultOf(SeqKind::kGetPatternInfo), 1001); // five bytes are no pattern info
    EXPECT_TRUE(waitIdle());
    settle(150);
    EXPECT_EQ(listener.count(SeqKind::kGetProjectInfo), 0);
}

//==============================================================================
// Announcements

namespace
{
struct AnnounceCase
{
    const char* name;
    bool answerBeforeDelivery; // the device answers before the message thread runs
};

struct AnnounceFlow
{
    const char* name;
    SeqKind started;
    SeqKind ended;
    int endedCount; // reports of the ended kind when the flow is over
};

const AnnounceFlow kFlows[] = {
    {"Delete", SeqKind::kDeleteProjectStarted, SeqKind::kDeleteProject, 1},
    {"Rename", SeqKind::kRenameProjectStarted, SeqKind::kRenameProject, 1},
    {"CopyFromDevice", SeqKind::kImportProjectDataStarted, SeqKind::kImportProjectData, 1},
    {"CopyToDevice", SeqKind::kExportProjectDataStarted, SeqKind::kExportProjectData, 1},
};

struct AnnounceParam
{
    AnnounceFlow flow;
    bool zeroDelay;
};

void PrintTo(const AnnounceParam& c, std::ostream* os)
{
    *os << c.flow.name << (c.zeroDelay ? ", answered before delivery" : ", answered after delivery");
}

std::vector<AnnounceParam> announceParams()
{
    std::vector<AnnounceParam> all;
    for (const auto& f : kFlows)
        for (bool zero : {true, false})
            all.push_back({f, zero});
    return all;
}

class Announcement : public SequenceProtocolTest, public ::testing::WithParamInterface<AnnounceParam>
{
};
} // namespace

TEST_P(Announcement, NeverOpensAProgressWindowForAnOperationThatHasEnded)
{
    const auto& p = GetParam();
    const auto project = VelioDeviceModel::makeProject(1, "One", 0);
    model.addProject(project);
    model.setWorkingSteps({});
    const auto file = writeProjectFile(project, "One.prj");
    if (!p.zeroDelay) // the first answer of the operation waits for the announcement
        for (auto type : {0x01, 0x02, 0x03, 0x05})
            model.script(static_cast<juce::uint8>(type), 1, Reply::heldUntilReleased());
    ASSERT_TRUE(connect());

    const juce::String name(p.flow.name);
    if (name == "Delete")
        seq->requestDeleteProject(1);
    else if (name == "Rename")
        seq->requestRenameProject(1, "Two");
    else if (name == "CopyFromDevice")
        seq->requestImportProjectData(1);
    else
        seq->requestQueryExportableProject(file, 0);

    if (!p.zeroDelay)
    {
        waitFor(p.flow.started);
        model.releaseHeld();
    }
    else
    {
        // The message thread is held until the operation has ended: the
        // announcement can only be delivered after its request is over.
        ASSERT_TRUE(listener.waitFor(p.flow.ended, 1, kWaitMs));
        EXPECT_TRUE(seq->requestFinished.load());
    }
    ASSERT_TRUE(waitUntil([&] { return listener.count(p.flow.ended) >= 1 && idle(); }));
    settle(400);

    EXPECT_EQ(listener.count(p.flow.started), p.zeroDelay ? 0 : 1);
    for (auto& e : listener.events(p.flow.started))
        EXPECT_TRUE(e.onMessageThread);
    EXPECT_EQ(listener.count(p.flow.ended), p.flow.endedCount);
    // What the progress window polls: the operation is over, and no progress
    // timer runs on.
    EXPECT_TRUE(seq->requestFinished.load());
    EXPECT_FALSE(seq->isTimerRunning(HidSequenceManager::kImportProgressTimer));
    EXPECT_FALSE(seq->isTimerRunning(HidSequenceManager::kExportProgressTimer));

    // Nothing is left in flight: the next request goes out.
    seq->requestGetPatternInfo();
    EXPECT_EQ(resultOf(SeqKind::kGetPatternInfo), 1000);
}

INSTANTIATE_TEST_SUITE_P(Flows, Announcement, ::testing::ValuesIn(announceParams()),
                         [](const auto& info)
                         {
                             return std::string(info.param.flow.name) +
                                    (info.param.zeroDelay ? "AnsweredBeforeDelivery" : "AnsweredAfterDelivery");
                         });

//==============================================================================
// The link is shared one request at a time

TEST_F(SequenceProtocolTest, OneRequestIsOnTheWireAtATimeAtLeastFiftyMillisecondsApart)
{
    const auto project = VelioDeviceModel::makeProject(0, "Three", 3);
    const auto file = writeProjectFile(project, "Three.prj");
    model.addProject(VelioDeviceModel::makeProject(5, "Five", 2));
    model.setWorkingSteps({10, 60});
    ASSERT_TRUE(connect());

    // A copy, a delete and polls asked for all at once: the copy (priority 2)
    // goes first, the others wait and the polls are dropped behind the delete.
    seq->requestQueryExportableProject(file, 3);
    ASSERT_TRUE(waitUntil([this] { return model.requestCount(0x05) >= 1; }));
    seq->requestDeleteProject(5);
    for (int i = 0; i < 5; ++i)
        seq->requestGetProjectInfo();
    EXPECT_EQ(resultOf(SeqKind::kExportProjectData), 1000);
    EXPECT_EQ(resultOf(SeqKind::kDeleteProject), 1000);
    seq->requestGetProjectInfo();
    EXPECT_EQ(resultOf(SeqKind::kGetProjectInfo), 1000);
    EXPECT_TRUE(waitIdle());

    const auto requests = sim.requests();
    std::vector<int> types;
    for (auto& r : requests)
        types.push_back(r.dataType);
    EXPECT_EQ(types, (std::vector<int>{0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x01, 0x01, 0x01, 0x00}));
    for (size_t k = 1; k < requests.size(); ++k)
        EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(requests[k].startedAt - requests[k - 1].endedAt)
                      .count(),
                  50000)
            << "request " << k;
    // Every answer ran to its end: no request ever started beside one.
    for (auto ending : sim.answerEndings())
        EXPECT_EQ(ending, 0xAE);
}

//==============================================================================
// Listeners

TEST_F(SequenceProtocolTest, AListenerRemovedDuringARoundIsNotCalled)
{
    RecordingSequenceListener first;
    RecordingSequenceListener removedFromInside;
    RecordingSequenceListener removedFromTheMessageThread;
    seq->addListener(&first);
    seq->addListener(&removedFromInside);
    seq->addListener(&removedFromTheMessageThread);
    seq->addListener(&removedFromTheMessageThread); // once only

    // Rounds run from the last registered to the first: the test's own
    // listener was registered before all of these and hears last.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, removed = false;
    RecordingSequenceListener last;
    last.onEvent = [&](const RecordingSequenceListener::Event& e)
    {
        if (e.kind != SeqKind::kGetPatternInfo)
            return;
        seq->removeListener(&removedFromInside);
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return removed; });
    };
    seq->addListener(&last);
    ASSERT_TRUE(connect());

    seq->requestGetPatternInfo();
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    seq->removeListener(&removedFromTheMessageThread);
    {
        std::lock_guard<std::mutex> lock(m);
        removed = true;
    }
    cv.notify_all();

    ASSERT_TRUE(first.waitFor(SeqKind::kGetPatternInfo, 1, 5000));
    ASSERT_TRUE(listener.waitFor(SeqKind::kGetPatternInfo, 1, 5000));
    EXPECT_EQ(last.count(SeqKind::kGetPatternInfo), 1);
    EXPECT_EQ(removedFromInside.count(SeqKind::kGetPatternInfo), 0);
    EXPECT_EQ(removedFromTheMessageThread.count(SeqKind::kGetPatternInfo), 0);
    EXPECT_EQ(removedFromTheMessageThread.count(SeqKind::kConnectionChanged), 1); // added twice, called once

    seq->removeListener(&first);
    seq->removeListener(&last);
}

//==============================================================================
// The pump's priorities, on the real link

TEST_F(SequenceProtocolTest, PendingRequestsAreReplacedByHigherPriorityAndDroppedOtherwise)
{
    model.addProject(VelioDeviceModel::makeProject(6, "Six", 1));
    model.addProject(VelioDeviceModel::makeProject(7, "Seven", 0));
    model.setWorkingSteps({});
    model.script(0x30, 1, Reply::heldUntilReleased()); // keeps the link busy
    ASSERT_TRUE(connect());

    seq->requestGetPatternInfo();
    ASSERT_TRUE(waitUntil([this] { return model.requestCount(0x30) == 1; }));
    seq->requestGetProjectInfo();     // pending, priority 0
    seq->requestDeleteProject(6);     // replaces it (1 > 0)
    seq->requestDeleteProject(7);     // dropped (1 is not above 1)
    seq->requestImportProjectData(7); // replaces the delete (2 > 1)
    ASSERT_TRUE(waitUntil([this] { return seq->getRequestor()->getReservation().dataType == 0x03; }));
    settle(100); // the dropped delete, had it been kept, would be pending now
    EXPECT_EQ(seq->getRequestor()->getReservation().dataType, 0x03);
    model.releaseHeld();
    EXPECT_EQ(resultOf(SeqKind::kGetPatternInfo), 1000);
    EXPECT_EQ(resultOf(SeqKind::kImportProjectData), 1000);
    EXPECT_TRUE(waitIdle());

    // resetRequest drops what is pending and leaves the request in flight.
    model.reset(); // counts from here; the held answers are held again
    model.script(0x30, 1, Reply::heldUntilReleased());
    seq->requestGetPatternInfo();
    ASSERT_TRUE(waitUntil([this] { return model.requestCount(0x30) == 1; }));
    seq->requestDeleteProject(6);
    ASSERT_TRUE(waitUntil([this] { return seq->getRequestor()->getReservation().dataType == 0x01; }));
    seq->resetRequest();
    model.releaseHeld();
    EXPECT_EQ(resultOf(SeqKind::kGetPatternInfo, 2), 1000);
    EXPECT_TRUE(waitIdle());
    settle(300);

    std::vector<int> types;
    for (auto& r : sim.requests())
        types.push_back(r.dataType);
    EXPECT_EQ(types, (std::vector<int>{0x30, 0x03, 0x03, 0x30}));
    EXPECT_EQ(listener.count(SeqKind::kDeleteProject), 0);
    EXPECT_TRUE(model.project(6).has_value());
}

TEST_F(SequenceProtocolTest, ProgressOfBothCopiesRisesOnlyAndNeverPassesOne)
{
    const auto project = VelioDeviceModel::makeProject(3, "Progress", 16);
    model.addProject(project);
    const auto file = writeProjectFile(project, "Progress.prj");
    sim.device()->setReportInterval(std::chrono::microseconds(200));
    ASSERT_TRUE(connect());

    for (int direction = 0; direction < 2; ++direction)
    {
        const auto started = direction == 0 ? SeqKind::kImportProjectDataStarted : SeqKind::kExportProjectDataStarted;
        const auto ended = direction == 0 ? SeqKind::kImportProjectData : SeqKind::kExportProjectData;
        if (direction == 0)
            seq->requestImportProjectData(3);
        else
            seq->requestQueryExportableProject(file, 16);

        std::vector<double> samples;
        ASSERT_TRUE(waitUntil(
            [&]
            {
                // From the announcement on, which starts the copy's progress at 0.
                if (listener.count(started) == 1)
                    samples.push_back(seq->progress.load());
                return listener.count(ended) == 1;
            }));
        ASSERT_FALSE(samples.empty());
        for (size_t k = 1; k < samples.size(); ++k)
            ASSERT_GE(samples[k], samples[k - 1]) << "direction " << direction << " sample " << k;
        EXPECT_LE(samples.back(), 1.0);
        EXPECT_GE(samples.back(), 0.5) << "direction " << direction; // the timers did raise it
        EXPECT_TRUE(waitIdle());
    }
    EXPECT_EQ(listener.events(SeqKind::kImportProjectData)[0].result, 1000);
    EXPECT_EQ(listener.events(SeqKind::kExportProjectData)[0].result, 1000);
}

//==============================================================================
// Sends the link cannot write

namespace
{
struct WriteFailureCase
{
    const char* name;
    int writesBefore; // reports written before the link refuses
    HidDeviceManager::eResult result;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

const WriteFailureCase kWriteFailures[] = {
    {"StartReport", 0, HidDeviceManager::kStartReportWriteError},
    {"DataReport", 1, HidDeviceManager::kDataReportWriteError},
};

class UnwritableSend : public SequenceProtocolTest, public ::testing::WithParamInterface<WriteFailureCase>
{
};
} // namespace

TEST_P(UnwritableSend, EndsTheRequestWithOneSendErrorAndFreesThePump)
{
    ASSERT_TRUE(connect());
    sim.device()->failWrites(EPIPE, GetParam().writesBefore);

    seq->requestDeleteProject(1);
    const auto e = waitFor(SeqKind::kSendError, 1, 3000);
    EXPECT_EQ(e.dataType, 0x01);
    EXPECT_EQ(e.error, GetParam().result);
    EXPECT_TRUE(waitIdle());
    EXPECT_TRUE(seq->requestFinished.load());
    settle(200);
    EXPECT_EQ(listener.count(SeqKind::kSendError) + listener.count(SeqKind::kReceiveError) +
                  listener.count(SeqKind::kDeleteProject),
              1);

    sim.device()->failWrites(0);
    seq->requestGetPatternInfo();
    EXPECT_EQ(resultOf(SeqKind::kGetPatternInfo), 1000);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableSend, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });
