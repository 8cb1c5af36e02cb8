/*
 * Gives pages their default behaviour: empty hooks that a subclass may override, plus forwarding
 * to an optional overlay and an optional transition listener.
 */
#include "ui/View.h"

View::View (const juce::Identifier& viewIdToUse) : viewID (viewIdToUse) {}

View::~View() = default;

void View::getChildRectList (juce::Array<juce::Rectangle<int>>& rects) const
{
    rects.clearQuick();

    for (auto* child : getChildren())
        if (child->isVisible())
            rects.add (child->getBounds());
}

void View::setBeingTransitioning (bool) {}

void View::onTransitioned (bool shown)
{
    if (transitionListener == nullptr)
        return;

    // The listener is a plain pointer, so its existence is checked before use; once found gone it
    // is forgotten, and later transitions stop at the null test above.
    if (! KZX_EXISTS (transitionListener))
    {
        KZX_LOG_FAILED_CONDITION ("!transitionListener || KZX_EXISTS (transitionListener)");
        transitionListener = nullptr;
        return;
    }

    transitionListener->onViewTransitioned (shown);
}

void View::doCycleProcess (int) {}

void View::mouseDown (const juce::MouseEvent&) {}

void View::paintOverChildren (juce::Graphics& g)
{
    if (overlay != nullptr)
        overlay->paintOverlay (g, getLocalBounds());
}
