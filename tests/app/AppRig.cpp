/*
 * Runs the real application inside a test and drives it as a user would, with pointer and key
 * events sent through X. run() keeps the calling thread as the message thread and starts a driver
 * thread for the scenario. The driver reads the user interface by asking the message thread for
 * ComponentState copies, then turns their screen positions into events on an X connection of its
 * own. The flags running and ended tell both threads whether the message thread still takes work.
 * The constructor sets up the home folder, PATH and HID bus the application will find, and calls
 * that use X work only inside the scenario, since run() opens the connection just before it and
 * closes it afterwards.
 */
#include "AppRig.h"

#include "ui/MainContentComponent.h"
#include "ui/MainWindow.h"
#include "ui/ORVELD_QK3_Application.h"

#include "tests/support/TestHome.h"

#include <cxxabi.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace velio_test
{

namespace
{
constexpr int kPollMs = 10;
constexpr int kNudgeIntervalMs = 20;
constexpr int kClickAttempts = 3;
// The wait after each press in click(). With three attempts, a component that never reacts costs
// about 3 x 1500 = 4500 ms before the failure is reported.
constexpr int kPressSeenMs = 1500;

// VELIO_RIG_TRACE=1 prints every press and release the framework sees.
struct MouseTrace : juce::MouseListener
{
    void mouseDown (const juce::MouseEvent& e) override { print ("down", e); }
    void mouseUp (const juce::MouseEvent& e) override { print ("up", e); }
    static void print (const char* what, const juce::MouseEvent& e)
    {
        // The cast yields null for a null component as well as for one that is not a button, so
        // the button state is printed only for real buttons.
        auto* button = dynamic_cast<juce::Button*> (e.eventComponent);
        std::fprintf (stderr, "[rig] mouse %s at %d,%d on %s \"%s\"%s mods %x\n", what, e.getScreenX(), e.getScreenY(),
                      e.eventComponent != nullptr ? typeid (*e.eventComponent).name() : "-",
                      e.eventComponent != nullptr ? e.eventComponent->getName().toRawUTF8() : "",
                      button == nullptr ? "" : (button->isDown() ? " (down)" : " (not down)"), e.mods.getRawFlags());
    }
};

class RigApplication : public ORVELD_QK3_Application
{
public:
    bool moreThanOneInstanceAllowed() override { return true; }
};

// The one clock for deadlines and for endedAt, so that times taken on the driver thread and on the
// message thread can be subtracted from each other.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::String className (const juce::Component& c)
{
    // typeid on a reference gives the object's dynamic type, so a main window seen as a plain
    // Component still reports its own class. mainWindow() and findType() compare against this
    // name.
    const char* mangled = typeid (c).name();
    int status = 0;
    // The demangler returns a malloc'ed buffer that the caller must free, or null on failure. The
    // mangled name is used then, and free(null) does nothing.
    char* plain = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    juce::String name = status == 0 && plain != nullptr ? juce::String (plain) : juce::String (mangled);
    std::free (plain);
    // "juce::TextButton" stays qualified; our own classes have no namespace.
    return name;
}

// Covers the four kinds of component that carry text here; any other kind gives an empty string.
// clickInTopAlert() finds its button by this text.
juce::String textOf (juce::Component& c)
{
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        return b->getButtonText();
    if (auto* l = dynamic_cast<juce::Label*> (&c))
        return l->getText();
    if (auto* t = dynamic_cast<juce::TextEditor*> (&c))
        return t->getText();
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        return box->getText();
    return {};
}

// Names the folder of this test's pictures, as "Suite.Case". Outside a running test there is no
// test info, and the folder is called "rig".
juce::String testName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr)
        return "rig";
    return juce::String (info->test_suite_name()) + "." + info->name();
}

// Expects the pixels row by row without padding: in an image 4 wide and 3 high (12 pixels), the
// point x 1, y 2 is element 2 * 4 + 1 = 9. A count that does not fit, or an empty area, gives an
// invalid image, which callers test with isValid().
juce::Image toImage (const std::vector<uint32_t>& pixels, int width, int height)
{
    if (pixels.size() != static_cast<size_t> (width) * static_cast<size_t> (height) || width <= 0 || height <= 0)
        return {};
    // The image is created uncleared because the loops below write every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data.setPixelColour (x, y, juce::Colour (pixels[static_cast<size_t> (y * width + x)]));
    return image;
}

