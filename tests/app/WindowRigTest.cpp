// The window as a user sees it: its frame, tabs, pages, lamp and status line.
#include "AppRig.h"
#include "RigPictures.h"

#include "device/HidSequenceManager.h"
#include "ui/MainContentComponent.h"
#include "ui/MainWindow.h"
#include "ui/ORVELD_QK3_Application.h"

#include <gtest/gtest.h>

using velio_test::AppRig;
using velio_test::ComponentState;

namespace
{
// These colours go into the reference pictures, so a new colour in the window has to be entered
// here too.
const juce::Colour kRootBackground (0xFF191919);
const juce::Colour kPageBackground (0xFFC8C8C8);
const juce::Colour kLampOn (0xFFFF0000);
const juce::Colour kLampOff (0xFF450000);
// The rectangles are in window coordinates. The lamp's side of 10 has to equal the diameter given
// to drawnGlassSphere, because pictures of different sizes count as wholly different.
const juce::Rectangle<int> kLamp (730, 21, 10, 10);
const juce::Rectangle<int> kConnectionLabel (745, 16, 80, 20);
const juce::Rectangle<int> kStatusLine (335, 390, 490, 20);
// Added to a rectangle in page coordinates to get window coordinates: (49, 80) on the page is (59,
// 122) in the window.
const juce::Point<int> kPageOrigin (10, 42);

// GoogleTest builds a new fixture for each test, so each one has its own rig. The test's steps run
// in a lambda handed to rig.run, and the helpers here are called from inside it.
class WindowRig : public ::testing::Test
{
protected:
    // Waits until the main window is on the screen, mapped by X and painted
    // (its corner shows the root's background).
    bool windowShown() { return rig.waitForMainWindowShown(); }

    // Waits until the window's pixels in the area look like the drawing.
    bool looksLike (const char* what, juce::Rectangle<int> windowArea, const std::function<juce::Image()>& drawing,
                    int timeoutMs = 3000)
    {
        // The drawing runs once, on the message thread; each poll then grabs the window anew and
        // compares it with this same picture.
        const auto expected = rig.onMessageThread (drawing);
        // Kept outside the lambda so that the failure text can tell a small mismatch from a wholly
        // wrong picture: for the 10 by 10 lamp, 100 means that every pixel differs.
        int lastDifference = -1;
        const bool ok = rig.waitForHere (
            what,
            [&]
            {
                // A pixel counts only when a channel is off by more than the default tolerance of
                // 24, but then not a single one is allowed.
                lastDifference = velio_test::differingPixels (rig.grabWindow (windowArea), expected);
                return lastDifference == 0;
            },
            timeoutMs);
        // ADD_FAILURE marks the test as failed without leaving it, so callers that ignore the
        // result still fail and go on to their next check.
        if (! ok)
            ADD_FAILURE() << what << ": " << lastDifference << " pixels differ";
        return ok;
    }

    // Asks for the type as well as the text, so that another kind of component with the same text
    // is not taken for a tab. Empty when nothing matches.
    std::optional<ComponentState> tab (const juce::String& text)
    {
        return rig.findIf ([&] (const ComponentState& c) { return c.type == "juce::TextButton" && c.text == text; });
    }

    // Tries the three page types in this order and returns the first one found, or an empty
    // string. Tests poll it after a click or a key, since the page changes some time after the
    // input was sent.
    juce::String shownPage()
    {
        for (const char* page : {"ProjectView", "PatternView", "SettingView"})
            if (rig.findType (page))
                return page;
        return {};
    }

    AppRig rig;
};

} // namespace

TEST_F (WindowRig, OpensOneWindowTitledVelioManagerOf835By410Pixels)
{
    // An ASSERT inside the lambda returns from the lambda only; the code after rig.run, if a test
    // had any, would still run.
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            rig.snapshot ("window opened");
            // These facts are in the display's pixels, so the 835 by 410 below holds at scale 1;
            // the next test multiplies by the scale.
            const auto facts = rig.xFacts (rig.mainWindowHandle());
            EXPECT_EQ (facts.title, "VELIO Manager");
            EXPECT_EQ (facts.geometry.getWidth(), 835);
            EXPECT_EQ (facts.geometry.getHeight(), 410);
            const auto content = rig.findType ("MainContentComponent");
            ASSERT_TRUE (content);
            // The content starts at (0, 0) and has the window's full size, so no title bar or
            // border drawn by the window takes room from it.
            EXPECT_EQ (content->inWindow, juce::Rectangle<int> (0, 0, 835, 410));
            EXPECT_EQ (rig.windows().size(), 1u) << "a box or a second window is open at start";
        });
}

