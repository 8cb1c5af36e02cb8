/*
 * Turns device callbacks into events kept in arrival order and lets a test wait for the n-th of a
 * kind. The callbacks go through add(), which runs the hook, stores the event and wakes waiters.
 * Queries take the same mutex and hand out copies, so they can run while callbacks still arrive.
 */
#include "tests/support/RecordingHidListener.h"

#include <chrono>

namespace velio_test
{

void RecordingHidListener::onHidConnected(juce::StringArray& devices)
{
    // Fields this callback has no value for get neutral ones: kSuccess, 0 and an empty payload.
    add({Kind::kConnected, devices, HidDeviceManager::kSuccess, 0, {}});
}

void RecordingHidListener::onHidDisconnected(juce::StringArray& devices)
{
    add({Kind::kDisconnected, devices, HidDeviceManager::kSuccess, 0, {}});
}

void RecordingHidListener::onHidSendCompleted(HidDeviceManager::eResult result)
{
    add({Kind::kSendCompleted, {}, result, 0, {}});
}

void RecordingHidListener::onHidRecvStarted()
{
    add({Kind::kRecvStarted, {}, HidDeviceManager::kSuccess, 0, {}});
}

void RecordingHidListener::onHidRecvCompleted(HidDeviceManager::eResult result, juce::uint8 dataType,
                                              juce::MemoryBlock& payload)
{
    add({Kind::kRecvCompleted, {}, result, dataType, payload});
}

void RecordingHidListener::add(Event e)
{
    // The hook runs before the event is visible, so a test that saw the
    // event knows the hook has finished with it.
    if (onEvent)
        onEvent(e);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    m_changed.notify_all();
}

std::vector<RecordingHidListener::Event> RecordingHidListener::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

int RecordingHidListener::count(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& e : m_events)
        if (e.kind == kind)
            ++n;
    return n;
}

bool RecordingHidListener::waitFor(Kind kind, int n, int timeoutMs, Event* out) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const Event* found = nullptr;
    const bool ok = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [&]
                                       {
                                           int seen = 0;
                                           // seen goes up for matching kinds only: with n = 2, the
                                           // events connected, send completed, connected end the
                                           // search at the third. An n of 0 is never reached and
                                           // runs into the time-out.
                                           for (const auto& e : m_events)
                                               if (e.kind == kind && ++seen == n)
                                               {
                                                   found = &e;
                                                   return true;
                                               }
                                           return false;
                                       });
    // found points into m_events; the lock is held again after the wait, so the copy is made
    // before another thread can add or clear.
    if (ok && out != nullptr && found != nullptr)
        *out = *found;
    return ok;
}

// waitFor() and count() start again from zero after this, so n then refers to events that arrive
// later.
void RecordingHidListener::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

} // namespace velio_test