// Stands in for the desktop's opener: records each call's arguments, one per
// line, and a line "--" after each call. The log's path is written in.
const char* const kOpenerScript = "#!/bin/sh\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%LOG%'; done\n"
                                  "printf -- '--\\n' >> '%LOG%'\n";
} // namespace

// Call on the message thread, since it reads live components. The result is a copy that the driver
// may keep, but its addresses serve for comparison only: the component may be deleted while the
// copy is still in use.
ComponentState describe (juce::Component& c)
{
    ComponentState s;
    s.address = &c;
    s.type = className (c);
    s.name = c.getName();
    s.id = c.getComponentID();
    s.text = textOf (c);
    s.description = c.getDescription();
    s.enabled = c.isEnabled();
    s.showing = c.isShowing();
    s.visible = c.isVisible();
    auto* top = c.getTopLevelComponent();
    s.window = top != nullptr ? top->getName() : juce::String();
    s.windowAddress = top;
    auto& desktop = juce::Desktop::getInstance();
    // The position in the desktop's list at this moment; it shifts when windows open or close. A
    // component whose top level is not on the desktop keeps the default index.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i) == top)
            s.windowIndex = i;
    if (top != nullptr && top->getPeer() != nullptr)
        s.windowHandle = reinterpret_cast<unsigned long> (top->getPeer()->getNativeHandle());
    if (top != nullptr)
        s.inWindow = top->getLocalArea (&c, c.getLocalBounds());
    // JUCE works in logical pixels, while X events and screen grabs use physical ones. On a single
    // display at scale 2, the logical area 10,20 30x40 becomes 20,40 60x80.
    const auto logical = c.getScreenBounds();
    s.onScreen = juce::Desktop::getInstance().getDisplays().logicalToPhysical (logical);
    return s;
}

// Parents come before their children, so a search from the front meets the outermost match first.
void collect (juce::Component& root, std::vector<ComponentState>& out)
{
    out.push_back (describe (root));
    for (auto* child : root.getChildren())
        collect (*child, out);
}

