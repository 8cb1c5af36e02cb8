#pragma once

#include "platform/hid/HidDevice.h"

#include <string>

// Reads the properties of a platform HID device by key.
class HidHelper
{
  public:
    static bool IsValidDevice(const platform::HidDevice* device);
    // A numeric property read as a signed 32-bit number; false when absent or
    // not a number.
    static bool GetLongProperty(const platform::HidDevice* device, const char* key, long& value);

    // 0 when absent.
    static long GetVendorID(const platform::HidDevice* device);
    static long GetProductID(const platform::HidDevice* device);
    static long GetVersionNumber(const platform::HidDevice* device);
    static long GetLocationID(const platform::HidDevice* device);
    static long GetMaxInputReportSize(const platform::HidDevice* device);
    static long GetMaxOutputReportSize(const platform::HidDevice* device);
    static long GetReportInterval(const platform::HidDevice* device);

    // UTF-8; empty when absent or for an invalid device.
    static std::string GetManufacturer(const platform::HidDevice* device);
    static std::string GetProduct(const platform::HidDevice* device);
    static std::string GetSerialNumber(const platform::HidDevice* device);

  private:
    static long GetLong(const platform::HidDevice* device, const char* key);
    static std::string GetString(const platform::HidDevice* device, const char* key);
};
