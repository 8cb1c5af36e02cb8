#pragma once

#include "device/ombrix/HidDeviceInfo.h"
#include "device/ombrix/HidRunLoop.h"
#include "platform/hid/HidBackend.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <memory>

namespace ombrix
{

// The HID library's manager: the list of matched devices and the run-loop
// thread on which the platform reports them.
//
// Threads: connectHID, disconnectHID, the input filter and every delivery on
// the run-loop thread (disconnectHID also in teardown); the list under
// m_listLock from any thread. Lock order: m_listLock, then a record's
// stateLock; a delivery holds the record's callbackLock and no list lock.
class HidManager
{
  public:
    static HidManager* getInstance();
    // Closes every matched device and stops the run-loop thread, then deletes
    // the manager. False when the thread did not stop in time: the manager is
    // then kept alive for it rather than freed under it.
    static bool deleteInstance();

    virtual ~HidManager();

    juce::StringArray getDeviceIdentifiers();
    HidDeviceInfo::Ptr getDeviceInfo(const juce::String& identifier);
    void startHID(const HidDeviceInfo::Ptr& info);

    void connectHID(platform::HidDevice* device);
    void disconnectHID(platform::HidDevice* device);

    // On the run-loop thread, around its loop.
    void initializeHID(platform::RunLoop& runLoop);
    void finalizeHID(platform::RunLoop& runLoop);

  private:
    HidManager();
    // Disconnects every record and stops the run loop; true when it stopped.
    bool shutDown();

    static void matchingCallback(void* context, int result, platform::HidDevice* device);
    static void removalCallback(void* context, int result, platform::HidDevice* device);
    static void inputReportCallback(void* context, int result, platform::HidDevice* sender,
                                    platform::HidReportType type, uint32_t reportId, uint8_t* report, long length);
    static void storeInputData(HidDeviceInfo& info, void* data, long length);

    std::deque<HidDeviceInfo::Ptr> m_devices;
    juce::CriticalSection m_listLock;
    std::unique_ptr<HidRunLoopClass> m_runLoop;
    bool m_shutDown = false;
};

extern HidManager* gHidManager;
// The platform's HID manager; lives on the run-loop thread between
// initializeHID and finalizeHID.
extern std::unique_ptr<platform::HidBackend> gHidBackend;

} // namespace ombrix
