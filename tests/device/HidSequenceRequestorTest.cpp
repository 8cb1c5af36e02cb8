// The request pump on its own: which reservation wins, when a request goes
// out, and the ends it reports to its owner.
#include "tests/device/SequenceTestSupport.h"

#include <thread>

using namespace velio_test;
using namespace velio_test::mechanics;

namespace
{
// Keeps what the pump tells its owner as a list with times. The pump can call in from its own
// thread while the test thread reads, so the list is touched only under the mutex.
class RecordingOwner : public HidSequenceRequestor::Owner
{
  public:
    struct Call
    {
        std::string kind;
        juce::uint32 serial;
        juce::uint8 dataType;
        SeqClock::time_point time;
    };

    void requestRefused(juce::uint32 serial, juce::uint8 dataType) override { add("refused", serial, dataType); }
    void requestSilent(juce::uint32 serial, juce::uint8 dataType) override { add("silent", serial, dataType); }

    // Hands out a copy, so a test can index it after the lock is released, even if another call is
    // recorded meanwhile.
    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    // The lock is taken afresh for each check and is not held across the wait; held throughout, it
    // would keep add() out and the count could not grow.
    bool waitFor(size_t n, int timeoutMs) const
    {
        return pumpUntil(
            [&]
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                return m_calls.size() >= n;
            },
            timeoutMs);
    }

  private:
    void add(const char* kind, juce::uint32 serial, juce::uint8 dataType)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({kind, serial, dataType, SeqClock::now()});
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Runs the pump against a scripted link instead of the device manager. A test can read what was
// handed over, refuse it through link.accept, or hook into the hand-over with setOnSend.
class RequestorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        pump = std::make_unique<HidSequenceRequestor>(link.sender());
        pump->setOwner(&owner);
    }

    // The owner is detached before the pump is destroyed. Both owner and link are declared ahead
    // of the pump, so they outlive it even without this reset.
    void TearDown() override
    {
        pump->detachOwner();
        pump.reset();
    }

    // The tag becomes the one-byte payload, which lets a test tell two reservations apart when
    // their type and priority are the same.
    bool reserve(juce::uint8 type, int priority, juce::uint8 tag = 0)
    {
        auto payload = blockOf({tag});
        return pump->setReservation(type, payload, priority);
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    ScriptedLink link;
    RecordingOwner owner;
    std::unique_ptr<HidSequenceRequestor> pump;
};

// Reservations made while another request is in flight, so that they stay pending.
struct Reservation
{
    juce::uint8 type;
    int priority;
    // What setReservation must return for this step: false means the newcomer was dropped and the
    // pending one kept.
    bool stored;
};

struct PriorityCase
{
    const char* name;
    std::vector<Reservation> steps;
    juce::uint8 pendingType;
    // The priority after clamping, so it can differ from the one the step passed in.
    int pendingPriority;
    size_t pendingStep; // which step's payload is pending
};

// A newcomer wins only with a priority strictly above the stored one, and it is compared before it
// is clamped to 0..10. So 12 is stored as 10, then 11 beats that 10 and is itself stored as 10,
// while a second request with 10 ties and is dropped. Likewise -3 is stored as 0, and a poll with
// 0 does not replace it.
const PriorityCase kPriorityCases[] = {
    {"APollIsReplacedByADelete", {{0x00, 0, true}, {0x01, 1, true}}, 0x01, 1, 1},
    {"ASecondDeleteIsDroppedBehindTheFirst", {{0x01, 1, true}, {0x01, 1, false}}, 0x01, 1, 0},
    {"AnImportReplacesAPendingDelete", {{0x01, 1, true}, {0x03, 2, true}}, 0x03, 2, 1},
    {"AnImportReplacesAPendingPoll", {{0x00, 0, true}, {0x03, 2, true}}, 0x03, 2, 1},
    {"ASecondPollIsDroppedAtEqualPriority", {{0x00, 0, true}, {0x30, 0, false}}, 0x00, 0, 0},
    {"ADeleteIsDroppedBehindAPendingPing", {{0x81, 2, true}, {0x01, 1, false}}, 0x81, 2, 0},
    {"APriorityOf12IsStoredAs10AndAnElevenStillReplacesIt", {{0x01, 12, true}, {0x02, 11, true}}, 0x02, 10, 1},
    {"APriorityOf10DoesNotReplaceAClamped12", {{0x01, 12, true}, {0x02, 10, false}}, 0x01, 10, 0},
    {"ANegativePriorityIsStoredAsZeroAndAPollDoesNotReplaceIt", {{0x01, -3, true}, {0x00, 0, false}}, 0x01, 0, 0},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the bytes of the struct.
void PrintTo(const PriorityCase& c, std::ostream* os)
{
    *os << c.name;
}

class RequestorPriorityTest : public RequestorTest, public ::testing::WithParamInterface<PriorityCase>
{
};
} // namespace

