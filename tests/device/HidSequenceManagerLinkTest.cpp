// The sequence manager over the whole link: the HID device manager, its
// framing threads and the simulated VELIO on the in-memory bus.
#include "tests/device/SequenceTestSupport.h"

#include "platform/hid/VirtualHidBus.h"
#include "tests/support/SimulatedVelio.h"

#include <thread>

using namespace velio_test;
using namespace velio_test::mechanics;

namespace
{
// Joins a real HidSequenceManager to the real HidDeviceManager and a simulated device. Requests
// travel through the sender callback into sendData, while connections, completions and answers
// come back because the sequence manager is registered as the device manager's listener.
// SequenceCallRecorder notes what reaches the application, and handOvers what was passed down.
// Connecting needs the test to drive timerCallback itself.
class SequenceLinkTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        hid = HidDeviceManager::getInstance();
        // Hands every request on to the HID device manager, as in the
        // application, and records the hand-over.
        manager = std::make_unique<HidSequenceManager>(0,
                                                       [this](juce::uint8 type, juce::MemoryBlock& payload)
                                                       {
                                                           {
                                                               // The lock covers the record alone and is released
                                                               // before sendData runs, so a hand-over in progress
                                                               // does not block handOverCount on the test thread.
                                                               std::lock_guard<std::mutex> lock(mutex);
                                                               handOvers.push_back(type);
                                                           }
                                                           return hid->sendData(type, payload);
                                                       });
        manager->addListener(&listener);
        hid->initialize(manager.get());
    }

    void TearDown() override
    {
        // The device manager was given a raw pointer to the sequence manager, so it is finished
        // and deleted first. Resetting the sequence manager earlier would leave that pointer
        // dangling while the link still runs.
        hid->finish();
        HidDeviceManager::deleteInstance();
        manager->removeListener(&listener);
        manager.reset();
    }

    bool connect()
    {
        sim.plugInto(bus);
        return pumpUntil(
            [&]
            {
                // The poll is part of the condition, so it is driven again on each check until the
                // connection has reached the sequence manager.
                hid->timerCallback();
                return manager->connected.load();
            },
            5000);
    }

    size_t handOverCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return handOvers.size();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    platform::VirtualHidBus bus;
    SimulatedVelio sim;
    SequenceCallRecorder listener;
    HidDeviceManager* hid = nullptr;
    std::unique_ptr<HidSequenceManager> manager;
    std::mutex mutex;
    std::vector<juce::uint8> handOvers;
};
} // namespace

TEST_F(SequenceLinkTest, ARushOfRequestsFromSeveralThreadsGoesOutOneAtATimeAndEachIsAnsweredOnce)
{
    // Every type requested below has a prepared answer. The single 3 for a delete reports it as
    // done, so no follow-up requests are sent and one hand-over matches one answer.
    sim.setAnswer(0x00, juce::MemoryBlock(5, true));
    sim.setAnswer(0x30, juce::MemoryBlock(20, true));
    sim.setAnswer(0x01, blockOf({3}));
    sim.setAnswer(0x02, blockOf({3}));
    sim.setAnswer(0x81, blockOf({1}));
    ASSERT_TRUE(connect());

    // Each thread asks again and again, as the pages' polls and the user do.
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    std::vector<std::thread> askers;
    askers.emplace_back(
        [&]
        {
            // The pause sits in the loop's step, so it follows each request. The three loops last
            // about 960, 840 and 840 ms and therefore overlap for most of their run.
            for (int i = 0; i < 24; ++i, pause(40))
                manager->requestGetProjectInfo();
        });
    askers.emplace_back(
        [&]
        {
            for (int i = 0; i < 24; ++i, pause(35))
                manager->requestGetPatternInfo();
        });
    askers.emplace_back(
        [&]
        {
            for (int i = 0; i < 12; ++i, pause(70))
            {
                manager->requestDeleteProject(static_cast<juce::uint8>(i));
                manager->requestRenameProject(static_cast<juce::uint8>(i), "R");
                manager->requestGetVersionInfo();
            }
        });
    for (auto& t : askers)
        t.join();

    const auto answered = [&]
    {
        return static_cast<size_t>(listener.count("getProjectInfoResponsed") +
                                   listener.count("getPatternInfoResponsed") +
                                   listener.count("deleteProjectResponsed") + listener.count("renameProjectResponsed"));
    };
    // Pings are counted from the requests the device received, because an answered ping leaves no
    // trace at the listener.
    const auto pings = [&]
    {
        size_t k = 0;
        for (const auto& r : sim.requests())
            k += r.dataType == 0x81 ? 1 : 0;
        return k;
    };
    // Done once nothing is in flight or pending and every answer was handled;
    // a ping is answered without a callback, every other answer gives one.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            const auto& pump = *manager->getRequestor();
            return pump.currentDataType.load() == HidSequenceRequestor::kNone &&
                   pump.getReservation().dataType == HidSequenceRequestor::kNone &&
                   answered() + pings() == handOverCount();
        },
        15000));

    // The 84 requests made above are not the measure, since a request may be dropped or replaced
    // before it leaves. What must agree is the number handed over, the number received and the
    // number of answers ended.
    const auto n = handOverCount();
    EXPECT_GE(n, 5u);
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), n);
    for (const auto& r : requests)
        EXPECT_TRUE(r.crcMatched);
    for (auto ending : sim.answerEndings())
        EXPECT_EQ(ending, 0xAE);
    EXPECT_EQ(sim.answerEndings().size(), n);
    EXPECT_EQ(listener.count("sendErrorOccurred"), 0);
    EXPECT_EQ(listener.count("receiveErrorOccurred"), 0);
    // This callback would mean that a ping had run into its time-out.
    EXPECT_EQ(listener.count("getVersionInfoResponsed"), 0);
}

TEST_F(SequenceLinkTest, AnUnplugWhileARequestWaitsEndsItWithOneErrorAndAConnectionChange)
{
    // The device takes the delete and then goes before it answers.
    sim.setResponder(0x01,
                     [this](juce::uint8, const juce::MemoryBlock&)
                     {
                         // Unplugging inside the responder places the loss after the device has
                         // taken the request and before any answer. The empty optional then means
                         // that no answer is started.
                         sim.unplug();
                         return std::optional<SimulatedVelio::Answer>();
                     });
    ASSERT_TRUE(connect());
    // Seeing the first change here makes the second one, awaited further down, the disconnection.
    ASSERT_TRUE(listener.waitFor("connectionChanged"));
    manager->requestDeleteProject(2);
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            hid->timerCallback();
            return !manager->connected.load();
        },
        10000));
    ASSERT_TRUE(listener.waitFor("connectionChanged", 2));
    EXPECT_EQ(manager->getRequestor()->currentDataType.load(), HidSequenceRequestor::kNone);
    EXPECT_TRUE(manager->requestFinished.load());
    // Send and receive errors are added together, so a loss noticed on both paths may still be
    // reported no more than once.
    EXPECT_LE(listener.count("sendErrorOccurred") + listener.count("receiveErrorOccurred"), 1);
    EXPECT_EQ(listener.count("deleteProjectResponsed"), 0);

    // Back again: the link is free for the next request.
    sim.setAnswer(0x30, juce::MemoryBlock(20, true));
    // The connected flag was seen to be false before this, so connect cannot succeed on a leftover
    // value from the first connection.
    ASSERT_TRUE(connect());
    manager->requestGetPatternInfo();
    ASSERT_TRUE(listener.waitFor("getPatternInfoResponsed", 1, 5000));
}
