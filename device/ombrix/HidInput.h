#pragma once

#include "device/ombrix/HidInputCallback.h"

#include <juce_core/juce_core.h>

namespace ombrix
{

struct DeviceNotification
{
    juce::uint32 vendorID = 0;
    juce::uint32 productID = 0;
    juce::uint32 versionNumber = 0;
    juce::String manufacturer;
    juce::String product;
    juce::String identifier;
};

// An open device: the one seam between the device link and the platform.
class HidInput
{
  public:
    virtual ~HidInput() = default;

    // data[0] is the report-id slot; data[1..length-1] go out as one output
    // report with report id 0. Blocks until sent. Returns length, or 0 when
    // nothing was written.
    virtual int writeHidMessage(void* data, int length) = 0;
    // Begins report delivery: the report stored before the start comes first.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual int getInputSize() = 0;
    virtual int getOutputSize() = 0;
    virtual void getDeviceNotification(DeviceNotification& notification) = 0;
    // True once the device is leaving: its removal was seen, or the platform
    // reported it gone (ENODEV) on a write. A failed write of a leaving device
    // is an unplug, not a fault of a present one.
    virtual bool isLeaving() { return false; }

    // Identifiers of the matched devices, in matching order. The first call
    // starts the HID library and its run-loop thread.
    static juce::StringArray getDevices();
    // The device with this identifier (compared ignoring case), or null. The
    // caller owns the result.
    static HidInput* openDevice(const juce::String& identifier, HidInputCallback* callback);
};

} // namespace ombrix
