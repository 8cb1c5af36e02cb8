#pragma once

namespace ombrix
{

class HidInput;

// Receiver of a device's input reports; called on the HID run-loop thread.
class HidInputCallback
{
  public:
    virtual void handleIncomingHidMessage(HidInput* source, void* data, int length) = 0;
    virtual ~HidInputCallback() = default;
    // The device behind source was removed; no report follows. Called on the
    // run-loop thread under the record's callback lock: take no other lock.
    virtual void handleHidDeviceRemoved(HidInput* source) { (void)source; }
};

} // namespace ombrix
