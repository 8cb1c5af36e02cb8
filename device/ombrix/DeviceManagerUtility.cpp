/*
 * Numbers arrivals with one atomic counter, so concurrent callers get different values.
 */
#include "device/ombrix/DeviceManagerUtility.h"

namespace ombrix
{

std::atomic<int> DeviceManagerUtility::s_DeviceCount{0};

int DeviceManagerUtility::GetDeviceCount()
{
    return s_DeviceCount.fetch_add(1) + 1;
}

} // namespace ombrix