AppRig::AppRig()
{
    const auto name = testName();
    homeFolder = makeUniqueTempFolder ("velio-rig-home");
    shots = juce::File (VELIO_RIG_SHOTS).getChildFile (juce::File::createLegalFileName (name));
    // Pictures of an earlier run of the same test go first, so the folder holds only what this run
    // took.
    shots.deleteRecursively();
    shots.createDirectory();

    // Settings, the data folder and the log of this run stay in its own home.
    setenv ("HOME", homeFolder.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", homeFolder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    const auto bin = homeFolder.getChildFile ("bin");
    bin.createDirectory();
    openerLog = homeFolder.getChildFile ("opener-calls.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    // The script names the log twice and replace() fills in both places. The "\n" line ending
    // matters: a carriage return after "#!/bin/sh" would become part of the interpreter's name and
    // the script could not start.
    opener.replaceWithText (juce::String (kOpenerScript).replace ("%LOG%", openerLog.getFullPathName()), false, false,
                            "\n");
    // A file without execute permission cannot be started by its name on PATH.
    opener.setExecutePermission (true);
    const char* path = std::getenv ("PATH");
    // The rig's folder goes in front, so a lookup of xdg-open meets the recording script before an
    // installed opener. The rest of PATH stays, because the script's own sh and other programs
    // must still be found.
    const auto newPath =
        bin.getFullPathName() + ":" + (path != nullptr ? juce::String (path) : juce::String ("/usr/bin:/bin"));
    setenv ("PATH", newPath.toRawUTF8(), 1);

    // The bus exists before the application starts, so its HID library uses it.
    hidBus = std::make_unique<platform::VirtualHidBus>();
    simulated = std::make_unique<SimulatedVelio>();
    deviceModel = std::make_unique<VelioDeviceModel> (*simulated);
}

AppRig::~AppRig()
{
    // Reverse order of construction: the model was built on the simulated device, and the device
    // may still be plugged into the bus.
    deviceModel.reset();
    simulated.reset();
    hidBus.reset();
    homeFolder.deleteRecursively();
}

// Call on the thread that is to be the message thread; it returns only after the application has
// shut down. The result says whether the application started, not whether the scenario passed:
// failures there are recorded as test failures.
bool AppRig::run (const std::function<void()>& scenario)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        ADD_FAILURE() << "no DISPLAY: scripts/test starts Xvfb and exports it";
        return false;
    }

    std::unique_ptr<std::thread> driver;
    std::atomic<bool> driverDone{false};
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool started = false;
    {
        // The framework lives exactly as long as this block, so its clean-up has finished before
        // endedAt is taken and the scenario is told that the application ended.
        juce::ScopedJuceInitialiser_GUI juce;
        auto* mm = juce::MessageManager::getInstance();
        // The real application object. Its single-instance lock is a file of
        // the machine, so another run of the program or of this rig on the
        // same machine would keep it from starting: the rig's object allows
        // more than one instance, and CTest runs the rig's cases one at a time.
        std::unique_ptr<juce::JUCEApplicationBase> app (new RigApplication());
        started = app->initialiseApp();
        MouseTrace trace;
        if (std::getenv ("VELIO_RIG_TRACE") != nullptr)
            juce::Desktop::getInstance().addGlobalMouseListener (&trace);
        if (! started)
        {
            ADD_FAILURE() << "the application did not start";
            app.reset();
        }
        else
        {
            // Set before the driver thread exists, because post() refuses work while this is
            // false.
            running = true;
            // JUCE reads X events when its connection's socket turns readable.
            // Its own round trips (a repaint's sync, a pointer query) can pull
            // an input event into Xlib's queue first, and that event then waits
            // for the next one to arrive: a user's moving mouse always brings
            // one, the rig's single click may not. A steady trickle of events
            // that JUCE ignores stands in for that movement.
            std::atomic<bool> stopNudging{false};
            // Read here, on the message thread, and handed to the nudger by value, so that thread
            // never touches a component. It stays 0 when the main window has no peer.
            unsigned long mainHandle = 0;
            if (auto* rigApp = dynamic_cast<ORVELD_QK3_Application*> (app.get()))
                if (auto* window = static_cast<juce::Component*> (rigApp->getMainWindow()))
                    if (auto* peer = window->getPeer())
                        mainHandle = reinterpret_cast<unsigned long> (peer->getNativeHandle());
            std::thread nudger (
                [&stopNudging, mainHandle]
                {
                    // A connection for this thread alone; the driver uses x, which is another one.
                    xsupport::XConnection connection;
                    while (connection.isOpen() && ! stopNudging)
                    {
                        connection.nudge (mainHandle);
                        std::this_thread::sleep_for (std::chrono::milliseconds (kNudgeIntervalMs));
                    }
                });
            driver = std::make_unique<std::thread> (
                [&]
                {
                    // Opened on the driver thread, which is also the one that uses it. When the
                    // display cannot be opened the scenario is skipped, but the quit below still
                    // runs; otherwise the message loop would never end.
                    x = std::make_unique<xsupport::XConnection>();
                    if (! x->isOpen())
                        ADD_FAILURE() << "the driver could not open the display";
                    else
                        scenario();
                    // Already true when the scenario quit the application and waited for the end;
                    // a second quit would then have no message thread to run on.
                    if (! ended)
                    {
                        // The scenario ended without quitting (or gave up inside a
                        // box): quit as the system does, which also ends every
                        // modal loop the message thread may be sitting in.
                        post ([] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
                        waitUntilEnded (30000);
                    }
                    // Only after the scenario has returned, since it may still use the connection
                    // once the application is gone.
                    x.reset();
                    std::lock_guard<std::mutex> lock (doneMutex);
                    // Changed under the mutex, so that the waiting thread cannot test the flag,
                    // miss this notification and then sleep until its timeout.
                    driverDone = true;
                    doneChanged.notify_all();
                });

            // Dispatches messages in slices of 20 ms until the message manager has been told to
            // stop, which makes the call return false.
            while (mm->runDispatchLoopUntil (20))
            {
            }
            stopNudging = true;
            nudger.join();
            // The trace is a local object, so it must leave the desktop's list before it goes out
            // of scope. Removing it changes nothing when it was never added.
            juce::Desktop::getInstance().removeGlobalMouseListener (&trace);
            // A quit whose sequence-manager thread does not stop ends the
            // process in shutdown, with the application's status: here that
            // status fails the test, whose remaining checks never run.
            app->setApplicationReturnValue (1);
            app->shutdownApp();
            app.reset();
        }
        // post() queues under the same mutex. A call in progress therefore finishes before running
        // turns false, and later ones are refused, so nobody reaches for the message manager while
        // it is being torn down. The lock is released before the framework's clean-up, as it was
        // declared after it.
        std::lock_guard<std::mutex> lock (lifeMutex);
        running = false;
        // The framework's clean-up (singletons, the message manager) follows here.
    }
    // Stored before ended is set: whoever wakes up on ended then finds a valid time. It includes
    // the shutdown and the framework's clean-up.
    endedAt = nowMs();
    {
        std::lock_guard<std::mutex> lock (endMutex);
        ended = true;
        endChanged.notify_all();
    }
    if (driver != nullptr)
    {
        // The scenario may still check what the shutdown left behind.
        std::unique_lock<std::mutex> lock (doneMutex);
        if (! doneChanged.wait_for (lock, std::chrono::seconds (60), [&] { return driverDone.load(); }))
            ADD_FAILURE() << "the scenario did not end within 60 s after the application";
        lock.unlock();
        // A joinable std::thread must not be destroyed, as that ends the process. A driver that
        // has reported its end is joined; one that is still busy after the timeout is detached
        // instead.
        if (driverDone)
            driver->join();
        else
            driver->detach();
    }
    return started;
}

// posted tells that the message was queued, not that it has run. It is false before the message
// loop starts, after the application ended, or when the message manager refuses the message.
void AppRig::runOnMessageThreadGuarded (std::function<void()> wrapper, bool& posted)
{
    std::lock_guard<std::mutex> lock (lifeMutex);
    posted = running && ! ended && juce::MessageManager::callAsync (std::move (wrapper));
}

// Does not wait for fn, so whatever fn captures has to stay alive until the message thread reaches
// it.
void AppRig::post (std::function<void()> fn)
{
    bool posted = false;
    runOnMessageThreadGuarded (std::move (fn), posted);
    if (! posted)
        ADD_FAILURE() << "the application has ended: nothing runs on its message thread";
}

// The condition runs on the message thread and may look at live components. It is tested at least
// once, even with a timeout of 0, and the wait is given up early when the application ends.
bool AppRig::waitFor (const char* what, const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = nowMs() + timeoutMs;
    while (true)
    {
        if (onMessageThread (condition))
            return true;
        if (nowMs() >= deadline || ended)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (kPollMs));
    }
    ADD_FAILURE() << "gave up after " << timeoutMs << " ms waiting for: " << what;
    return false;
}

