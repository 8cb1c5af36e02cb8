/*
 * Gives the tests their own connection to the X display, over which they fake pointer and key
 * input with XTest and read back pixels and window properties. An XConnection opens the display
 * when built and closes it when destroyed, and its methods send their requests through it. Input
 * is flushed so that it leaves at once, while focus changes and grabs wait for the server.
 * prepareProcess has to run before the first connection is made.
 */
#include "XSupport.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>

namespace velio_test::xsupport
{

namespace
{
// Takes the place of Xlib's default handler, which would end the process. It serves every
// connection in the process, JUCE's included.
int logAndContinue (Display* d, XErrorEvent* e)
{
    // JUCE asks for window-manager atoms that no window manager made.
    if (e->error_code == BadAtom)
        return 0;
    char text[128] = {};
    XGetErrorText (d, e->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, int (e->request_code));
    return 0;
}

Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}
} // namespace

void prepareProcess()
{
    // Xlib wants this before any other of its calls when several threads use it.
    XInitThreads();
    XSetErrorHandler (logAndContinue);
}

// With nullptr Xlib reads the DISPLAY variable, so that has to be set before this runs.
XConnection::XConnection() : display (XOpenDisplay (nullptr)) {}

XConnection::~XConnection()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

int XConnection::screenWidth() const
{
    return display != nullptr ? DisplayWidth (asDisplay (display), DefaultScreen (asDisplay (display))) : 0;
}

int XConnection::screenHeight() const
{
    return display != nullptr ? DisplayHeight (asDisplay (display), DefaultScreen (asDisplay (display))) : 0;
}

void XConnection::moveMouse (int x, int y)
{
    auto* d = asDisplay (display);
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the event happens at
    // once.
    XTestFakeMotionEvent (d, DefaultScreen (d), x, y, CurrentTime);
    // Without the flush the event could stay in Xlib's buffer until a later call.
    XFlush (d);
}

void XConnection::button (int number, bool down)
{
    auto* d = asDisplay (display);
    XTestFakeButtonEvent (d, static_cast<unsigned> (number), down ? True : False, CurrentTime);
    XFlush (d);
}

// Press and release are separate calls, so a caller can hold one key while pressing another. False
// means that the name is unknown or no key carries the keysym, and nothing was sent.
bool XConnection::key (const std::string& keysymName, bool down)
{
    auto* d = asDisplay (display);
    const KeySym sym = XStringToKeysym (keysymName.c_str());
    if (sym == NoSymbol)
        return false;
    const KeyCode code = XKeysymToKeycode (d, sym);
    if (code == 0)
        return false;
    XTestFakeKeyEvent (d, code, down ? True : False, CurrentTime);
    XFlush (d);
    return true;
}