// A window manager offers maximise and a resize border unless the window asks
// for one size; the size is in the display's pixels. (What openbox makes of
// it, at scale 1 and 2, is checked by tests/app/window_manager_hints.sh.)
TEST_F (WindowRig, TellsWindowManagersItsOneSizeInPhysicalPixels)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            // The desktop's display list is read on the message thread, and only the scale is
            // carried back to this one.
            const auto scale = rig.onMessageThread (
                [] { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale; });
            // At scale 2 this gives 1670 by 820.
            const juce::Point<int> size (juce::roundToInt (835 * scale), juce::roundToInt (410 * scale));
            const auto facts = rig.xFacts (rig.mainWindowHandle());
            EXPECT_EQ (facts.geometry.getWidth(), size.x);
            EXPECT_EQ (facts.geometry.getHeight(), size.y);
            // With the minimum and the maximum both equal to the size, a window manager has no
            // range left in which to resize.
            EXPECT_EQ (facts.minSize, size) << "minimum size hint";
            EXPECT_EQ (facts.maxSize, size) << "maximum size hint";

            // JUCE writes the hints anew at the first paint after it let its
            // back buffer go (3 s without painting): they still hold after that.
            rig.letTimePass (3500);
            // Whatever is still waiting is painted first, so that the repaint below is a paint of
            // its own.
            rig.paintPendingNow();
            rig.onMessageThread (
                []
                {
                    // Both pointers are tested before use; if either is null, nothing is
                    // repainted. The call to repaint only marks the window as dirty, and the
                    // painting itself is left to paintPendingNow after it.
                    if (auto* app = dynamic_cast<ORVELD_QK3_Application*> (juce::JUCEApplication::getInstance()))
                        if (auto* window = app->getMainWindow())
                            window->repaint();
                });
            rig.paintPendingNow();
            EXPECT_TRUE (rig.waitForHere ("the size hints after a repaint",
                                          [&]
                                          {
                                              // The facts are read again at each poll, and both
                                              // hints have to be right in the same reading.
                                              const auto later = rig.xFacts (rig.mainWindowHandle());
                                              return later.minSize == size && later.maxSize == size;
                                          }));
        });
}

TEST_F (WindowRig, PlacesTheTabBarAndThePageWhereTheLayoutSays)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            const auto bar = rig.findType ("TabBar");
            ASSERT_TRUE (bar);
            // The numbers fit together: the bar ends at 10 + 32 = 42, where the page starts, and
            // the page ends at 42 + 348 = 390, the top of kStatusLine.
            EXPECT_EQ (bar->inWindow, juce::Rectangle<int> (10, 10, 300, 32));
            const auto page = rig.findType ("ProjectView");
            ASSERT_TRUE (page) << "PROJECT is not the page shown first";
            EXPECT_EQ (page->inWindow, juce::Rectangle<int> (10, 42, 815, 348));

            struct Tab
            {
                const char* text;
                int x;
            };
            // Three tabs, each 100 wide, starting at 10, 110 and 210, fill the bar's 300 pixels
            // without a gap.
            for (const Tab& t : {Tab{"PROJECT", 10}, Tab{"PATTERN", 110}, Tab{"ABOUT", 210}})
            {
                const auto button = tab (t.text);
                ASSERT_TRUE (button) << t.text;
                EXPECT_EQ (button->inWindow, juce::Rectangle<int> (t.x, 10, 100, 32)) << t.text;
                // The shown page's tab is the disabled one.
                EXPECT_EQ (button->enabled, juce::String (t.text) != "PROJECT") << t.text;
            }
            rig.snapshot ("project page");
        });
}