TEST_P(RequestorPriorityTest, KeepsTheReservationThePriorityRuleChooses)
{
    const auto& c = GetParam();
    pump->currentDataType = 0x05; // an export in flight holds every reservation
    for (size_t i = 0; i < c.steps.size(); ++i)
        EXPECT_EQ(reserve(c.steps[i].type, c.steps[i].priority, static_cast<juce::uint8>(i)), c.steps[i].stored)
            << "step " << i;

    const auto pending = pump->getReservation();
    EXPECT_EQ(pending.dataType, c.pendingType);
    EXPECT_EQ(pending.priority, c.pendingPriority);
    // The tag is the step's index. For two deletes of priority 1 the type and priority match
    // either way, and only the payload shows that the first one stayed.
    EXPECT_EQ(bytesIn(pending.data), std::vector<juce::uint8>{static_cast<juce::uint8>(c.pendingStep)});
    EXPECT_EQ(link.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PriorityRule, RequestorPriorityTest, ::testing::ValuesIn(kPriorityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RequestorTest, AClampedPriorityIsLogged)
{
    LogCapture log;
    pump->currentDataType = 0x05;
    EXPECT_TRUE(reserve(0x01, 12));
    EXPECT_TRUE(log.contains("setReservation : upperLimit=10, value=12"));
    EXPECT_TRUE(log.contains("setReq dataType => 0x01"));
}

TEST_F(RequestorTest, APendingRequestLeavesOnlyAfterTheOneInFlightEndedAndFiftyMsLater)
{
    // Setting the data type marks a request as in flight without sending one, so the link's count
    // starts at zero and the first send seen is the reservation.
    pump->currentDataType = 0x03;
    ASSERT_TRUE(reserve(0x00, 0, 7));
    // Ends the import only after a while: the poll must wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // 120 ms is more than twice the pause, so a pump that ignored the request in flight would have
    // sent by now.
    ASSERT_EQ(link.count(), 0u);
    // Read before the request is ended: the measured gap can then only be longer than the real
    // one, and a thread switch in between cannot make the check fail.
    const auto ended = SeqClock::now();
    EXPECT_TRUE(pump->endRequestInFlight());

    ASSERT_TRUE(link.waitForSends(1));
    const auto sent = link.sends().at(0);
    EXPECT_EQ(sent.dataType, 0x00);
    EXPECT_EQ(sent.payload, std::vector<juce::uint8>{7});
    EXPECT_GE(sent.time - ended, std::chrono::milliseconds(HidSequenceRequestor::kPauseMs));
    EXPECT_EQ(pump->currentDataType.load(), 0x00);
    // Taking a reservation moves it into the in-flight state and leaves the slot empty.
    EXPECT_EQ(pump->getReservation().dataType, HidSequenceRequestor::kNone);
}

TEST_F(RequestorTest, SendsOneRequestAtATimeEachAtLeastFiftyMsAfterThePreviousEnded)
{
    constexpr int kRequests = 6;
    std::vector<SeqClock::time_point> ends;
    ASSERT_TRUE(reserve(0x30, 0, 0));
    for (int i = 0; i < kRequests; ++i)
    {
        ASSERT_TRUE(link.waitForSends(static_cast<size_t>(i + 1)));
        // The next one is reserved while this one is in flight and waits for its end.
        if (i + 1 < kRequests)
        {
            // The slot is free again because the previous reservation was taken when it was sent,
            // so priority 0 is enough. The types alternate between 0x30 and 0x31.
            ASSERT_TRUE(reserve(static_cast<juce::uint8>(0x30 + ((i + 1) & 1)), 0, static_cast<juce::uint8>(i + 1)));
        }
        // Holds the request for 0, 20 or 40 ms in turn, so that its end falls at different points
        // of the pump's waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * (i % 3)));
        ASSERT_EQ(link.count(), static_cast<size_t>(i + 1));
        ends.push_back(SeqClock::now());
        ASSERT_TRUE(pump->endRequestInFlight());
    }

    const auto sends = link.sends();
    ASSERT_EQ(sends.size(), static_cast<size_t>(kRequests));
    for (int i = 0; i < kRequests; ++i)
    {
        // The payload is the loop index, which proves the order as well as the number of sends.
        EXPECT_EQ(sends[i].payload, std::vector<juce::uint8>{static_cast<juce::uint8>(i)});
        if (i > 0)
        {
            EXPECT_GE(sends[i].time - ends[i - 1], std::chrono::milliseconds(HidSequenceRequestor::kPauseMs));
        }
    }
}

TEST_F(RequestorTest, AReservationDroppedBeforeItLeftSendsNothing)
{
    ASSERT_TRUE(reserve(0x01, 1, 1));
    pump->clearReservation(); // well within the pump's 50 ms pause
    // With the delete still pending at priority 1, this priority 0 request would be turned away,
    // so its acceptance already shows the slot was emptied.
    ASSERT_TRUE(reserve(0x30, 0, 2));
    ASSERT_TRUE(link.waitForSends(1));
    pump->endRequestInFlight();
    ASSERT_TRUE(reserve(0x00, 0, 3));
    ASSERT_TRUE(link.waitForSends(2));

    const auto sends = link.sends();
    // The second send gives the dropped delete a further chance to appear late; exactly two sends
    // rule that out.
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].dataType, 0x30);
    EXPECT_EQ(sends[1].dataType, 0x00);
}

