/*
 * Both hooks have empty bodies, so calling them changes nothing.
 */
#include "device/ombrix/DeviceLog.h"

void DeviceLog::initialize() {}

void DeviceLog::finalize() {}
