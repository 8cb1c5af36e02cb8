#pragma once

#include "device/ombrix/HidInputCallback.h"
#include "platform/hid/HidDevice.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <vector>

namespace ombrix
{

class LinuxHidInput;

// One matched device, shared by the manager's list and the open device object.
//
// Threads: the properties are set at matching and never change.
// reportBuffer, lastReport: HID run-loop thread only. callback and owner:
// under callbackLock, which every delivery holds. state: under stateLock.
// open: atomic, cleared on the run-loop thread, read by writers.
class HidDeviceInfo : public juce::ReferenceCountedObject
{
  public:
    using Ptr = juce::ReferenceCountedObjectPtr<HidDeviceInfo>;

    enum State
    {
        kMatched = 0, // not started
        kStarted = 1, // started, stored report not yet delivered
        kDelivering = 2
    };

    // Sends length - 1 bytes from data + 1 as an output report with report
    // id 0. Returns length, or 0 when refused or failed.
    long writeOutputData(void* data, long length);

    platform::HidDevice::Ptr device;
    long vendorID = 0;
    long productID = 0;
    long versionNumber = 0;
    long locationID = 0;
    long maxInputReportSize = 0;
    long maxOutputReportSize = 0;
    long reportInterval = 0;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    juce::String identifier;

    HidInputCallback* callback = nullptr;
    LinuxHidInput* owner = nullptr;
    juce::CriticalSection callbackLock;

    std::vector<uint8_t> reportBuffer;
    std::vector<uint8_t> lastReport;

    std::atomic<int> open{0};
    // Set by a write that the platform refused because the device has gone;
    // the removal itself may still be on its way.
    std::atomic<bool> gone{false};
    int state = kMatched;
    juce::CriticalSection stateLock;
};

} // namespace ombrix
