#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class IViewDispatcher;

/** The control bar a ViewDispatcher places above its pages. Message thread only. */
class TransitionCtrlBar : public juce::Component
{
public:
    enum Position
    {
        kPositionNone = 0,
        kPositionTop = 1,
        kPositionBottom = 2,
        kPositionLeft = 3,
        kPositionRight = 4
    };

    TransitionCtrlBar() = default;
    ~TransitionCtrlBar() override = default;

    virtual bool isPlaceableOn (Position where) const = 0;
    /** The bar's thickness in pixels. */
    virtual int getBarWidth() const = 0;
    virtual void onTransitionBegan() {}
    virtual void onTransitionEnd() {}
    /** A page was added to the dispatcher. */
    virtual void onViewAdded (const juce::String& name, const juce::Identifier& viewId) = 0;

    IViewDispatcher* dispatcher = nullptr;
    Position position = kPositionLeft;

private:
    JUCE_DECLARE_NON_COPYABLE (TransitionCtrlBar)
};