TEST_F (WindowRig, SwitchesPagesByTabClicksAndByCtrlPageKeysOnTheTabBar)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            struct Step
            {
                const char* tab;
                const char* page;
            };
            // ABOUT comes twice on purpose: the second click lands on a tab that is already
            // disabled and has to leave its page shown.
            for (const Step& s : {Step{"PATTERN", "PatternView"}, Step{"ABOUT", "SettingView"},
                                  Step{"ABOUT", "SettingView"}, Step{"PROJECT", "ProjectView"}})
            {
                ASSERT_TRUE (rig.click (*tab (s.tab)));
                EXPECT_TRUE (rig.waitForHere (s.page, [&] { return shownPage() == s.page; }))
                    << "after clicking " << s.tab;
                // The tab is looked up again, because the state used for the click was taken
                // before the page changed.
                EXPECT_FALSE (tab (s.tab)->enabled) << s.tab;
                rig.snapshot (juce::String ("clicked ") + s.tab);
            }

            // A click on the shown page's (disabled) tab leaves the focus on the
            // tab bar, where Ctrl+PageDown and Ctrl+PageUp switch pages and wrap.
            struct Key
            {
                const char* from;
                const char* key;
                const char* page;
            };
            // Each row starts on the page where the row before ended, the first one on PROJECT
            // from the loop above. Next goes from PROJECT to PATTERN, to ABOUT, and wraps to
            // PROJECT; Prior wraps back to ABOUT and goes on to PATTERN. In another order the
            // click would hit an enabled tab, change the page and move the focus away from the tab
            // bar.
            for (const Key& k : {Key{"PROJECT", "Next", "PatternView"}, Key{"PATTERN", "Next", "SettingView"},
                                 Key{"ABOUT", "Next", "ProjectView"}, Key{"PROJECT", "Prior", "SettingView"},
                                 Key{"ABOUT", "Prior", "PatternView"}})
            {
                ASSERT_TRUE (rig.click (*tab (k.from)));
                // The key goes to whichever component has the focus, so it may be pressed only
                // after the click has moved the focus to the bar.
                ASSERT_TRUE (rig.waitForHere ("the tab bar has the focus",
                                              [&]
                                              {
                                                  return rig.onMessageThread (
                                                      []
                                                      {
                                                          // The focused component is looked up and described
                                                          // within one call on the message thread, so its
                                                          // pointer never leaves that thread.
                                                          auto* focused =
                                                              juce::Component::getCurrentlyFocusedComponent();
                                                          return focused != nullptr &&
                                                                 velio_test::describe (*focused).type == "TabBar";
                                                      });
                                              }));
                // Next and Prior are X's keysym names for PageDown and PageUp; the true holds Ctrl
                // down with them.
                rig.pressKey (k.key, true);
                EXPECT_TRUE (rig.waitForHere (k.page, [&] { return shownPage() == k.page; }))
                    << "Ctrl+" << k.key << " from " << k.from;
                rig.snapshot (juce::String ("ctrl ") + k.key + " from " + k.from);
            }

            // A page shown by a click takes the focus and swallows the keys.
            ASSERT_TRUE (rig.click (*tab ("ABOUT")));
            // The last row above ended on PatternView, so this tab was enabled and the click
            // really changed the page.
            ASSERT_TRUE (rig.waitForHere ("the ABOUT page", [&] { return shownPage() == "SettingView"; }));
            rig.pressKey ("Next", true);
            // The right outcome is that nothing changes, which cannot be polled for; the fixed
            // wait gives a wrong page change time to show.
            rig.letTimePass (300);
            EXPECT_EQ (shownPage(), "SettingView") << "Ctrl+PageDown went past the page that has the focus";
        });
}

TEST_F (WindowRig, AboutPageShowsVersionAndItsNumberInTheirRectangles)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (rig.click (*tab ("ABOUT")));
            ASSERT_TRUE (rig.waitForHere ("the ABOUT page", [&] { return shownPage() == "SettingView"; }));
            rig.snapshot ("about page");
            // Both rectangles are in page coordinates. Adding kPageOrigin makes window coordinates
            // for the grab: the label's (49, 80) becomes (59, 122).
            const juce::Rectangle<int> versionLabel (49, 80, 90, 50), versionNumber (145, 80, 200, 50);
            looksLike ("\"Version\" at (49, 80, 90, 50)", versionLabel + kPageOrigin,
                       [&]
                       {
                           // The unshifted rectangle will do here, as drawnText uses only its
                           // width and height.
                           return velio_test::drawnText (versionLabel, kPageBackground, "Version", 13.0f,
                                                         juce::Colours::black, juce::Justification::centredLeft);
                       });
            looksLike ("\"1.0.2\" at (145, 80, 200, 50)", versionNumber + kPageOrigin,
                       [&]
                       {
                           // The version is written out in the test, so a new version number in
                           // the program needs a new text here.
                           return velio_test::drawnText (versionNumber, kPageBackground, "1.0.2", 13.0f,
                                                         juce::Colours::black, juce::Justification::centredLeft);
                       });
            const auto manual = rig.find ("Manual");
            ASSERT_TRUE (manual);
            // In window coordinates the button is at (50, 82), 65 wide and 30 high.
            EXPECT_EQ (manual->inWindow, juce::Rectangle<int> (40, 40, 65, 30) + kPageOrigin);
        });
}

