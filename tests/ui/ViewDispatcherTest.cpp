/*
 * Checks how the dispatcher shows one page at a time, lays out its tab bar, handles tabs and keys,
 * keeps a history and ticks the shown page. RecordingView pages note each call they get, and the
 * tests compare these records with the steps they made. Pages are handed to the dispatcher as raw
 * pointers and destroyed by it, so the pointers kept in the test class are valid only while the
 * root lives. Ticks come from the message loop, so those tests wait with runUntil.
 */
#include "UiTestSupport.h"

#include "support/LogCapture.h"
#include "ui/TabBar.h"
#include "ui/ViewDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velio_test::runUntil;

namespace
{
// Kept outside the pages so that it outlives them. Every page of every test adds to it on
// destruction, so a test that reads it must clear it first.
std::vector<std::string> destroyedPages;

// A page that records what the dispatcher tells it.
class RecordingView : public View
{
public:
    explicit RecordingView (const char* id) : View (juce::Identifier (id)) { setWantsKeyboardFocus (true); }
    ~RecordingView() override { destroyedPages.push_back (getViewID().toString().toStdString()); }

    void onTransitioned (bool shown) override { transitions.add (shown); }
    // Stores the handed-over time together with the clock, so a test can check both the reported
    // interval and the real start delay.
    void doCycleProcess (int elapsedMs) override { ticks.add ({elapsedMs, juce::Time::getMillisecondCounter()}); }
    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (key);
        // Reports the key as consumed, so it goes no further than this page.
        return true;
    }

    struct Tick
    {
        int elapsed;
        juce::uint32 at;
    };

    juce::Array<bool> transitions;
    juce::Array<Tick> ticks;
    juce::Array<juce::KeyPress> keys;
};

class ViewDispatcherTest : public ::testing::Test
{
protected:
    // The root's arrangement: a tab bar and PROJECT (default), PATTERN, ABOUT.
    std::unique_ptr<ViewDispatcher> makeRoot (ViewDispatcher::Config config = {false, 0, 0})
    {
        // The three config values are, in order, whether a history is kept, the tick interval and
        // the delay before the first tick, both in milliseconds. By default there is no history
        // and no tick.
        auto root = std::make_unique<ViewDispatcher> ("Root", config);
        root->setTransitionCtrlBar (new TabBar (TransitionCtrlBar::kPositionTop));
        root->addView (project = new RecordingView ("ProjectView"), "PROJECT", true);
        root->addView (pattern = new RecordingView ("PatternView"), "PATTERN", false);
        root->addView (about = new RecordingView ("SettingView"), "ABOUT", false);
        // Sized after the bar and pages are in place, so the layout runs with all of them.
        root->setSize (835, 410);
        return root;
    }

    // The dereference needs a root whose bar is a TabBar, as makeRoot sets up.
    static TabBar& tabBar (ViewDispatcher& root) { return *dynamic_cast<TabBar*> (root.getTransitionCtrlBar()); }

    static juce::String disabledTabs (ViewDispatcher& root)
    {
        // Lists the disabled tabs from left to right, so a result of one name also proves that the
        // other tabs are enabled.
        juce::StringArray names;
        auto& bar = tabBar (root);

        for (int i = 0; i < bar.getNumButtons(); ++i)
            if (! bar.getButton (i)->isEnabled())
                names.add (bar.getButton (i)->getButtonText());

        return names.joinIntoString (",");
    }

    juce::ScopedJuceInitialiser_GUI juce;
    RecordingView* project = nullptr;
    RecordingView* pattern = nullptr;
    RecordingView* about = nullptr;
};
} // namespace

TEST_F (ViewDispatcherTest, TheDefaultPageIsShownAtOnceAndOnlyItsTabIsDisabled)
{
    auto root = makeRoot();

    EXPECT_EQ (root->getActiveView(), project);
    EXPECT_EQ (root->getActiveViewID().toString(), "ProjectView");
    EXPECT_EQ (project->getParentComponent(), root.get());
    // A page that is not shown is no child of the dispatcher, though the dispatcher already holds
    // it.
    EXPECT_EQ (pattern->getParentComponent(), nullptr);
    EXPECT_EQ (project->transitions, juce::Array<bool> ({true}));
    EXPECT_EQ (disabledTabs (*root), "PROJECT");

    auto& bar = tabBar (*root);
    ASSERT_EQ (bar.getNumButtons(), 3);
    EXPECT_EQ (bar.getButton (1)->getComponentID(), "PatternView");
    EXPECT_EQ (bar.getButton (2)->getButtonText(), "ABOUT");
}

