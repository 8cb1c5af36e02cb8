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

    virtual void setDeviceMatching(long vendorId, long productId) = 0;
    virtual void registerDeviceMatchingCallback(DeviceCallback callback, void* context) = 0;
    virtual void registerDeviceRemovalCallback(DeviceCallback callback, void* context) = 0;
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
};

std::unique_ptr<HidBackend> createLinuxHidBackend();

} // namespace platform
