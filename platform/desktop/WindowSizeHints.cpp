/*
 * Holds a window's size hints from a separate X connection. The constructor asks for property
 * changes and hooks the connection into the message loop, hold stores the geometry and writes it,
 * and readEvents writes it again whenever the hints no longer match. Until the first hold, events
 * are read and dropped.
 */
#include "platform/desktop/WindowSizeHints.h"

#include <juce_events/juce_events.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform
{

struct WindowSizeHints::Connection
{
    Display* display = nullptr;
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool holding = false;

    // Ends the exchange with the server: our own write is reported as a change too, and a match
    // here stops another write. Held at 800 x 600, hints without the minimum and maximum flags
    // fail the test and are replaced. The position is not compared.
    bool hintsAreHeld()
    {
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(display, window, &hints, &supplied) == 0)
            return false;
        const long fixed = PMinSize | PMaxSize;
        return (hints.flags & fixed) == fixed && hints.min_width == width && hints.max_width == width &&
               hints.min_height == height && hints.max_height == height;
    }

    void write()
    {
        XSizeHints hints{};
        hints.flags = USPosition | USSize | PMinSize | PMaxSize;
        hints.x = x;
        hints.y = y;
        hints.width = hints.min_width = hints.max_width = width;
        hints.height = hints.min_height = hints.max_height = height;
        XSetWMNormalHints(display, window, &hints);
        // Waits until the server has handled the request, which hold relies on for its promise.
        XSync(display, False);
    }

    // A change of the hints by anyone (JUCE above all) is answered by putting
    // the fixed size back; the change this makes is then found in order.
    void readEvents()
    {
        // Empties Xlib's own queue, not just the socket: events already read into it would not
        // make the descriptor readable again.
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (holding && event.type == PropertyNotify && event.xproperty.atom == XA_WM_NORMAL_HINTS &&
                event.xproperty.state == PropertyNewValue && !hintsAreHeld())
                write();
        }
    }
};

WindowSizeHints::WindowSizeHints(unsigned long xWindow)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr || xWindow == 0)
    {
        // Leaves connection null, which turns hold and the destructor into no-ops.
        if (display != nullptr)
            XCloseDisplay(display);
        return;
    }
    connection = std::make_unique<Connection>();
    connection->display = display;
    connection->window = static_cast<Window>(xWindow);
    // Other clients' masks on the window are their own: this adds ours.
    XSelectInput(display, connection->window, PropertyChangeMask);
    XSync(display, False);
    // The callback's plain pointer stays valid because the destructor unregisters it before the
    // Connection is freed.
    auto* c = connection.get();
    juce::LinuxEventLoop::registerFdCallback(ConnectionNumber(display), [c](int) { c->readEvents(); });
}

WindowSizeHints::~WindowSizeHints()
{
    if (connection == nullptr)
        return;
    // Must come before the close, which frees the display that the descriptor number is read from.
    juce::LinuxEventLoop::unregisterFdCallback(ConnectionNumber(connection->display));
    XCloseDisplay(connection->display);
}

void WindowSizeHints::hold(int x, int y, int width, int height)
{
    if (connection == nullptr)
        return;
    connection->x = x;
    connection->y = y;
    connection->width = width;
    connection->height = height;
    connection->holding = true;
    connection->write();
    // The sync in write may have moved events into Xlib's queue, where the message loop would not
    // notice them.
    connection->readEvents();
}

} // namespace platform
