#pragma once

#include "foundation/ExistenceConfirmable.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ViewDispatcher;

/** Paints over a page and its children (hook; nothing in the program sets one). */
class IViewOverlay
{
public:
    virtual ~IViewOverlay() = default;
    virtual void paintOverlay (juce::Graphics& g, juce::Rectangle<int> area) = 0;
};

/** Hears every onTransitioned of a page (hook; nothing in the program sets one). */
class IViewTransitionListener : public virtual infra::ExistenceConfirmable
{
public:
    virtual ~IViewTransitionListener() = default;
    virtual void onViewTransitioned (bool shown) = 0;
};

/**
    A page of the window: one is shown at a time by a ViewDispatcher, which
    owns its pages through their reference counts.

    Message thread only.
*/
class View : public juce::Component, public juce::ReferenceCountedObject, public virtual infra::ExistenceConfirmable
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<View>;

    explicit View (const juce::Identifier& viewIdToUse);
    ~View() override;

    const juce::Identifier& getViewID() const noexcept { return viewID; }

    /** Bounds of every visible child, in child order (the array is cleared first). */
    virtual void getChildRectList (juce::Array<juce::Rectangle<int>>& rects) const;
    virtual void setBeingTransitioning (bool transitioning);

    /** Called by the dispatcher: false on the page being left, true on the
        page just shown. The base forwards to the transition listener. */
    virtual void onTransitioned (bool shown);

    /** The dispatcher's periodic tick; -1 on the first tick after the page was shown. */
    virtual void doCycleProcess (int elapsedMs);

    void mouseDown (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;

    ViewDispatcher* dispatcher = nullptr;
    IViewOverlay* overlay = nullptr;
    IViewTransitionListener* transitionListener = nullptr;

protected:
    const juce::Identifier viewID;

    /** Set and read only by the pages themselves. */
    bool isActive = false;

private:
    JUCE_DECLARE_NON_COPYABLE (View)
};
