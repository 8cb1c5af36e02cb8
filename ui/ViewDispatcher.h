#pragma once

#include "ui/IViewDispatcher.h"
#include "ui/TransitionCtrlBar.h"
#include "ui/View.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Animates the change between two pages (hook; nothing in the program sets one). */
class IViewTransitionAnimator
{
public:
    virtual ~IViewTransitionAnimator() = default;
    virtual void animate (View* from, View* to, juce::Component& within, int durationMs) = 0;
    virtual bool isAnimating() const = 0;
};

/**
    A View that hosts pages, shows exactly one of them under its control bar,
    keeps an optional history and gives the shown page a periodic tick.

    Message thread only; nothing is locked.
*/
class ViewDispatcher : public View, public IViewDispatcher, private juce::Timer
{
public:
    struct Config
    {
        bool keepHistory = false;
        /** Period of the cycle tick; 0 or less: no tick at all. */
        int cycleIntervalMs = 0;
        /** Delay of the first tick after construction. */
        int firstCycleDelayMs = 0;
    };

    ViewDispatcher (const juce::Identifier& viewIdToUse, const Config& configToUse);
    ~ViewDispatcher() override;

    /** Replaces (and deletes) the current bar; the dispatcher owns the new one. */
    void setTransitionCtrlBar (TransitionCtrlBar* newBar);
    TransitionCtrlBar* getTransitionCtrlBar() const noexcept { return bar.get(); }

    /** Hosts a page; a default page goes first and is shown at once. */
    void addView (View* view, const juce::String& tabName, bool isDefault);
    View* getViewByID (const juce::Identifier& viewId) const;

    bool goToView (const juce::Identifier& viewId) override;
    bool goToDefaultView() override;
    bool backToPreView() override;
    void goToNextView (bool forward) override;
    const juce::Identifier& getActiveViewID() const override;
    View* getActiveView() const override;

    /** Shows the page (which need not be hosted here). */
    bool goToView (View* view, bool addToHistory);

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    int getNumViews() const noexcept { return views.size(); }
    View* getView (int index) const noexcept { return views[index].get(); }

protected:
    void timerCallback() override;

    juce::ReferenceCountedArray<View> views;
    View* activeView = nullptr;
    juce::Array<View*> history;
    std::unique_ptr<IViewTransitionAnimator> animator;
    std::unique_ptr<TransitionCtrlBar> bar;
    const Config config;
    juce::int64 lastCycleTime = 0;
    View* lastCycledView = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE (ViewDispatcher)
};
