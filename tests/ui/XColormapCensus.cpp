// Kept apart from JUCE: Xlib's macros clash with JUCE's names.
#include "XColormapCensus.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <memory>

namespace
{
struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

struct XFreer
{
    void operator() (void* data) const { XFree (data); }
};
} // namespace

// An early return leaves the fields not yet filled at their defaults, so read error first: a 0 or
// false may only mean the question was not reached.
velio_test::XColormapCensus velio_test::takeColormapCensus (unsigned long window)
{
    XColormapCensus census;

    const std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    if (display == nullptr)
    {
        census.error = "cannot open the display";
        return census;
    }

    int eventBase = 0, errorBase = 0;
    if (! XResQueryExtension (display.get(), &eventBase, &errorBase))
    {
        census.error = "the X server has no X-Resource extension";
        return census;
    }

    // The client whose resource ids the window's id lies among.
    int numClients = 0;
    XResClient* rawClients = nullptr;
    if (XResQueryClients (display.get(), &numClients, &rawClients) == 0)
    {
        census.error = "XResQueryClients failed";
        return census;
    }
    const std::unique_ptr<XResClient, XFreer> clients (rawClients);

    XID base = 0;
    bool found = false;
    for (int i = 0; i < numClients && ! found; ++i)
    {
        // The mask covers the bits a client picks itself. With base 0x2400000 and mask 0x1fffff,
        // window 0x2400007 loses its low bits and gives 0x2400000, a match.
        if ((window & ~clients.get()[i].resource_mask) == clients.get()[i].resource_base)
        {
            base = clients.get()[i].resource_base;
            found = true;
        }
    }
    if (! found)
    {
        census.error = "no X client owns window " + std::to_string (window);
        return census;
    }

    int numTypes = 0;
    XResType* rawTypes = nullptr;
    if (XResQueryClientResources (display.get(), base, &numTypes, &rawTypes) == 0)
    {
        census.error = "XResQueryClientResources failed";
        return census;
    }
    const std::unique_ptr<XResType, XFreer> types (rawTypes);

    const Atom colormapType = XInternAtom (display.get(), "COLORMAP", False);
    // If the reply has no COLORMAP entry, the count stays 0 and no error is set.
    for (int i = 0; i < numTypes; ++i)
        if (types.get()[i].resource_type == colormapType)
            census.colormapsOfClient = (int) types.get()[i].count;

    XWindowAttributes attributes{};
    // Xlib passes the error for a vanished window to the X error handler before this returns 0,
    // and its default handler ends the process. The message below needs a handler that returns,
    // such as the one prepareXForTests() installs.
    if (XGetWindowAttributes (display.get(), (Window) window, &attributes) == 0)
    {
        census.error = "window " + std::to_string (window) + " is gone";
        return census;
    }
    census.windowHasColormap = attributes.colormap != None;

    const int screen = DefaultScreen (display.get());
    XWindowAttributes rootAttributes{};
    XGetWindowAttributes (display.get(), RootWindow (display.get(), screen), &rootAttributes);
    // DefaultColormap is read from the data sent when the connection opened, the attribute from
    // the server's present state, so a difference shows up here.
    census.rootHasDefault = rootAttributes.colormap == DefaultColormap (display.get(), screen);
    return census;
}
