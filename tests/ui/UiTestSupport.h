#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velio_test
{
// Runs the message loop until the condition holds or the time is up; true
// when it holds. Message thread only.
inline bool runUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

// The topmost modal component when it is an alert window, else null.
inline juce::AlertWindow* topmostAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
}

// The colour of one pixel of a component drawn off screen.
inline juce::Colour pixelOf (juce::Component& component, int x, int y)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), false, 1.0f);
    return image.getPixelAt (x, y);
}
} // namespace velio_test
