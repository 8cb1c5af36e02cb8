#pragma once

#include "device/ombrix/HidDeviceInfo.h"
#include "device/ombrix/HidInput.h"

namespace ombrix
{

// The open device on Linux: a view of one matched record that receives its
// input reports through the record's callback.
//
// Threads: created and deleted on the device manager's thread; writes on the
// framing threads; reports arrive on the run-loop thread. The record's
// callbackLock is held while the callback is set or cleared, so the object is
// never deleted in the middle of a delivery.
class LinuxHidInput : public HidInput
{
  public:
    LinuxHidInput(const juce::String& identifier, const HidDeviceInfo::Ptr& info, HidInputCallback* callback);
    ~LinuxHidInput() override;

    int writeHidMessage(void* data, int length) override;
    void start() override;
    void stop() override;
    int getInputSize() override;
    int getOutputSize() override;
    void getDeviceNotification(DeviceNotification& notification) override;
    bool isLeaving() override;

  private:
    const juce::String m_identifier;
    HidDeviceInfo::Ptr m_info;
    HidInputCallback* const m_callback;
};

} // namespace ombrix