TEST_F (WindowRig, ManualButtonOpensTheManualWithTheDesktopOpener)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (rig.click (*tab ("ABOUT")));
            ASSERT_TRUE (rig.waitForHere ("the ABOUT page", [&] { return shownPage() == "SettingView"; }));
            ASSERT_TRUE (rig.click ("Manual"));
            rig.snapshot ("manual clicked");
            // Waits for exactly one call; the argument list is read only after that, so index 0
            // exists.
            ASSERT_TRUE (rig.waitForHere ("xdg-open called", [&] { return rig.openerCalls().size() == 1; }));
            // The program runs inside the test's own process, so the manual is looked for beside
            // the test executable.
            const auto manual = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                    .getSiblingFile ("Manual/English/VELIO Manager User's Manual_EN.pdf");
            ASSERT_TRUE (manual.existsAsFile()) << "the build did not make the manual";
            // One argument, the path as it is: no shell took the blanks and the apostrophe apart.
            EXPECT_EQ (rig.openerCalls()[0], juce::StringArray (manual.getFullPathName()));
        });
}

TEST_F (WindowRig, LampAndLabelFollowTheVelioBeingPluggedInAndOut)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            // Each lambda only describes a drawing; looksLike calls it on the message thread. This
            // way the dark picture can be used both before plugging in and after unplugging.
            const auto dark = [&] { return velio_test::drawnGlassSphere (10, kRootBackground, kLampOff); };
            const auto lit = [&] { return velio_test::drawnGlassSphere (10, kRootBackground, kLampOn); };
            const auto label = [&] (const char* text, juce::Colour colour)
            {
                // Copies text and colour, because the returned lambda is called after this one has
                // ended and its parameters are gone.
                return [=]
                {
                    return velio_test::drawnText (kConnectionLabel, kRootBackground, text, 10.0f, colour,
                                                  juce::Justification::centredLeft);
                };
            };
            // The unplugged state is checked first, so that the lit lamp further down is known to
            // be a change.
            EXPECT_TRUE (looksLike ("the dark lamp", kLamp, dark));
            EXPECT_TRUE (looksLike ("\"Not Connected\" in grey", kConnectionLabel,
                                    label ("Not Connected", juce::Colour (0xFF969696))));
            rig.snapshot ("not connected");

            rig.plugVelio();
            // Has 5 seconds instead of the usual 3, since the device must be noticed before the
            // lamp can change.
            EXPECT_TRUE (looksLike ("the lit lamp", kLamp, lit, 5000));
            EXPECT_TRUE (
                looksLike ("\"Connected\" in white", kConnectionLabel, label ("Connected", juce::Colours::white)));
            // The connection sends the version ping.
            EXPECT_TRUE (rig.waitForHere ("the version ping",
                                          [&]
                                          {
                                              // Looks through all requests instead of only the
                                              // last one, as others may have arrived around the
                                              // ping.
                                              for (const auto& r : rig.velio().requests())
                                                  if (r.dataType == HidSequenceManager::kGetVersionInfo)
                                                      return true;
                                              return false;
                                          }));
            rig.snapshot ("connected");

            rig.unplugVelio();
            // Comes after the ping was seen, so the device is not pulled out before the connection
            // has done its first work.
            EXPECT_TRUE (looksLike ("the dark lamp again", kLamp, dark, 5000));
            EXPECT_TRUE (looksLike ("\"Not Connected\" again", kConnectionLabel,
                                    label ("Not Connected", juce::Colour (0xFF969696))));
            rig.snapshot ("unplugged");
            // The opposite case, a ping without an answer, does open a box; the last test covers
            // it.
            EXPECT_FALSE (rig.topAlert()) << "a box opened although the device answered the ping";
        });
}