// Three stages have to be reached: the component is showing, the X server has mapped its window,
// and the pixel at 2,2 of the window has its painted colour. A mapped window alone may still be
// blank. waitForHere() is used because the condition asks the message thread itself and uses the
// driver's connection.
bool AppRig::waitForMainWindowShown()
{
    return waitForHere ("the main window on the screen, painted",
                        [&]
                        {
                            auto w = mainWindow();
                            if (! w || ! w->showing || ! xFacts (mainWindowHandle()).mapped)
                                return false;
                            const auto corner = grabWindow ({2, 2, 1, 1});
                            return corner.isValid() && corner.getPixelAt (0, 0) == juce::Colour (0xFF191919);
                        });
}

// The counterpart of waitFor() whose condition runs on the calling thread. It does not look at
// ended, so a condition that can no longer come true uses up the whole timeout.
bool AppRig::waitForHere (const char* what, const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = nowMs() + timeoutMs;
    while (! condition())
    {
        if (nowMs() >= deadline)
        {
            ADD_FAILURE() << "gave up after " << timeoutMs << " ms waiting for: " << what;
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (kPollMs));
    }
    return true;
}

void AppRig::letTimePass (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

// Copies the state of each component in each desktop window, hidden ones included, in one visit to
// the message thread; the entries therefore belong to the same moment.
std::vector<ComponentState> AppRig::components()
{
    return onMessageThread (
        []
        {
            std::vector<ComponentState> all;
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* top = desktop.getComponent (i))
                    collect (*top, all);
            return all;
        });
}

