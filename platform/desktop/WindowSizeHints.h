#pragma once

namespace juce
{
class Component;
}

namespace platform
{

// Tells the window manager that a window on the desktop has one size, so that
// it offers neither maximise nor a resize border (minimise and close stay).
//
// JUCE 7.0.5 writes the X window's size hints itself whenever it places the
// window, with only a position and a size: call this after every change of
// the window's size and before it is first shown. Message thread only; does
// nothing for a window that is not on the desktop.
class WindowSizeHints
{
  public:
    // WM_NORMAL_HINTS: the window's position and size, and minimum = maximum
    // = that size, all in physical pixels (the desktop's scale applied).
    static void holdFixedSize(juce::Component& window);
};

} // namespace platform
