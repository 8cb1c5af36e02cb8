/*
 * Keeps a set of pages and swaps the visible one. Switching by identifier, by neighbour, to the
 * default or back through the history all ends in the goToView overload that takes a View, which
 * exchanges the child component, lays it out and reports both sides through onTransitioned. The
 * views array holds the references that keep hosted pages alive; activeView, history and
 * lastCycledView are plain pointers. A timer ticks the page that activeView names.
 */
#include "ui/ViewDispatcher.h"

#include "foundation/KzxLog.h"

ViewDispatcher::ViewDispatcher (const juce::Identifier& viewIdToUse, const Config& configToUse)
    : View (viewIdToUse), config (configToUse), lastCycleTime (juce::Time::currentTimeMillis())
{
    setWantsKeyboardFocus (true);

    // The first interval is the start delay; timerCallback changes it to the regular period after
    // the first delivered tick.
    if (config.cycleIntervalMs > 0)
        startTimer (config.firstCycleDelayMs);
}

ViewDispatcher::~ViewDispatcher()
{
    // The bar's buttons go first, then the pages from the last added to the
    // first; each page is deleted when the array drops the last reference.
    if (bar != nullptr)
        removeChildComponent (bar.get());

    bar.reset();
    animator.reset();
    history.clear();

    if (activeView != nullptr)
        removeChildComponent (activeView);

    activeView = nullptr;
    lastCycledView = nullptr;

    while (! views.isEmpty())
        views.removeLast();

    stopTimer();
}

void ViewDispatcher::setTransitionCtrlBar (TransitionCtrlBar* newBar)
{
    if (bar != nullptr)
    {
        removeChildComponent (bar.get());
        bar.reset();
    }

    bar.reset (newBar);

    if (bar != nullptr)
    {
        bar->dispatcher = this;
        addAndMakeVisible (bar.get());
    }

    resized();
}

void ViewDispatcher::addView (View* view, const juce::String& tabName, bool isDefault)
{
    if (view == nullptr)
        return;

    if (isDefault)
    {
        // removeObject may drop the last reference and delete the page, so this one holds it until
        // insert has added it again.
        const View::Ptr keepAlive (view);
        views.removeObject (view);
        views.insert (0, view);
        goToDefaultView();
    }
    else if (! views.contains (view))
    {
        views.add (view);
    }

    view->dispatcher = this;

    if (bar != nullptr)
        bar->onViewAdded (tabName, view->getViewID());
}

View* ViewDispatcher::getViewByID (const juce::Identifier& viewId) const
{
    for (auto* view : views)
        if (view->getViewID() == viewId)
            return view;

    return nullptr;
}

bool ViewDispatcher::goToView (const juce::Identifier& viewId)
{
    auto* view = getViewByID (viewId);

    if (view == nullptr)
        return false;

    return goToView (view, true);
}

bool ViewDispatcher::goToView (View* view, bool addToHistory)
{
    if (! KZX_EXISTS (view))
    {
        KZX_LOG_FAILED_CONDITION ("KZX_EXISTS (view)");
        return false;
    }

    View* const left = activeView;

    if (left != nullptr)
    {
        removeChildComponent (left);
        left->onTransitioned (false);
    }

    addAndMakeVisible (view);
    activeView = view;
    // Must follow the assignment, since activeView is the one page that resized lays out.
    resized();

    if (animator != nullptr && left != nullptr)
        animator->animate (left, view, *this, 400);

    // Arriving at the first page empties the history. Going from first page A to B to C leaves A,
    // B in it; going back shows B, and going back again shows A and leaves it empty.
    if (! views.isEmpty() && views.getFirst().get() == view)
        history.clear();
    else if (addToHistory && config.keepHistory && left != nullptr)
        history.add (left);

    view->onTransitioned (true);
    return true;
}

bool ViewDispatcher::goToDefaultView()
{
    if (views.isEmpty())
        return false;

    auto* first = views.getFirst().get();

    if (first == nullptr || first == activeView)
        return false;

    return goToView (first, false);
}

bool ViewDispatcher::backToPreView()
{
    if (history.isEmpty())
        return false;

    // The entry is taken off first and false is passed; otherwise the page being left would be
    // pushed and going back would alternate between two pages.
    auto* previous = history.removeAndReturn (history.size() - 1);
    return goToView (previous, false);
}

void ViewDispatcher::goToNextView (bool forward)
{
    if (views.isEmpty())
    {
        KZX_LOG_FAILED_CONDITION ("0<views.size()");
        return;
    }

    // A shown page that is not hosted here gives -1 and leads to the default page.
    const int i = activeView != nullptr ? views.indexOf (activeView) : -1;

    if (i < 0)
    {
        goToDefaultView();
        return;
    }

    const int n = views.size();
    int j = forward ? i + 1 : i - 1;

    // Wraps at both ends: of 3 pages, forward from index 2 gives 3, then 0; backward from 0 gives
    // -1, then 2.
    if (j < 0)
        j = n - 1;
    else if (j >= n)
        j = 0;

    const auto id = views[j]->getViewID();

    if (! id.isNull())
        goToView (id);
}

const juce::Identifier& ViewDispatcher::getActiveViewID() const
{
    static const juce::Identifier none;

    if (auto* view = getActiveView())
        return view->getViewID();

    return none;
}

View* ViewDispatcher::getActiveView() const
{
    return activeView;
}

bool ViewDispatcher::keyPressed (const juce::KeyPress& key)
{
    if (bar != nullptr)
        return bar->keyPressed (key);

    return false;
}

void ViewDispatcher::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // Below 30 pixels of height there is no room for a page at all.
    juce::Rectangle<int> pageArea (10, 10, juce::jmax (0, w - 20),
                                   juce::jmax (0, juce::jmin (juce::jmax (0, h - 20), h - 30)));

    if (bar != nullptr)
    {
        const int t = bar->getBarWidth();
        const int barWidth = w == 0 ? 0 : juce::jmin (100 * views.size(), w);
        // Without a bar the page is w - 20 by h - 30 at (10, 10); the bar's thickness comes off
        // its top. An area of 700 by 430 with t = 30 leaves 680 by 370 at (10, 40).
        pageArea = {pageArea.getX(), pageArea.getY() + t, pageArea.getWidth(),
                    juce::jmax (0, pageArea.getHeight() - t)};
        bar->setBounds (10, 10, barWidth, t);
    }

    if (activeView != nullptr)
        activeView->setBounds (pageArea);
}

void ViewDispatcher::timerCallback()
{
    // No tick is delivered while pages are being animated; the incoming page gets its first one
    // after the animation has ended.
    if (animator != nullptr && animator->isAnimating())
        return;

    auto* shown = activeView;

    if (shown == nullptr)
        return;

    const auto now = juce::Time::currentTimeMillis();
    int elapsed = -1;

    if (shown == lastCycledView)
        elapsed = (int) (now - lastCycleTime);
    else
        lastCycledView = shown;

    shown->doCycleProcess (elapsed);
    // The time was read before the tick, so whatever doCycleProcess takes counts in the next
    // elapsed value.
    lastCycleTime = now;

    if (getTimerInterval() != config.cycleIntervalMs)
        startTimer (config.cycleIntervalMs);
}
