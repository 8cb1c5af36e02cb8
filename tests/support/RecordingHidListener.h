#pragma once

#include "device/HidDeviceManager.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace velio_test
{

// A device listener that records every callback, for tests and benchmarks.
class RecordingHidListener : public HidDeviceManager::IHidDeviceManagerListener
{
  public:
    enum class Kind
    {
        kConnected,
        kDisconnected,
        kSendCompleted,
        kRecvStarted,
        kRecvCompleted
    };

    struct Event
    {
        Kind kind;
        juce::StringArray devices;
        HidDeviceManager::eResult result = HidDeviceManager::kSuccess;
        juce::uint8 dataType = 0;
        juce::MemoryBlock payload;
    };

    void onHidConnected(juce::StringArray& devices) override;
    void onHidDisconnected(juce::StringArray& devices) override;
    void onHidSendCompleted(HidDeviceManager::eResult result) override;
    void onHidRecvStarted() override;
    void onHidRecvCompleted(HidDeviceManager::eResult result, juce::uint8 dataType,
                            juce::MemoryBlock& payload) override;

    std::vector<Event> events() const;
    int count(Kind kind) const;
    // Waits until `n` events of this kind arrived; the n-th (1-based) is
    // copied into `out` when given.
    bool waitFor(Kind kind, int n, int timeoutMs, Event* out = nullptr) const;
    void clear();

    // Called on the callback's thread before the event is recorded. Set it
    // before the first transfer; what it captures must outlive the listener's use.
    std::function<void(const Event&)> onEvent;

  private:
    void add(Event e);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
};

} // namespace velio_test
