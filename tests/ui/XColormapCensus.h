#pragma once

#include <string>

namespace velio_test
{
// The colormaps on the X server (display named by DISPLAY) of the X client
// that created a window, as the server's resource extension (XRes) counts
// them, and whether that window and the root window still have one. Kept
// apart from JUCE, whose names clash with Xlib's macros: only plain types
// cross this header.
struct XColormapCensus
{
    std::string error;              // empty when the server answered every question
    int colormapsOfClient = 0;      // the client's resources of type COLORMAP
    bool windowHasColormap = false; // the window's colormap attribute is set
    bool rootHasDefault = false;    // the root window still has the screen's default colormap
};

// window: an X window id (a JUCE peer's native handle). Opens a connection
// of its own, so that it counts what the server holds, not what one client's
// queue is about to send.
XColormapCensus takeColormapCensus (unsigned long window);
} // namespace velio_test