// match runs on the calling thread against copies, so it may compare addresses but must not follow
// them. Hidden components are skipped. With several matches the first wins: windows in desktop
// order, and parents before children.
std::optional<ComponentState> AppRig::findIf (const std::function<bool (const ComponentState&)>& match)
{
    for (auto& c : components())
        if (c.showing && match (c))
            return c;
    return std::nullopt;
}

std::optional<ComponentState> AppRig::find (const juce::String& key)
{
    return findIf ([&] (const ComponentState& c) { return c.name == key || c.id == key; });
}

// The type is the full demangled name: "juce::TextButton" for a JUCE class, a bare name for a
// class outside any namespace.
std::optional<ComponentState> AppRig::findType (const juce::String& type)
{
    return findIf ([&] (const ComponentState& c) { return c.type == type; });
}

std::vector<ComponentState> AppRig::windows()
{
    return onMessageThread (
        []
        {
            std::vector<ComponentState> out;
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* top = desktop.getComponent (i))
                    if (top->isShowing())
                        out.push_back (describe (*top));
            // The main window first.
            std::stable_partition (out.begin(), out.end(),
                                   [] (const ComponentState& s) { return s.type == "MainWindow"; });
            return out;
        });
}

// Finds the window by class name and only while it is showing. mainWindowHandle() goes through the
// application object instead and also answers for a hidden window that has a peer.
std::optional<ComponentState> AppRig::mainWindow()
{
    for (auto& w : windows())
        if (w.type == "MainWindow")
            return w;
    return std::nullopt;
}

std::optional<ComponentState> AppRig::topAlert()
{
    return onMessageThread (
        []() -> std::optional<ComponentState>
        {
            auto& desktop = juce::Desktop::getInstance();
            // The desktop keeps its windows in the order they were added, the newest last.
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                    if (alert->isShowing())
                        return describe (*alert);
            return std::nullopt;
        });
}

// Call on the message thread. A modal component whose window is not showing is passed over, and
// the result may be null.
juce::Component* AppRig::topWindowForKeys()
{
    // The window of the modal box or dialog on top (an alert, a file
    // chooser), else the main window.
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        if (auto* top = modal->getTopLevelComponent(); top != nullptr && top->isShowing())
            return top;
    if (auto* app = dynamic_cast<ORVELD_QK3_Application*> (juce::JUCEApplication::getInstance()))
        return static_cast<juce::Component*> (app->getMainWindow());
    return nullptr;
}

unsigned long AppRig::mainWindowHandle()
{
    return onMessageThread (
        []() -> unsigned long
        {
            auto* app = dynamic_cast<ORVELD_QK3_Application*> (juce::JUCEApplication::getInstance());
            if (app == nullptr)
                return 0;
            auto* window = static_cast<juce::Component*> (app->getMainWindow());
            if (window == nullptr || window->getPeer() == nullptr)
                return 0;
            return reinterpret_cast<unsigned long> (window->getPeer()->getNativeHandle());
        });
}

// Asks the X server rather than JUCE, so it shows what a window manager would see. Runs on the
// driver thread, which owns the connection.
AppRig::XWindowFacts AppRig::xFacts (unsigned long window)
{
    XWindowFacts facts;
    const auto raw = x->windowFacts (window);
    facts.title = juce::String::fromUTF8 (raw.title.c_str());
    facts.geometry = {raw.x, raw.y, raw.width, raw.height};
    facts.mapped = raw.mapped;
    facts.minSize = {raw.minWidth, raw.minHeight};
    facts.maxSize = {raw.maxWidth, raw.maxHeight};
    return facts;
}

