#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button drawn as an arrow; direction 0 points right, 0.25 down, 0.5 left (turns). */
class AppArrowButton : public juce::Button
{
public:
    AppArrowButton (const juce::String& name, float direction, juce::Colour colour);
    ~AppArrowButton() override = default;

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    juce::Colour colour;
    juce::Path shape;

    JUCE_DECLARE_NON_COPYABLE (AppArrowButton)
};
