#pragma once

#include <atomic>

namespace ombrix
{

class DeviceManagerUtility
{
  public:
    // Counts device arrivals in this run: the first call returns 1. The count
    // goes into each device identifier, so a re-plugged device gets a new one.
    static int GetDeviceCount();

    static std::atomic<int> s_DeviceCount;
};

} // namespace ombrix
