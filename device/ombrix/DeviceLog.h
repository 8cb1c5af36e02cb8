#pragma once

// Hooks around the life of the HID device manager; nothing to set up on this
// platform, kept so that a device log can be opened and closed in one place.
class DeviceLog
{
  public:
    static void initialize();
    static void finalize();
};
