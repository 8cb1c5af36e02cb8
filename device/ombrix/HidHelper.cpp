/*
 * Turns a device's keyed properties into plain numbers and strings. The named getters pass their
 * key to GetLong or GetString, which replace a missing device, an absent key or a value of the
 * wrong type with 0 or an empty string, so callers need no checks of their own.
 */
#include "device/ombrix/HidHelper.h"

using namespace platform;

bool HidHelper::IsValidDevice(const HidDevice* device)
{
    return device != nullptr;
}

bool HidHelper::GetLongProperty(const HidDevice* device, const char* key, long& value)
{
    if (!IsValidDevice(device))
        return false;
    const juce::var& v = device->getProperty(key);
    // A number held as a string or a double is refused, not converted.
    if (!(v.isInt() || v.isInt64()))
        return false;
    // Keeps the low 32 bits and reads them as signed: a stored 4294967295 becomes -1, also where
    // long has 64 bits.
    value = static_cast<long>(static_cast<juce::int32>(static_cast<juce::int64>(v)));
    return true;
}

long HidHelper::GetLong(const HidDevice* device, const char* key)
{
    long value = 0;
    // A stored 0 and an absent property look the same here; GetLongProperty tells them apart.
    return GetLongProperty(device, key, value) ? value : 0;
}

std::string HidHelper::GetString(const HidDevice* device, const char* key)
{
    if (!IsValidDevice(device))
        return {};
    const juce::var& v = device->getProperty(key);
    return v.isString() ? v.toString().toStdString() : std::string();
}

long HidHelper::GetVendorID(const HidDevice* d)
{
    return GetLong(d, HidPropertyKey::kVendorID);
}
long HidHelper::GetProductID(const HidDevice* d)
{
    return GetLong(d, HidPropertyKey::kProductID);
}
long HidHelper::GetVersionNumber(const HidDevice* d)
{
    return GetLong(d, HidPropertyKey::kVersionNumber);
}
long HidHelper::GetLocationID(const HidDevice* d)
{
    return GetLong(d, HidPropertyKey::kLocationID);
}
long HidHelper::GetMaxInputReportSize(const HidDevice* d)
{
    return GetLong(d, HidPropertyKey::kMaxInputReportSize);
}
long HidHelper::GetMaxOutputReportSize(const HidDevice* d)
{
    return GetLong(d, HidPropertyKey::kMaxOutputReportSize);
}
long HidHelper::GetReportInterval(const HidDevice* d)
{
    return GetLong(d, HidPropertyKey::kReportInterval);
}
std::string HidHelper::GetManufacturer(const HidDevice* d)
{
    return GetString(d, HidPropertyKey::kManufacturer);
}
std::string HidHelper::GetProduct(const HidDevice* d)
{
    return GetString(d, HidPropertyKey::kProduct);
}
std::string HidHelper::GetSerialNumber(const HidDevice* d)
{
    return GetString(d, HidPropertyKey::kSerialNumber);
}
