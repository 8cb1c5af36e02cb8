#pragma once

#include <memory>

namespace platform
{

// Keeps an X window's size hints at one fixed size, so that window managers
// offer neither maximise nor a resize border for it (minimise and close stay).
//
// JUCE 7.0.5 rewrites WM_NORMAL_HINTS with only a position and a size whenever
// it places the window, also on its own (at the first paint after its back
// buffer was released). So this object watches the property on a connection
// of its own and puts the fixed size back each time it changes.
//
// Message thread only: the connection is read from the message loop. Destroy
// it before the window.
class WindowSizeHints
{
  public:
    // xWindow is the window's X id (the peer's native handle). Does nothing
    // when no display can be opened.
    explicit WindowSizeHints(unsigned long xWindow);
    ~WindowSizeHints();

    WindowSizeHints(const WindowSizeHints&) = delete;
    WindowSizeHints& operator=(const WindowSizeHints&) = delete;

    // From now on: position and size as given, minimum = maximum = that size;
    // all in physical pixels. Returns once the X server has the hints.
    void hold(int x, int y, int width, int height);

  private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace platform
