#pragma once

#include "device/HidSequenceManager.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The helpers of the tests of the sequence manager's and the pump's own
// machinery, kept apart from the protocol tests' helpers.
namespace velio_test::mechanics
{

using SeqClock = std::chrono::steady_clock;

inline juce::MemoryBlock blockOf(std::initializer_list<juce::uint8> bytes)
{
    return juce::MemoryBlock(bytes.begin(), bytes.size());
}

inline std::vector<juce::uint8> bytesIn(const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const juce::uint8*>(block.getData());
    return std::vector<juce::uint8>(p, p + block.getSize());
}

// Waits for the condition with a bound. On the message thread it runs the
// dispatch loop meanwhile (unless told not to), so timers and announcements
// are delivered.
inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMs, bool runMessageLoop = true)
{
    const auto deadline = SeqClock::now() + std::chrono::milliseconds(timeoutMs);
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = runMessageLoop && mm != nullptr && mm->isThisTheMessageThread();
    while (!condition())
    {
        if (SeqClock::now() >= deadline)
            return condition();
        if (onMessageThread)
            mm->runDispatchLoopUntil(5);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Delivers every message posted so far on the message thread (call it there).
inline bool deliverPostedMessages(int timeoutMs = 2000)
{
    auto flag = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([flag] { flag->store(true); });
    return pumpUntil([flag] { return flag->load(); }, timeoutMs);
}

// The HID side of the link, played by the test: records what the pump and
// the follow-ups hand over, and accepts or refuses each hand-over. onSend
// runs on the sending thread, inside sendData, for answers that come back
// before the hand-over has even returned.
class ScriptedLink
{
  public:
    struct Send
    {
        juce::uint8 dataType;
        std::vector<juce::uint8> payload;
        SeqClock::time_point time;
        bool accepted;
    };

    HidSequenceRequestor::Sender sender()
    {
        return [this](juce::uint8 dataType, juce::MemoryBlock& payload)
        {
            const bool ok = accept.load();
            std::function<void(juce::uint8, const juce::MemoryBlock&)> hook;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sends.push_back({dataType, bytesIn(payload), SeqClock::now(), ok});
                hook = onSend;
            }
            m_changed.notify_all();
            if (hook)
                hook(dataType, payload);
            return ok;
        };
    }

    std::vector<Send> sends() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sends;
    }

    size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sends.size();
    }

    // The n-th hand-over (1-based), waited for with a bound; pumps the
    // message loop when called on the message thread.
    bool waitForSends(size_t n, int timeoutMs = 3000, bool runMessageLoop = true) const
    {
        return pumpUntil([&] { return count() >= n; }, timeoutMs, runMessageLoop);
    }

    void setOnSend(std::function<void(juce::uint8, const juce::MemoryBlock&)> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        onSend = std::move(hook);
    }

    std::atomic<bool> accept{true};

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Send> m_sends;
    std::function<void(juce::uint8, const juce::MemoryBlock&)> onSend;
};

// A listener that records every call with the thread it came on.
class SequenceCallRecorder : public HidSequenceManagerListener
{
  public:
    struct Event
    {
        std::string name;
        int result = 0;
        juce::uint8 dataType = 0;
        bool changed = false;
        juce::File file;
        ProjectSaveFault fault = ProjectSaveFault::kNone;
        bool onMessageThread = false;
        SeqClock::time_point time;
    };

    explicit SequenceCallRecorder(std::string tagToUse = {}) : tag(std::move(tagToUse)) {}

    static Event make(std::string name, int result = 0, juce::uint8 dataType = 0, bool changed = false)
    {
        Event e;
        e.name = std::move(name);
        e.result = result;
        e.dataType = dataType;
        e.changed = changed;
        return e;
    }

