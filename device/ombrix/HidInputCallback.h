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
};

} // namespace ombrix