void AppRig::moveTo (juce::Point<int> screen)
{
    x->moveMouse (screen.x, screen.y);
}

// Sends the events without checking what lies under the point or whether anyone received them.
// click() adds those checks for a known component.
void AppRig::clickAt (juce::Point<int> screen)
{
    x->moveMouse (screen.x, screen.y);
    x->button (1, true);
    x->button (1, false);
}

// In physical pixels. Without a showing main window the rectangle is empty at 0,0, and window
// coordinates added to it are then plain screen coordinates.
juce::Rectangle<int> AppRig::windowOnScreen()
{
    auto w = mainWindow();
    return w ? w->onScreen : juce::Rectangle<int>();
}

// With the window at 100,50, the window point 20,10 is clicked at 120,60 on the screen.
void AppRig::clickInWindow (juce::Point<int> windowPoint)
{
    clickAt (windowOnScreen().getPosition() + windowPoint);
}

// Works in stages: wait until X has the window on top, move the pointer there, wait until the
// framework sees it, then press and confirm that the press arrived. True means that the component
// received the press, not that its action has finished. The position comes from the copy passed
// in, so take that copy after the component has settled.
bool AppRig::click (const ComponentState& component)
{
    if (! component.showing || component.onScreen.isEmpty())
    {
        ADD_FAILURE() << "cannot click \"" << component.name << "\": it is not on the screen";
        return false;
    }
    const auto point = component.onScreen.getCentre();
    // A box that has just opened may not be on top at this point yet, and the click would land in
    // the window above it. A component without a native window skips this check.
    if (component.windowHandle != 0 &&
        ! waitForHere (
            "the clicked component's window on top",
            [&] { return x->topWindowAt (point.x, point.y) == component.windowHandle; }, 3000))
        return false;
    // Arrive from one pixel away, so that X reports a movement even when the
    // pointer was there already, and press only once the framework sees the
    // pointer over the component (or one of its children).
    x->moveMouse (point.x - 1, point.y);
    x->moveMouse (point.x, point.y);
    // Only compared with live components, never followed, because the component may have been
    // deleted since the copy was made.
    const auto* target = component.address;
    if (! waitFor (
            "the pointer over the clicked component",
            [target]
            {
                // The component under the pointer may be a child, so the parents are climbed until
                // the target turns up. One that a modal box still blocks does not count yet, as it
                // would not get the press.
                auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
                for (auto* c = under; c != nullptr; c = c->getParentComponent())
                    if (c == target)
                        return ! under->isCurrentlyBlockedByAnotherModalComponent();
                return false;
            },
            3000))
        return false;
    if (std::getenv ("VELIO_RIG_TRACE") != nullptr)
        std::fprintf (stderr, "[rig] click at %d,%d on %s\n", point.x, point.y, component.type.toRawUTF8());

    // JUCE 7.0.5 loses a press now and then while a modal box runs inside a
    // mouse handler (its Linux event loop is not re-entrant). A press the
    // component never received is sent again; one it received is never
    // repeated, so a button that ignores its clicks still shows.
    struct PressWatch : juce::MouseListener
    {
        // Raised on the message thread and read by the driver, hence atomic.
        std::atomic<int> presses{0};
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
    };
    // Shared, because the removal at the end is only posted: the posted call holds its own
    // reference, which keeps the listener alive until it has left the component's list.
    auto watch = std::make_shared<PressWatch>();
    // Searches the live component tree on each call. A component that was deleted in the meantime
    // is not found, and nothing is done. Runs on the message thread.
    const auto watchTarget = [target] (bool add, PressWatch* w)
    {
        auto& desktop = juce::Desktop::getInstance();
        // A std::function because the search calls itself, which a plain lambda cannot do by name.
        std::function<juce::Component*(juce::Component&)> search = [&] (juce::Component& c) -> juce::Component*
        {
            if (&c == target)
                return &c;
            for (auto* child : c.getChildren())
                if (auto* found = search (*child))
                    return found;
            return nullptr;
        };
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* found = search (*desktop.getComponent (i)))
            {
                if (add)
                    found->addMouseListener (w, false);
                else
                    found->removeMouseListener (w);
                return;
            }
    };
    // Waits until the listener is attached; otherwise a quick press could arrive before anyone
    // counts it, and would be sent again.
    onMessageThread ([&] { watchTarget (true, watch.get()); });
    for (int attempt = 0; attempt < kClickAttempts; ++attempt)
    {
        x->button (1, true);
        x->button (1, false);
        const auto deadline = nowMs() + kPressSeenMs;
        while (watch->presses == 0 && nowMs() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (kPollMs));
        if (watch->presses > 0)
            break;
        std::fprintf (stderr, "[rig] the press on %s was lost; pressing again\n", component.type.toRawUTF8());
    }
    // The listener goes before the watch: the component may outlive this call.
    post ([watch, watchTarget] { watchTarget (false, watch.get()); });
    if (watch->presses == 0)
    {
        ADD_FAILURE() << component.type << " \"" << component.name << "\" never received the press";
        return false;
    }
    return true;
}

