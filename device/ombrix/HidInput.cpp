/*
 * Forwards the static entry points to the HidManager singleton and wraps a found record in a new
 * LinuxHidInput.
 */
#include "device/ombrix/HidInput.h"

#include "device/ombrix/HidManager.h"
#include "device/ombrix/LinuxHidInput.h"

namespace ombrix
{

juce::StringArray HidInput::getDevices()
{
    return HidManager::getInstance()->getDeviceIdentifiers();
}

HidInput* HidInput::openDevice(const juce::String& identifier, HidInputCallback* callback)
{
    auto info = HidManager::getInstance()->getDeviceInfo(identifier);
    // A device removed since getDevices is off the list and ends here.
    if (info == nullptr)
        return nullptr;
    return new LinuxHidInput(identifier, info, callback);
}

} // namespace ombrix