TEST_F(RequestorTest, AReservationIsAlwaysTakenWhole)
{
    // One thread replaces the reservation over and over with payloads that
    // tell their data type; every hand-over must carry a matching pair.
    std::atomic<bool> stop{false};
    // Atomic because the callback counts on the sending thread while the test thread reads the
    // total.
    std::atomic<int> mismatches{0};
    link.setOnSend(
        [&](juce::uint8 type, const juce::MemoryBlock& payload)
        {
            const auto bytes = bytesIn(payload);
            // The type serves as length and fill value at once: type 5 must carry five bytes of 5.
            // A type paired with another reservation's payload fails one of the two checks.
            if (bytes.size() != static_cast<size_t>(type) ||
                !std::all_of(bytes.begin(), bytes.end(), [type](juce::uint8 b) { return b == type; }))
                ++mismatches;
            // Ends the request from within the hand-over, so that the pump can go on to the next
            // reservation; otherwise it would stop after the first send.
            pump->endRequestInFlight();
        });
    std::thread writer(
        [&]
        {
            juce::uint8 type = 1;
            while (!stop.load())
            {
                juce::MemoryBlock payload(type, false);
                payload.fillWith(type);
                // All writes have priority 0, and an equal priority does not replace, so the slot
                // has to be cleared first.
                pump->clearReservation();
                pump->setReservation(type, payload, 0);
                // Runs from 1 to 40 and back to 1. Type 0 would mean an empty payload, which could
                // not show a mismatch.
                type = static_cast<juce::uint8>(type % 40 + 1);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    // The outcome is kept and asserted only after the join. A failing ASSERT here would return
    // with the thread still joinable, and its destructor would terminate the program.
    const bool sent = link.waitForSends(12, 5000);
    stop = true;
    writer.join();
    // The pump's thread may still be sending the last reservation: it ends
    // before the callback's locals go, and before the fixture lets go of the
    // pump the callback reaches through.
    EXPECT_TRUE(pump->stopPump());
    ASSERT_TRUE(sent);
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(RequestorTest, TheHookOfAReservationRunsWhenItIsTakenBeforeTheHandOver)
{
    std::atomic<bool> ranBeforeSend{false};
    std::atomic<bool> hookRan{false};
    // Notes at the moment of the hand-over whether the hook had already run; checking afterwards
    // would not show the order.
    link.setOnSend([&](juce::uint8, const juce::MemoryBlock&) { ranBeforeSend = hookRan.load(); });

    auto dropped = blockOf({1});
    pump->currentDataType = 0x05;
    std::atomic<bool> droppedHookRan{false};
    // This hook belongs to a reservation that is replaced before it is taken, so it must be
    // discarded along with it.
    ASSERT_TRUE(pump->setReservation(0x01, dropped, 1, [&] { droppedHookRan = true; }));
    auto replacing = blockOf({2});
    ASSERT_TRUE(pump->setReservation(0x03, replacing, 2, [&] { hookRan = true; }));
    EXPECT_FALSE(hookRan.load());
    pump->endRequestInFlight();

    ASSERT_TRUE(link.waitForSends(1));
    EXPECT_TRUE(ranBeforeSend.load());
    EXPECT_FALSE(droppedHookRan.load());
}

TEST_F(RequestorTest, ARefusedHandOverIsReportedOnceWithItsSerialAndStaysInFlightForItsOwner)
{
    link.accept = false;
    ASSERT_TRUE(reserve(0x01, 1));
    ASSERT_TRUE(owner.waitFor(1, 3000));
    const auto call = owner.calls().at(0);
    EXPECT_EQ(call.kind, "refused");
    EXPECT_EQ(call.dataType, 0x01);
    EXPECT_EQ(call.serial, pump->currentRequestSerial.load());
    // The pump does not clear the request itself after a refusal; it stays in flight until the
    // owner ends it.
    EXPECT_EQ(pump->currentDataType.load(), 0x01);
}

TEST_F(RequestorTest, ARequestWithoutAnyReportIsReportedSilentOnceAfterFiveSeconds)
{
    ASSERT_TRUE(reserve(0x30, 0));
    ASSERT_TRUE(link.waitForSends(1));
    pump->markTransferEnded(); // the request itself went out
    const auto quiet = SeqClock::now();

    ASSERT_TRUE(owner.waitFor(1, HidSequenceRequestor::kSilenceTimeoutMs + 3000));
    const auto call = owner.calls().at(0);
    EXPECT_EQ(call.kind, "silent");
    EXPECT_EQ(call.dataType, 0x30);
    EXPECT_GE(call.time - quiet, std::chrono::milliseconds(HidSequenceRequestor::kSilenceTimeoutMs));
    EXPECT_TRUE(pump->isSilent(call.serial));
    // Silence is a statement about one serial, so an owner acting on a late report cannot end a
    // newer request by mistake.
    EXPECT_FALSE(pump->isSilent(call.serial + 1));

    // Reported once per silence: a new report restarts the count.
    pump->touchActivity();
    EXPECT_FALSE(pump->isSilent(call.serial));
    EXPECT_EQ(owner.calls().size(), 1u);
}

// At quit: what is pending goes, nothing can become pending again, and the
// request in flight can still be closed with its follow-up (a copy's abort).
TEST_F(RequestorTest, ClosedReservationsDropThePendingRequestRefuseEveryNewOneAndLetFollowUpsOut)
{
    pump->currentDataType = 0x05;
    ASSERT_TRUE(reserve(0x01, 1, 1));
    LogCapture log;
    pump->closeReservations();
    EXPECT_TRUE(pump->reservationsClosed());
    EXPECT_EQ(pump->getReservation().dataType, HidSequenceRequestor::kNone);
    // The list includes 10, the upper limit: once closed, no priority gets a reservation in.
    for (const int priority : {0, 1, 2, 10})
        EXPECT_FALSE(reserve(0x33, priority)) << priority;
    EXPECT_EQ(pump->getReservation().dataType, HidSequenceRequestor::kNone);
    EXPECT_TRUE(log.contains("setReq refused after quit began: dataType => 0x33"));

    auto abort = blockOf({1});
    EXPECT_TRUE(pump->requestWithoutReservation(0x05, abort));
    pump->endRequestInFlight();
    // Leaves the pump time for several wake-ups, so a reservation that had survived the closing
    // would show up as a second send.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(3 * HidSequenceRequestor::kWakeIntervalMs);
    const auto sends = link.sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].payload, (std::vector<juce::uint8>{1}));
}

// The pump's own way to the device never makes the HID device manager: after
// quit deleted it, a late send is refused and says so.
TEST(RequestorDefaultSender, ASendAfterTheDeviceManagerIsGoneIsRefusedWithoutMakingANewOne)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // Removes a manager that an earlier test may have left behind in the same process.
    HidDeviceManager::deleteInstance();
    LogCapture log;
    {
        HidSequenceRequestor pump;
        auto payload = blockOf({0x00});
        EXPECT_FALSE(pump.requestWithoutReservation(0x01, payload));
    }
    EXPECT_TRUE(log.contains("HidDeviceManager is gone: dataType 0x01 not sent"));
    // A manager made on the way would have refused for want of a listener.
    EXPECT_FALSE(log.contains("m_pListener == nullptr"));
    HidDeviceManager::deleteInstance();
}

TEST_F(RequestorTest, AFollowUpPausesFiftyMsAndLeavesTheReservationAndTheRequestInFlight)
{
    pump->currentDataType = 0x03;
    ASSERT_TRUE(reserve(0x00, 0, 9));
    const auto serial = pump->currentRequestSerial.load();

    auto next = blockOf({4, 1});
    const auto before = SeqClock::now();
    EXPECT_TRUE(pump->requestWithoutReservation(0x03, next));
    // The pause is spent inside the call, on the caller's thread, which is why it can be measured
    // around it.
    EXPECT_GE(SeqClock::now() - before, std::chrono::milliseconds(HidSequenceRequestor::kPauseMs));

    const auto sends = link.sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].dataType, 0x03);
    EXPECT_EQ(sends[0].payload, (std::vector<juce::uint8>{4, 1}));
    EXPECT_EQ(pump->currentDataType.load(), 0x03);
    EXPECT_EQ(pump->currentRequestSerial.load(), serial);
    // The follow-up neither ends the import nor takes the slot, so the poll reserved earlier is
    // still waiting.
    EXPECT_EQ(pump->getReservation().dataType, 0x00);

    link.accept = false;
    EXPECT_FALSE(pump->requestWithoutReservation(0x03, next));
}