// Clicks the first showing component whose name or id equals the key. The lookup is made anew on
// each call, so the position is a current one.
bool AppRig::click (const juce::String& key)
{
    auto c = find (key);
    if (! c)
    {
        ADD_FAILURE() << "no showing component named \"" << key << "\" to click";
        return false;
    }
    return click (*c);
}

void AppRig::focusTopWindow()
{
    // The window is chosen on the message thread, but the focus request goes out on the driver's
    // connection. X delivers key events to the focused window, so this comes before any key.
    const auto handle = onMessageThread (
        [this]() -> unsigned long
        {
            auto* top = topWindowForKeys();
            if (top == nullptr || top->getPeer() == nullptr)
                return 0;
            return reinterpret_cast<unsigned long> (top->getPeer()->getNativeHandle());
        });
    if (handle != 0)
        x->focusWindow (handle);
}

// The modifiers enclose the key and are released in reverse order: with both set, Control down,
// Shift down, key down, key up, Shift up, Control up. An unknown key name is recorded as a failure
// without returning, so no modifier stays pressed.
void AppRig::pressKey (const std::string& keysymName, bool ctrl, bool shift)
{
    focusTopWindow();
    if (ctrl)
        x->key ("Control_L", true);
    if (shift)
        x->key ("Shift_L", true);
    EXPECT_TRUE (x->key (keysymName, true)) << "no key for " << keysymName;
    x->key (keysymName, false);
    if (shift)
        x->key ("Shift_L", false);
    if (ctrl)
        x->key ("Control_L", false);
}

void AppRig::typeText (const juce::String& text)
{
    focusTopWindow();
    // Each character is cut down to a single char, so the text should be plain ASCII: U+20AC, for
    // example, would arrive as 0xAC.
    for (auto c : text)
        EXPECT_TRUE (x->typeCharacter (static_cast<char> (c))) << "cannot type " << juce::String::charToString (c);
}

bool AppRig::clickInTopAlert (const juce::String& buttonText)
{
    const auto alert = topAlert();
    if (! alert)
    {
        ADD_FAILURE() << "no box open to click \"" << buttonText << "\" in";
        return false;
    }
    // The same text may also occur in the main window or on a label, so the window and the type
    // are compared too. This is a second look at the components: a box that closed since the first
    // one gives no button.
    const auto button = findIf (
        [&] (const ComponentState& c)
        { return c.windowAddress == alert->windowAddress && c.text == buttonText && c.type.contains ("Button"); });
    if (! button)
    {
        ADD_FAILURE() << "no button \"" << buttonText << "\" in the box \"" << alert->description << "\"";
        return false;
    }
    return click (*button);
}

juce::Image AppRig::grabScreen (juce::Rectangle<int> area)
{
    // Parts outside the screen are cut off, so the picture can be smaller than asked for and its
    // pixel 0,0 is the clipped corner: the area -10,0 50x20 gives 0,0 40x20. An area wholly
    // outside gives an invalid image.
    area = area.getIntersection ({0, 0, x->screenWidth(), x->screenHeight()});
    return toImage (x->grab (area.getX(), area.getY(), area.getWidth(), area.getHeight()), area.getWidth(),
                    area.getHeight());
}