bool XConnection::typeCharacter (char c)
{
    auto* d = asDisplay (display);
    const KeySym sym = c == ' ' ? XK_space : static_cast<KeySym> (static_cast<unsigned char> (c));
    const KeyCode code = XKeysymToKeycode (d, sym);
    if (code == 0)
        return false;
    // The keysym on the key's first level needs no Shift.
    const bool shift = XkbKeycodeToKeysym (d, code, 0, 0) != sym;
    // On a US layout 'a' is its key's first level and goes alone; 'A' sits on the same key, so
    // Shift goes down before it and up after it.
    const KeyCode shiftCode = XKeysymToKeycode (d, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent (d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent (d, shiftCode, False, CurrentTime);
    XFlush (d);
    return true;
}

void XConnection::nudge (unsigned long window)
{
    auto* d = asDisplay (display);
    if (window == 0)
        return;
    static const Atom nudgeAtom = XInternAtom (d, "_VELIO_RIG_NUDGE", False);
    // Format 32 data is handed to Xlib as longs, even where a long has 64 bits. The count makes
    // each value a new one.
    long value = ++nudges;
    XChangeProperty (d, static_cast<Window> (window), nudgeAtom, XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<unsigned char*> (&value), 1);
    XFlush (d);
}

unsigned long XConnection::topWindowAt (int x, int y)
{
    auto* d = asDisplay (display);
    int childX = 0, childY = 0;
    Window child = 0;
    // Without a window manager the application's windows are children of the
    // root, and the child found is the topmost one containing the point.
    if (XTranslateCoordinates (d, DefaultRootWindow (d), DefaultRootWindow (d), x, y, &childX, &childY, &child) == 0)
        return 0;
    // This is 0 when the point lies on the bare root.
    return static_cast<unsigned long> (child);
}

void XConnection::focusWindow (unsigned long window)
{
    auto* d = asDisplay (display);
    XSetInputFocus (d, static_cast<Window> (window), RevertToParent, CurrentTime);
    // Waits until the server has handled the request, so a grab or key that follows meets the new
    // focus.
    XSync (d, False);
}

std::vector<uint32_t> XConnection::grab (int x, int y, int width, int height)
{
    std::vector<uint32_t> pixels;
    auto* d = asDisplay (display);
    // XGetImage fails on an area that leaves the screen. On a screen 1000 wide, x 950 with width
    // 50 passes and 51 does not. Without a display the screen size is 0, so the call ends here as
    // well.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > screenWidth() || y + height > screenHeight())
        return pixels;
    XSync (d, False);
    XImage* image = XGetImage (d, DefaultRootWindow (d), x, y, static_cast<unsigned> (width),
                               static_cast<unsigned> (height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    pixels.reserve (static_cast<size_t> (width) * static_cast<size_t> (height));
    // Row by row, so pixel (col, row) is at row * width + col. The top byte is set to make it
    // opaque: 0x191919 becomes 0xFF191919.
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            pixels.push_back (0xFF000000u | static_cast<uint32_t> (XGetPixel (image, col, row) & 0xFFFFFF));
    XDestroyImage (image);
    return pixels;
}

XConnection::WindowFacts XConnection::windowFacts (unsigned long window)
{
    WindowFacts facts;
    auto* d = asDisplay (display);
    const auto w = static_cast<Window> (window);
    XWindowAttributes attributes{};
    // A window that is 0 or already gone gives the default facts.
    if (w == 0 || XGetWindowAttributes (d, w, &attributes) == 0)
        return facts;
    facts.width = attributes.width;
    facts.height = attributes.height;
    // IsViewable also needs every ancestor to be mapped, not just the window itself.
    facts.mapped = attributes.map_state == IsViewable;
    Window child = 0;
    // The attributes give a position relative to the parent, so the window's corner is translated
    // to the root instead.
    XTranslateCoordinates (d, w, DefaultRootWindow (d), 0, 0, &facts.x, &facts.y, &child);

    // JUCE sets WM_NAME as UTF8_STRING, which XFetchName does not return.
    const auto readText = [&] (Atom property)
    {
        std::string text;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // The length counts units of 4 bytes, so up to 4096 bytes of text are read. Data in
        // another format is not used but still freed below.
        if (XGetWindowProperty (d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &remaining,
                                &data) == Success &&
            data != nullptr && format == 8)
            text.assign (reinterpret_cast<char*> (data), count);
        if (data != nullptr)
            XFree (data);
        return text;
    };
    facts.title = readText (XInternAtom (d, "_NET_WM_NAME", False));
    if (facts.title.empty())
        facts.title = readText (XA_WM_NAME);

    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints (d, w, &hints, &supplied) != 0)
    {
        // A size counts only if its flag is set; otherwise the default stays.
        if ((hints.flags & PMinSize) != 0)
        {
            facts.minWidth = hints.min_width;
            facts.minHeight = hints.min_height;
        }
        if ((hints.flags & PMaxSize) != 0)
        {
            facts.maxWidth = hints.max_width;
            facts.maxHeight = hints.max_height;
        }
    }
    return facts;
}

std::vector<std::string> XConnection::atomListProperty (unsigned long window, const std::string& property)
{
    std::vector<std::string> names;
    auto* d = asDisplay (display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (d, static_cast<Window> (window), XInternAtom (d, property.c_str(), False), 0, 1024, False,
                            XA_ATOM, &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr && format == 32)
    {
        // Format 32 comes as longs, whatever their size.
        const auto* atoms = reinterpret_cast<const Atom*> (data);
        for (unsigned long i = 0; i < count; ++i)
        {
            // A zero atom becomes an empty name, so each name keeps its atom's position in the
            // list.
            char* name = atoms[i] != 0 ? XGetAtomName (d, atoms[i]) : nullptr;
            names.emplace_back (name != nullptr ? name : "");
            if (name != nullptr)
                XFree (name);
        }
    }
    if (data != nullptr)
        XFree (data);
    return names;
}

void XConnection::sync()
{
    XSync (asDisplay (display), False);
}

} // namespace velio_test::xsupport
