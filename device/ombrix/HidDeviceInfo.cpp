/*
 * Sends one output report while the record is open and turns the platform's error code into a
 * length or 0.
 */
#include "device/ombrix/HidDeviceInfo.h"

#include "foundation/KzxLog.h"

#include <cerrno>

namespace ombrix
{

long HidDeviceInfo::writeOutputData(void* data, long length)
{
    if (length < 1 || data == nullptr || open.load() != 1 || device == nullptr)
        return 0;
    // The id slot data[0] is skipped: length 65 sends 64 bytes.
    const int err =
        device->setReport(platform::HidReportType::kOutput, 0, static_cast<const uint8_t*>(data) + 1, length - 1);
    if (err == ENODEV)
        gone.store(true);
    if (err != 0)
    {
        infra::KzxLog::print(juce::String::formatted("IOHIDDeviceSetReport err(0x%08X", static_cast<unsigned>(err)));
        return 0;
    }
    return length;
}

} // namespace ombrix