    void connectionChanged() override { add(make("connectionChanged")); }
    void sendErrorOccurred(juce::uint8 t, HidDeviceManager::eResult r) override
    {
        add(make("sendErrorOccurred", static_cast<int>(r), t));
    }
    void receiveErrorOccurred(juce::uint8 t, HidDeviceManager::eResult r) override
    {
        add(make("receiveErrorOccurred", static_cast<int>(r), t));
    }
    void getProjectInfoResponsed(int r, bool c) override { add(make("getProjectInfoResponsed", r, 0, c)); }
    void deleteProjectResponsed(int r) override { add(make("deleteProjectResponsed", r)); }
    void renameProjectResponsed(int r) override { add(make("renameProjectResponsed", r)); }
    void importProjectDataResponsed(int r, ProjectSaveFault f) override
    {
        auto e = make("importProjectDataResponsed", r);
        e.fault = f;
        add(e);
    }
    void queryExportProjectResponsed(int r) override { add(make("queryExportProjectResponsed", r)); }
    void exportProjectDataResponsed(int r) override { add(make("exportProjectDataResponsed", r)); }
    void getPatternInfoResponsed(int r) override { add(make("getPatternInfoResponsed", r)); }
    void importPatternDataResponsed(juce::File f, int r) override
    {
        auto e = make("importPatternDataResponsed", r);
        e.file = f;
        add(e);
    }
    void queryExportPatternResponsed(int r) override { add(make("queryExportPatternResponsed", r)); }
    void exportPatternDataResponsed(int r) override { add(make("exportPatternDataResponsed", r)); }
    void importProjectDataForDevelopResponsed(int r) override { add(make("importProjectDataForDevelopResponsed", r)); }
    void getVersionInfoResponsed(int r) override { add(make("getVersionInfoResponsed", r)); }
    void readProjectFileErrorOccurred() override { add(make("readProjectFileErrorOccurred")); }
    void readSmfErrorOccurred() override { add(make("readSmfErrorOccurred")); }
    void deleteProjectRequestStarted() override { add(make("deleteProjectRequestStarted")); }
    void renameProjectRequestStarted() override { add(make("renameProjectRequestStarted")); }
    void importProjectDataRequestStarted() override { add(make("importProjectDataRequestStarted")); }
    void exportProjectDataRequestStarted() override { add(make("exportProjectDataRequestStarted")); }

    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    int count(const std::string& name) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const auto& e : m_events)
            n += e.name == name ? 1 : 0;
        return n;
    }

    // The n-th call of that name (1-based), waited for with a bound.
    bool waitFor(const std::string& name, int n = 1, int timeoutMs = 3000, Event* out = nullptr,
                 bool runMessageLoop = true) const
    {
        if (!pumpUntil([&] { return count(name) >= n; }, timeoutMs, runMessageLoop))
            return false;
        if (out != nullptr)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            int seen = 0;
            for (const auto& e : m_events)
                if (e.name == name && ++seen == n)
                    *out = e;
        }
        return true;
    }

    // Called on the caller's thread before the call is recorded.
    std::function<void(const Event&)> onEvent;
    const std::string tag;

  private:
    void add(Event e)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        e.onMessageThread = mm != nullptr && mm->isThisTheMessageThread();
        e.time = SeqClock::now();
        if (onEvent)
            onEvent(e);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        }
    }

    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// The sequence manager over a scripted link: real threads (the manager's, the
// pump's, the message thread as the test's own), with the test playing the
// HID device manager's callbacks.
class SequenceManagerFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        manager = std::make_unique<HidSequenceManager>(0, link.sender());
        manager->addListener(&listener);
    }

    void TearDown() override
    {
        manager->removeListener(&listener);
        manager.reset();
        HidDeviceManager::deleteInstance();
    }

    HidSequenceRequestor& pump() { return *manager->getRequestor(); }

    bool waitInFlight(juce::uint8 dataType, int timeoutMs = 3000)
    {
        return pumpUntil([&] { return pump().currentDataType.load() == dataType; }, timeoutMs);
    }

    bool waitIdle(int timeoutMs = 3000)
    {
        return pumpUntil([&] { return pump().currentDataType.load() == HidSequenceRequestor::kNone; }, timeoutMs);
    }

    // What the HID device manager reports for a request the device took and
    // answered; called from the test's thread, as from the transfer threads.
    void sendCompletes(HidDeviceManager::eResult result = HidDeviceManager::kSuccess)
    {
        manager->onHidSendCompleted(result);
    }

    void answer(juce::uint8 dataType, juce::MemoryBlock payload,
                HidDeviceManager::eResult result = HidDeviceManager::kSuccess)
    {
        manager->onHidRecvStarted();
        manager->onHidRecvCompleted(result, dataType, payload);
    }

    // Returns once every task posted to the manager's thread so far has run.
    bool settleManagerThread(int timeoutMs = 3000)
    {
        struct Marker : infra::IAsyncTask
        {
            explicit Marker(std::shared_ptr<std::atomic<bool>> f) : flag(std::move(f)) {}
            void execute() override { flag->store(true); }
            std::shared_ptr<std::atomic<bool>> flag;
        };
        auto flag = std::make_shared<std::atomic<bool>>(false);
        auto* marker = new Marker(flag);
        if (manager->postTask(marker, infra::IAsyncTaskBox::kMayBlock) == 0)
        {
            delete marker;
            return false;
        }
        return pumpUntil([flag] { return flag->load(); }, timeoutMs, false);
    }

    void connect()
    {
        juce::StringArray devices("VELIO,1,1");
        manager->onHidConnected(devices);
        ASSERT_TRUE(settleManagerThread());
        ASSERT_TRUE(manager->connected.load());
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    ScriptedLink link;
    SequenceCallRecorder listener;
    std::unique_ptr<HidSequenceManager> manager;
};

} // namespace velio_test::mechanics