TEST_F (ViewDispatcherTest, LaysOutTheBarAlongTheTopAndThePageBelowIt)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> bar, page;
    };

    // The bar is min(width, 3 * 100) wide. The page loses 10 on the left and right, 42 above and
    // 20 below: 250 by 100 gives 230 by 38. For 0 by 20 both sizes would be negative and are held
    // at 0.
    const Case cases[] = {
        {835, 410, {10, 10, 300, 32}, {10, 42, 815, 348}},
        // The bar takes the full width, not the inset one, and 100 per page at most.
        {250, 100, {10, 10, 250, 32}, {10, 42, 230, 38}},
        // A page never gets a negative size.
        {0, 20, {10, 10, 0, 32}, {10, 42, 0, 0}},
    };

    auto root = makeRoot();

    for (const auto& c : cases)
    {
        root->setSize (c.width, c.height);
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (root->getTransitionCtrlBar()->getBounds(), c.bar);
        EXPECT_EQ (project->getBounds(), c.page);
    }

    root->setSize (835, 410);
    auto& bar = tabBar (*root);
    EXPECT_EQ (bar.getButton (0)->getBounds(), juce::Rectangle<int> (0, 0, 100, 32));
    EXPECT_EQ (bar.getButton (2)->getBounds(), juce::Rectangle<int> (200, 0, 100, 32));
}

TEST_F (ViewDispatcherTest, TheShownPagesTabOpensIntoThePageAndTheOthersAreDark)
{
    auto root = makeRoot();
    auto& bar = tabBar (*root);
    // Each call draws the bar afresh, so it shows the present state.
    const auto pixel = [&bar] (int x, int y) { return velio_test::pixelOf (bar, x, y); };

    // PROJECT is shown: page colour with the accent along its top and sides.
    EXPECT_EQ (pixel (20, 28), juce::Colour (0xFFC8C8C8));
    EXPECT_EQ (pixel (20, 0), juce::Colour (0xFF007DE1));
    EXPECT_EQ (pixel (0, 28), juce::Colour (0xFF007DE1));
    EXPECT_EQ (pixel (99, 28), juce::Colour (0xFF007DE1));
    EXPECT_EQ (pixel (120, 28), juce::Colour (0xFF4B4B4B));
    EXPECT_EQ (pixel (120, 0), juce::Colour (0xFF4B4B4B));
    EXPECT_EQ (pixel (280, 28), juce::Colour (0xFF4B4B4B));
}

TEST_F (ViewDispatcherTest, ClickingATabShowsItsPageAndClickingTheShownTabChangesNothing)
{
    auto root = makeRoot();
    auto& bar = tabBar (*root);

    // The handler is called directly, since the shown page's button is disabled. The count staying
    // at 1 shows that the page is neither left nor entered again.
    bar.buttonClicked (bar.getButton (0));
    EXPECT_EQ (project->transitions.size(), 1);
    EXPECT_EQ (root->getActiveView(), project);

    bar.buttonClicked (bar.getButton (2));
    EXPECT_EQ (root->getActiveView(), about);
    EXPECT_EQ (project->transitions, juce::Array<bool> ({true, false}));
    EXPECT_EQ (about->transitions, juce::Array<bool> ({true}));
    EXPECT_EQ (disabledTabs (*root), "ABOUT");
    EXPECT_EQ (about->getBounds(), juce::Rectangle<int> (10, 42, 815, 348));
}

TEST_F (ViewDispatcherTest, CtrlPageKeysOnTheTabBarWrapAroundAndOtherKeysGoToTheShownPage)
{
    auto root = makeRoot();
    auto& bar = tabBar (*root);
    const auto ctrl = juce::ModifierKeys::ctrlModifier;

    // From the first page, Page Up wraps to the last; Page Down then wraps back to the first, and
    // another one moves on to the second.
    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::pageUpKey, ctrl, 0)));
    EXPECT_EQ (root->getActiveView(), about);
    EXPECT_EQ (disabledTabs (*root), "ABOUT");

    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey, ctrl, 0)));
    EXPECT_EQ (root->getActiveView(), project);
    EXPECT_EQ (disabledTabs (*root), "PROJECT");

    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey, ctrl, 0)));
    EXPECT_EQ (root->getActiveView(), pattern);

    // Without Ctrl it is no tab key: the shown page gets it and consumes it.
    const juce::KeyPress plain (juce::KeyPress::pageDownKey);
    EXPECT_TRUE (root->keyPressed (plain));
    EXPECT_EQ (root->getActiveView(), pattern);
    // The page stays the same and has recorded one key, so the root passed the key on instead of
    // changing tabs.
    ASSERT_EQ (pattern->keys.size(), 1);
    EXPECT_EQ (pattern->keys[0], plain);
}