TEST_F (WindowRig, PollErrorBlinksOnTheStatusLineEveryQuarterSecond)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            rig.plugVelio();
            // The faults may start only once the ping has been answered; otherwise the ping itself
            // would fail and another message could appear.
            ASSERT_TRUE (
                rig.waitForHere ("the version ping answered", [&] { return rig.velio().answerEndings().size() >= 1; }));
            // From now on the device takes requests but never acknowledges them.
            velio_test::SimulatedVelio::Faults silent;
            silent.silentAfterStart = true;
            rig.velio().setFaults (silent);
            // This request is the one left without an acknowledgement, and its name starts the
            // error text expected below.
            rig.onMessageThread ([] { HidSequenceManager::getInstance()->requestGetProjectInfo(); });

            const juce::String text = "Get Project Info | Communication Error (0003)";
            // Both pictures are drawn before the watch starts, so each turn of the loop needs only
            // one grab and two comparisons.
            const auto shown = rig.onMessageThread (
                [&]
                {
                    return velio_test::drawnText (kStatusLine, kRootBackground, text, 10.0f, juce::Colours::white,
                                                  juce::Justification::centredRight);
                });
            const auto hidden = rig.onMessageThread (
                [&]
                {
                    return velio_test::drawnText (kStatusLine, kRootBackground, {}, 10.0f, juce::Colours::white,
                                                  juce::Justification::centredRight);
                });
            // Five unanswered waits of a second each, then the message.
            ASSERT_TRUE (rig.waitForHere (
                "the poll's error on the status line",
                [&] { return velio_test::differingPixels (rig.grabWindow (kStatusLine), shown) == 0; }, 10000));
            rig.snapshot ("status line shown");

            // Watch it for two seconds: it alternates, about every 250 ms.
            std::vector<double> changes;
            // Starts as true because the wait above has just seen the text; the first change
            // recorded is therefore the text going out.
            bool lastVisible = true;
            // Limits the loop to one snapshot of the hidden phase instead of one for each blank
            // sample.
            bool sawHidden = false;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            // At 250 ms a phase, two seconds hold about eight changes; the five asked for below
            // leave room for a slow machine.
            while (juce::Time::getMillisecondCounterHiRes() - start < 2000)
            {
                const auto pixels = rig.grabWindow (kStatusLine);
                const bool visible = velio_test::differingPixels (pixels, shown) == 0;
                const bool blank = velio_test::differingPixels (pixels, hidden) == 0;
                // Each sample has to match one of the two pictures, so a wrong or half-painted
                // text fails too, though the watch goes on.
                EXPECT_TRUE (visible || blank) << "the status line shows something else";
                if (blank && ! sawHidden)
                {
                    sawHidden = true;
                    rig.snapshot ("status line hidden");
                }
                if (visible != lastVisible)
                    changes.push_back (juce::Time::getMillisecondCounterHiRes());
                lastVisible = visible;
                // The pause between samples sets how late a change can be noticed, together with
                // the time the grab and the comparisons take.
                rig.letTimePass (10);
            }
            // Has to stop the test here: with no changes there would be no front or back to read,
            // and with one the division below would be by zero.
            ASSERT_GE (changes.size(), 5u) << "the text does not blink";
            // Each change is seen up to one sample late, so single intervals
            // jitter by a sample; their mean is the blink's period.
            const double mean = (changes.back() - changes.front()) / double (changes.size() - 1);
            // Five changes span four intervals: 1000 ms from first to last gives a mean of 250.
            EXPECT_GT (mean, 200.0);
            EXPECT_LT (mean, 300.0);
            // Catches a single long phase that the mean hides: five intervals of 250 ms and one of
            // 500 average about 292, which passes above, but 500 fails here.
            for (size_t i = 1; i < changes.size(); ++i)
                EXPECT_LT (changes[i] - changes[i - 1], 450.0) << "a phase lasted too long";
            EXPECT_FALSE (rig.topAlert()) << "a poll's error opened a box";
        });
}

TEST_F (WindowRig, SilentVersionPingAsksOnceForAFirmwareUpgrade)
{
    // No answer to the ping at all: the device acknowledges it and stays silent.
    rig.model().scriptAll (velio_test::VelioDeviceModel::kVersionPing, velio_test::VelioDeviceModel::Reply::silence());
    // The silence is scripted before the run begins, so the very first ping already meets it.
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            rig.plugVelio();
            // The message comes only after the program has given up waiting for the answer, hence
            // the longer limit of 8 seconds.
            ASSERT_TRUE (rig.waitForHere (
                "the firmware message", [&] { return rig.topAlert().has_value(); }, 8000));
            // A copy, so the description can still be compared whatever happens to the box on the
            // screen.
            const auto box = *rig.topAlert();
            rig.snapshot ("firmware message");
            // An empty title: the accessible description is the title, ". ", the message.
            EXPECT_EQ (box.description, ". Please upgrade the firmware of VELIO.");
            ASSERT_TRUE (rig.clickInTopAlert ("OK"));
            ASSERT_TRUE (rig.waitForHere ("the box closed", [&] { return ! rig.topAlert(); }));
            // Longer than another time-out would take: no second message.
            rig.letTimePass (4000);
            EXPECT_FALSE (rig.topAlert()) << "the firmware message came twice";
            rig.snapshot ("after the firmware message");
            // Each comparison adds 0 or 1. A total of 1 shows that neither the time-out nor
            // closing the box sent the ping again.
            long pings = 0;
            for (const auto& r : rig.velio().requests())
                pings += r.dataType == HidSequenceManager::kGetVersionInfo;
            EXPECT_EQ (pings, 1);
        });
}