TEST_F(RequestorTest, OnlyAnEndOfTheExpectedDataTypeEndsTheRequestInFlight)
{
    pump->currentDataType = 0x30;
    EXPECT_FALSE(pump->endRequestInFlightIf(0x81));
    EXPECT_EQ(pump->currentDataType.load(), 0x30);
    EXPECT_TRUE(pump->endRequestInFlightIf(0x30));
    EXPECT_EQ(pump->currentDataType.load(), HidSequenceRequestor::kNone);
    // With nothing in flight there is nothing to end, and the call says so by returning false.
    EXPECT_FALSE(pump->endRequestInFlight());
}

TEST_F(RequestorTest, AStuckHandOverIsNeverKilledTheStopSaysSoAndTheThreadEndsLater)
{
    std::atomic<bool> release{false};
    // Blocks the hand-over until the test releases it. The 20 second limit keeps a failed test
    // from hanging the whole run.
    link.setOnSend([&](juce::uint8, const juce::MemoryBlock&) { pumpUntil([&] { return release.load(); }, 20000); });
    ASSERT_TRUE(reserve(0x30, 0));
    ASSERT_TRUE(link.waitForSends(1));

    LogCapture log;
    const auto before = SeqClock::now();
    EXPECT_FALSE(pump->stopPump());
    // The stop goes through two waits, one after the other; 50 ms are taken off as tolerance for
    // the timing.
    EXPECT_GE(SeqClock::now() - before, std::chrono::milliseconds(HidSequenceRequestor::kStopWaitMs +
                                                                  HidSequenceRequestor::kForcedStopWaitMs - 50));
    EXPECT_TRUE(log.contains("bool HidSequenceRequestor::stopPump() - 1"));
    EXPECT_TRUE(pump->isThreadRunning());

    // The hand-over returns at last and the thread ends on its own.
    release = true;
    // The thread must have ended before this test returns, because the blocked callback holds
    // references to its locals.
    EXPECT_TRUE(pump->stopPump());
    EXPECT_FALSE(pump->isThreadRunning());
}

TEST(RequestorAnnouncement, NamesTheSerialOfItsRequestAndNothingElseParses)
{
    EXPECT_EQ(HidSequenceRequestor::makeAnnouncement(42), "SendRequest #42");
    EXPECT_EQ(HidSequenceRequestor::serialOfAnnouncement("SendRequest #42"), 42u);
    EXPECT_EQ(HidSequenceRequestor::serialOfAnnouncement("SendRequest #4294967295"), 4294967295u);
    // 0 stands for "not an announcement". The largest serial is 4294967295, and one more must not
    // parse. The last text is needed too: cut down to 32 bits it would give 1215752191, a serial
    // that looks valid.
    for (const char* text : {"SendRequest", "SendRequest #", "SendRequest #-1", "SendRequest #12a", "Other #3",
                             "SendRequest #4294967296", "SendRequest #99999999999"})
        EXPECT_EQ(HidSequenceRequestor::serialOfAnnouncement(text), 0u) << text;
}
