#pragma once

#include "platform/RunLoop.h"
#include "platform/hid/HidDevice.h"

#include <functional>
#include <memory>

namespace platform
{

// The HID manager of one process: matches devices by vendor and product id,
// reports those present when it is opened and those plugged in later, and
// their removal. Every callback arrives on the thread that runs the run loop
// the back end is scheduled on, and only while that loop runs.
//
// Threads: all operations on the run loop's thread, except construction and
// destruction (after close and unschedule).
class HidBackend
{
  public:
    // The device pointer is valid during the call; keep a reference to keep it.
    using DeviceCallback = void (*)(void* context, int result, HidDevice* device);

    virtual ~HidBackend() = default;

    // Set before open(); read on the run-loop thread afterwards.
    void setDeviceMatching(long vendorId, long productId)
    {
        m_vendorId = vendorId;
        m_productId = productId;
        m_matchingSet = true;
    }
    void registerDeviceMatchingCallback(DeviceCallback callback, void* context)
    {
        m_matchCallback = callback;
        m_matchContext = context;
    }
    void registerDeviceRemovalCallback(DeviceCallback callback, void* context)
    {
        m_removeCallback = callback;
        m_removeContext = context;
    }
    virtual void scheduleWithRunLoop(RunLoop& runLoop) = 0;
    virtual void unscheduleFromRunLoop(RunLoop& runLoop) = 0;

    // Starts matching: devices present now are reported once the run loop
    // runs. Returns 0 for success, else an errno value.
    virtual int open() = 0;
    // Stops matching and reporting; every device is released.
    virtual int close() = 0;

    // The back end of this process: the one a test installed, else Linux's.
    // Null when it cannot be created.
    static std::unique_ptr<HidBackend> create();

    // Where the back ends report what a user may have to act on (a device
    // node that cannot be opened, no hot-plug events). The debug output
    // unless an owner installs a sink of its own; any thread.
    using LogSink = void (*)(const juce::String& text);
    static void setLogSink(LogSink sink);
    static void log(const juce::String& text);

    using Factory = std::function<std::unique_ptr<HidBackend>()>;
    // Replaces the back end that create() makes (an empty factory restores
    // Linux's). For tests, before the HID library starts.
    static void setFactory(Factory factory);

  protected:
    bool isMatchingSet() const { return m_matchingSet; }
    long matchVendorId() const { return m_vendorId; }
    long matchProductId() const { return m_productId; }
    void notifyMatched(HidDevice* device) const
    {
        if (m_matchCallback != nullptr)
            m_matchCallback(m_matchContext, 0, device);
    }
    void notifyRemoved(HidDevice* device) const
    {
        if (m_removeCallback != nullptr)
            m_removeCallback(m_removeContext, 0, device);
    }

  private:
    long m_vendorId = 0;
    long m_productId = 0;
    bool m_matchingSet = false;
    DeviceCallback m_matchCallback = nullptr;
    void* m_matchContext = nullptr;
    DeviceCallback m_removeCallback = nullptr;
    void* m_removeContext = nullptr;
};

std::unique_ptr<HidBackend> createLinuxHidBackend();

} // namespace platform
