#pragma once

#include "tests/support/SimulatedVelio.h"
#include "tests/support/VelioDeviceModel.h"
#include "XSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velio_test
{

// What the rig reads of one component: the tree as a user would describe it.
struct ComponentState
{
    juce::String type;        // the class, e.g. "TabBar"
    juce::String name;        // getName()
    juce::String id;          // getComponentID()
    juce::String text;        // a button's, label's or text editor's text
    juce::String description; // getDescription() (an alert window's title and message)
    bool enabled = false;
    bool showing = false;
    bool visible = false;
    juce::Rectangle<int> inWindow;       // relative to its top-level window
    juce::Rectangle<int> onScreen;       // physical screen pixels, as X input uses them
    juce::String window;                 // name of its top-level window
    int windowIndex = -1;                // that window's place on the desktop now (bringing a window to front moves it)
    const void* windowAddress = nullptr; // identity of that window (alert boxes may share a name)
    unsigned long windowHandle = 0;      // that window's X window
    const void* address = nullptr;       // identity only: never used off the message thread
};

// The whole application in this test process: the real application object,
// window and pages, its HID back end on the in-memory bus with a simulated
// VELIO, on the test display, driven with real X input.
//
// Threads: run() is called on the test's main thread, which becomes the
// message thread: it starts the application, runs the message loop and shuts
// the application down. The scenario runs on a driver thread meanwhile, so
// that it can go on while the message thread sits in a modal loop (a message
// box, the rename dialog). Every driver call reaches the component tree only
// through onMessageThread, with a bound.
class AppRig
{
public:
    AppRig();
    ~AppRig();

    AppRig (const AppRig&) = delete;
    AppRig& operator= (const AppRig&) = delete;

    // Main thread. Starts the application, runs the scenario on the driver
    // thread and ends the application (the scenario may quit it itself).
    // Returns false, after a test failure, when the application did not start.
    bool run (const std::function<void()>& scenario);

    // ---- driver thread ----

    // Runs fn on the message thread and returns its result; fails the test and
    // returns a default value when the message thread does not answer within
    // the bound. fn must not open a modal loop: use post for that.
    template <typename Fn> auto onMessageThread (Fn&& fn, int timeoutMs = 5000) -> decltype (fn());
    // Runs fn on the message thread without waiting for it.
    void post (std::function<void()> fn);

    // Polls the condition on the message thread until it holds; false (and a
    // test failure naming `what`) after timeoutMs.
    bool waitFor (const char* what, const std::function<bool()>& condition, int timeoutMs = 5000);
    // The same with a condition read on the driver thread (device records, files).
    bool waitForHere (const char* what, const std::function<bool()>& condition, int timeoutMs = 5000);
    // Waits until the main window is on the screen, mapped by X and painted
    // (its corner shows the root's background, 0xFF191919).
    bool waitForMainWindowShown();
    // Lets the application run for a while, where the behaviour under test is about time.
    void letTimePass (int ms);

    // The component tree of every window on the desktop.
    std::vector<ComponentState> components();
    // The first showing component whose name or component ID is `key`.
    std::optional<ComponentState> find (const juce::String& key);
    std::optional<ComponentState> findIf (const std::function<bool (const ComponentState&)>& match);
    // The first showing component of this class.
    std::optional<ComponentState> findType (const juce::String& type);
    // Top-level windows, the main window first.
    std::vector<ComponentState> windows();
    // The alert window (message box or dialog) on top, if one is open.
    std::optional<ComponentState> topAlert();
    std::optional<ComponentState> mainWindow();
    // The X window of the main window, and what the X server says of it.
    unsigned long mainWindowHandle();
    struct XWindowFacts
    {
        juce::String title;
        juce::Rectangle<int> geometry;
        bool mapped = false;
        // The size hints for window managers (0 x 0 where one is not set).
        juce::Point<int> minSize, maxSize;
    };
    XWindowFacts xFacts (unsigned long window);

    // Real input. Points are physical screen pixels unless named otherwise.
    void moveTo (juce::Point<int> screen);
    void clickAt (juce::Point<int> screen);
    void clickInWindow (juce::Point<int> windowPoint);
    // Clicks the centre of the showing component named `key`; false when there
    // is none. A click waits (bounded) until X shows the component's window on
    // top at that point, so it never lands on a box that is still closing.
    bool click (const juce::String& key);
    bool click (const ComponentState& component);
    // Gives the X input focus to the window on top (the modal box or dialog on
    // top, else the main window), as a window manager would, then presses and
    // releases the key.
    void pressKey (const std::string& keysymName, bool ctrl = false, bool shift = false);
    // Types printable ASCII text into the window on top.
    void typeText (const juce::String& text);
    // Clicks the button with this text in the alert window on top; false when there is none.
    bool clickInTopAlert (const juce::String& buttonText);

    // Pixels of the screen, and of the main window (in window coordinates).
    juce::Image grabScreen (juce::Rectangle<int> screenArea);
    juce::Image grabWindow (juce::Rectangle<int> windowArea);
    juce::Rectangle<int> windowOnScreen();
    // Paints what waits to be painted in every window, and lets X show it.
    void paintPendingNow();
    // Writes a PNG of the windows (the main window and any box over it) into
    // the build folder, numbered in order; returns the file.
    juce::File snapshot (const juce::String& step);
    // The same with another area of the screen in the picture (another
    // program's window).
    juce::File snapshot (const juce::String& step, juce::Rectangle<int> alsoOnScreen);
    // Names in an ATOM-list property of an X window (XdndTypeList).
    std::vector<std::string> atomListProperty (unsigned long window, const std::string& property);

    // The device.
    platform::VirtualHidBus& bus() { return *hidBus; }
    SimulatedVelio& velio() { return *simulated; }
    // The device's side of the protocol, answering every data type.
    VelioDeviceModel& model() { return *deviceModel; }
    void plugVelio();
    void unplugVelio();

    // The desktop opener stand-in: every call's arguments, in order.
    std::vector<juce::StringArray> openerCalls() const;

    // Quits as the window's close button does and waits, with a bound, until
    // the application has ended completely (shutdown and the framework's
    // clean-up). Returns the time that took in milliseconds, or -1.
    double quitWithCloseButton (int timeoutMs = 15000);
    bool hasEnded() const { return ended.load(); }
    // Waits until the application has ended completely.
    bool waitUntilEnded (int timeoutMs);

    // This test's home folder (settings, data folder, log) and picture folder.
    const juce::File& home() const { return homeFolder; }
    juce::File dataFolder() const { return homeFolder.getChildFile ("ORVELD/VELIO"); }
    const juce::File& shotFolder() const { return shots; }

private:
    void runOnMessageThreadGuarded (std::function<void()> wrapper, bool& posted);
    juce::Component* topWindowForKeys();
    void focusTopWindow();
    std::optional<ComponentState> findOnMessageThread (const std::function<bool (const ComponentState&)>& match);

    juce::File homeFolder;
    juce::File shots;
    juce::File openerLog;
    int shotNumber = 0;

    std::unique_ptr<platform::VirtualHidBus> hidBus;
    std::unique_ptr<SimulatedVelio> simulated;
    std::unique_ptr<VelioDeviceModel> deviceModel;
    std::unique_ptr<xsupport::XConnection> x; // driver thread

    // Guards the message manager's life against driver posts.
    std::mutex lifeMutex;
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    std::mutex endMutex;
    std::condition_variable endChanged;
    std::atomic<double> quitRequestedAt{0.0};
    std::atomic<double> endedAt{0.0};
};

// Reads a component's state; message thread.
ComponentState describe (juce::Component& component);
// Every component below (and including) root; message thread.
void collect (juce::Component& root, std::vector<ComponentState>& out);

template <typename Fn> auto AppRig::onMessageThread (Fn&& fn, int timeoutMs) -> decltype (fn())
{
    using Result = decltype (fn());
    struct Box
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        bool abandoned = false;
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
    };
    auto box = std::make_shared<Box>();
    // fn may hold references into the caller's frame: it runs only while the
    // caller still waits, never after the caller gave up.
    auto wrapper = [box, &fn]()
    {
        std::lock_guard<std::mutex> lock (box->mutex);
        if (box->abandoned)
            return;
        if constexpr (std::is_void_v<Result>)
            fn();
        else
            box->value = fn();
        box->done = true;
        box->changed.notify_all();
    };
    bool posted = false;
    runOnMessageThreadGuarded (wrapper, posted);
    std::unique_lock<std::mutex> lock (box->mutex);
    if (! posted || ! box->changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return box->done; }))
    {
        box->abandoned = true;
        ADD_FAILURE() << (posted ? "the message thread did not answer within " + std::to_string (timeoutMs) + " ms"
                                 : std::string ("the application has ended: nothing runs on its message thread"));
        if constexpr (std::is_void_v<Result>)
            return;
        else
            return Result{};
    }
    if constexpr (! std::is_void_v<Result>)
        return std::move (*box->value);
}

} // namespace velio_test
