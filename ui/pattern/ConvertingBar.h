#pragma once

#include "ui/pattern/PatternDataComponent.h"

/**
    The bar shown while a rendering of the device's pattern is awaited:
    glassy blue stripes that slide one pixel every 15 ms. It repaints itself
    every 50 ms for its whole life; hidden, it draws nothing.

    Message thread only.
*/
class PatternDataComponent::ConvertingBar : public juce::Component, private juce::Timer
{
public:
    static constexpr int kRepaintIntervalMs = 50;
    static constexpr juce::uint32 kMsPerPixel = 15;

    ConvertingBar();
    ~ConvertingBar() override;

    void paint (juce::Graphics& g) override;

    /** Where the stripes start at this moment, 0 .. stripe - 1 pixels. */
    static int stripeOffset (juce::uint32 millisecondCounter, int stripe);

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (ConvertingBar)
};
