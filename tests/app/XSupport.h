#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Real X input and screen reads for the end-to-end rig, kept apart from JUCE:
// Xlib's macros (None, Bool, KeyPress, ...) clash with JUCE's names, so only
// plain types cross this header.
namespace velio_test::xsupport
{

// Before any other X call of the process: Xlib thread support, and an error
// handler that logs and goes on. Without a window manager JUCE's first
// requests end in errors such as BadAtom, and a test executable does not get
// the forgiving handler a JUCE application installs.
void prepareProcess();

// One connection to the display named by DISPLAY, for the driver thread.
class XConnection
{
public:
    XConnection();
    ~XConnection();
    XConnection (const XConnection&) = delete;
    XConnection& operator= (const XConnection&) = delete;

    bool isOpen() const { return display != nullptr; }
    int screenWidth() const;
    int screenHeight() const;

    // XTest events, flushed at once. Button 1 is the left button.
    void moveMouse (int x, int y);
    void button (int number, bool down);
    // A key by its X keysym name ("Next", "Prior", "Control_L", "Return", "a").
    bool key (const std::string& keysymName, bool down);
    // Types one printable ASCII character, with Shift where the keymap needs it.
    bool typeCharacter (char c);

    // Makes the server send the window's owner an event it ignores (a change
    // of a property of our own), so that its event loop wakes up. JUCE reads
    // X events when its connection's socket becomes readable; an event that
    // one of its own round trips has already pulled into Xlib's queue waits
    // there until the next event arrives.
    void nudge (unsigned long window);

    // The top-level window X shows at this point of the screen (0 for none).
    unsigned long topWindowAt (int x, int y);

    // The input focus to this window (there is no window manager to do it).
    void focusWindow (unsigned long window);

    // The screen's pixels in the rectangle as 0xAARRGGBB, row by row; empty
    // when the rectangle is not on the screen.
    std::vector<uint32_t> grab (int x, int y, int width, int height);

    struct WindowFacts
    {
        std::string title;                       // _NET_WM_NAME, else WM_NAME
        int x = 0, y = 0, width = 0, height = 0; // on the root window
        bool mapped = false;
        // WM_NORMAL_HINTS: the smallest and largest size the window asks
        // window managers for; 0 where the hint is not set.
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    };
    WindowFacts windowFacts (unsigned long window);

    // The names of the atoms in a window's property of type ATOM (such as
    // XdndTypeList), in order; empty when there is none.
    std::vector<std::string> atomListProperty (unsigned long window, const std::string& property);

    // Waits until the server has handled every request sent so far.
    void sync();

private:
    void* display = nullptr; // Display*
    long nudges = 0;
};

} // namespace velio_test::xsupport
