#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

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

namespace velio_test
{
// Acts inside the modal loops a test starts: every 10 ms it runs the current
// step, and moves to the next one when the step returns true. A script that
// has not finished when its time is up closes every modal component, so a
// failing test cannot hang in a dialog. Message thread only.
class ModalScript : private juce::Timer
{
public:
    using Step = std::function<bool()>;

    explicit ModalScript (std::vector<Step> stepsToRun, int timeoutMs = 5000)
        : steps (std::move (stepsToRun)), deadline (juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs)
    {
        startTimer (10);
    }

    ~ModalScript() override { stopTimer(); }

    bool finished() const noexcept { return next >= steps.size(); }
    bool timedOut() const noexcept { return expired; }

private:
    void timerCallback() override
    {
        if (finished())
        {
            stopTimer();
            return;
        }

        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            expired = true;
            stopTimer();
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            return;
        }

        if (steps[next]())
            ++next;
    }

    std::vector<Step> steps;
    size_t next = 0;
    const juce::uint32 deadline;
    bool expired = false;
};

// The first text button of a component whose text is the given one.
inline juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == text)
                return button;

    return nullptr;
}
} // namespace velio_test