TEST_F (ViewDispatcherTest, GoToNextViewLogsWithoutPagesAndShowsTheDefaultWhenNoneIsShown)
{
    velio_test::LogCapture log;
    // With no pages there is no next index to compute; the call logs the failed condition and
    // leaves the active page null.
    ViewDispatcher empty ("Empty", {false, 0, 0});
    empty.goToNextView (true);
    EXPECT_TRUE (log.contains ("0<views.size()"));
    EXPECT_EQ (empty.getActiveView(), nullptr);

    ViewDispatcher root ("Root", {false, 0, 0});
    auto* first = new RecordingView ("A");
    // Neither page is added as the default, so nothing is shown until goToNextView is called.
    root.addView (first, "A", false);
    root.addView (new RecordingView ("B"), "B", false);
    EXPECT_EQ (root.getActiveView(), nullptr);
    EXPECT_TRUE (root.getActiveViewID().isNull());

    // With no page shown, the first call lands on the first page added instead of stepping past
    // it; the second call takes the ordinary step to B.
    root.goToNextView (false);
    EXPECT_EQ (root.getActiveView(), first);

    root.goToNextView (false);
    EXPECT_EQ (root.getActiveViewID().toString(), "B");
}

TEST_F (ViewDispatcherTest, HistoryKeepsTheLeftPagesAndReturningToTheFirstPageEmptiesIt)
{
    auto root = makeRoot ({true, 0, 0});

    EXPECT_FALSE (root->backToPreView());
    EXPECT_TRUE (root->goToView (juce::Identifier ("PatternView")));
    EXPECT_TRUE (root->goToView (juce::Identifier ("SettingView")));
    // An unknown ID is refused and leaves the history alone: the steps back below still lead to
    // PatternView and then ProjectView.
    EXPECT_FALSE (root->goToView (juce::Identifier ("NoSuchView")));

    EXPECT_TRUE (root->backToPreView());
    EXPECT_EQ (root->getActiveView(), pattern);
    EXPECT_TRUE (root->backToPreView());
    EXPECT_EQ (root->getActiveView(), project);
    EXPECT_FALSE (root->backToPreView());

    EXPECT_TRUE (root->goToView (juce::Identifier ("SettingView")));
    EXPECT_TRUE (root->goToView (juce::Identifier ("ProjectView")));
    // SettingView was left just before, yet there is no way back to it, because going to the first
    // page emptied the history.
    EXPECT_FALSE (root->backToPreView());
}

TEST_F (ViewDispatcherTest, TheTickStartsAfterItsDelayAndHandsMinusOneAfterEveryPageChange)
{
    // Taken before the root exists, so the measured delay cannot come out shorter because of the
    // set-up time.
    const auto start = juce::Time::getMillisecondCounter();
    auto root = makeRoot ({false, 33, 500});

    ASSERT_TRUE (runUntil ([this] { return project->ticks.size() >= 3; }));
    // The limits leave room for timer jitter: 450 for a delay of 500, and 20 for an interval of
    // 33.
    EXPECT_GE ((int) (project->ticks[0].at - start), 450);
    // The first tick of a shown page has no earlier one to measure from, so it gets -1 instead of
    // a time.
    EXPECT_EQ (project->ticks[0].elapsed, -1);
    EXPECT_GE (project->ticks[1].elapsed, 20);
    // Staying below 500 shows that the start delay is not counted into the elapsed time.
    EXPECT_LT (project->ticks[1].elapsed, 500);
    EXPECT_TRUE (pattern->ticks.isEmpty());

    root->goToView (juce::Identifier ("PatternView"));
    ASSERT_TRUE (runUntil ([this] { return pattern->ticks.size() >= 2; }));
    // The new page starts with -1 again, so it is never handed time that passed while another page
    // was shown.
    EXPECT_EQ (pattern->ticks[0].elapsed, -1);
    EXPECT_GE (pattern->ticks[1].elapsed, 20);
    EXPECT_LT (pattern->ticks[1].elapsed, 500);
}

TEST_F (ViewDispatcherTest, AnIntervalOfZeroNeverTicks)
{
    auto root = makeRoot ({false, 0, 10});
    // The delay is only 10 ms, so 700 ms would be ample for a tick to show up; runUntil returns
    // false because the time ran out.
    EXPECT_FALSE (runUntil ([this] { return ! project->ticks.isEmpty(); }, 700));
}

TEST_F (ViewDispatcherTest, PagesAreReleasedFromTheLastAddedToTheFirst)
{
    // Pages destroyed by earlier tests in the same process would otherwise come first in the list.
    destroyedPages.clear();
    // The temporary root is destroyed on this line, and its three pages with it, in the reverse of
    // the order makeRoot added them.
    makeRoot().reset();
    EXPECT_EQ (destroyedPages, (std::vector<std::string>{"SettingView", "PatternView", "ProjectView"}));
}
