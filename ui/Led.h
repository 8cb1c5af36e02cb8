#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The connection lamp: a glass sphere, lit or dark. Message thread only. */
class Led : public juce::Component
{
public:
    Led (juce::Colour onColourToUse, const juce::String& componentName);
    ~Led() override = default;

    void paint (juce::Graphics& g) override;

    /** Lit; write it and repaint the lamp. */
    bool on = false;
    const juce::Colour onColour;
    const juce::Colour offColour;

private:
    JUCE_DECLARE_NON_COPYABLE (Led)
};