juce::Image AppRig::grabWindow (juce::Rectangle<int> windowArea)
{
    // With the window at 100,50, the window area 2,2 1x1 is taken from 102,52 on the screen.
    return grabScreen (windowArea + windowOnScreen().getPosition());
}

// JUCE collects repaints and carries them out later. Doing them now keeps a picture from showing
// the state before the last change.
void AppRig::paintPendingNow()
{
    onMessageThread (
        []
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* top = desktop.getComponent (i))
                    if (auto* peer = top->getPeer())
                        peer->performAnyPendingRepaintsNow();
        });
    x->sync();
}

juce::File AppRig::snapshot (const juce::String& step)
{
    return snapshot (step, {});
}

std::vector<std::string> AppRig::atomListProperty (unsigned long window, const std::string& property)
{
    return x->atomListProperty (window, property);
}

// Takes one picture around all showing windows and the extra area. The file's path is returned
// even when nothing could be grabbed or written, so a caller who needs the picture should check
// that it exists.
juce::File AppRig::snapshot (const juce::String& step, juce::Rectangle<int> alsoOnScreen)
{
    paintPendingNow();
    juce::Rectangle<int> area = alsoOnScreen;
    // An empty start is replaced by the first window, and the others widen it: windows at 0,0
    // 100x80 and 50,60 100x80 give the area 0,0 150x140.
    for (auto& w : windows())
        area = area.isEmpty() ? w.onScreen : area.getUnion (w.onScreen);
    auto image = grabScreen (area);
    // The number rises with each call, even when no picture results, so the files sort in the
    // order of the steps: "01-open.png", then "02-save.png".
    const auto file = shots.getChildFile (juce::String (++shotNumber).paddedLeft ('0', 2) + "-" +
                                          juce::File::createLegalFileName (step) + ".png");
    if (image.isValid())
    {
        // JUCE's file stream appends to an existing file, so an old picture has to be removed
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            ADD_FAILURE() << "could not write " << file.getFullPathName();
    }
    return file;
}

// The HID library hears of the device on its run-loop thread, so the application may react only
// after this has returned. Wait for the visible effect; the same holds for unplugging.
void AppRig::plugVelio()
{
    simulated->plugInto (*hidBus);
}

void AppRig::unplugVelio()
{
    simulated->unplug();
}

// Returns finished calls only: arguments without a closing "--" belong to a script that is still
// writing and are left out. A log with "/a/b.pdf" and then "--" gives one call with one argument,
// and a missing log gives none. Empty arguments are dropped.
std::vector<juce::StringArray> AppRig::openerCalls() const
{
    std::vector<juce::StringArray> calls;
    juce::StringArray current;
    for (const auto& line : juce::StringArray::fromLines (openerLog.loadFileAsString()))
    {
        if (line == "--")
        {
            calls.push_back (current);
            current.clear();
        }
        else if (line.isNotEmpty())
            current.add (line);
    }
    return calls;
}

// Returns the milliseconds from before the close request was posted until the framework was
// cleaned up, so time spent in the message queue counts too. The result is -1 when the application
// did not end in time.
double AppRig::quitWithCloseButton (int timeoutMs)
{
    const auto start = nowMs();
    post (
        []
        {
            if (auto* app = dynamic_cast<ORVELD_QK3_Application*> (juce::JUCEApplication::getInstance()))
                if (auto* window = app->getMainWindow())
                    window->closeButtonPressed();
        });
    if (! waitUntilEnded (timeoutMs))
        return -1.0;
    return endedAt.load() - start;
}

// Call on the driver thread: the message thread would be waiting for itself. It returns at once
// when the application has already ended, and true means that the framework's clean-up is over as
// well.
bool AppRig::waitUntilEnded (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (endMutex);
    if (! endChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return ended.load(); }))
    {
        ADD_FAILURE() << "the application did not end within " << timeoutMs << " ms";
        return false;
    }
    return true;
}

} // namespace velio_test
