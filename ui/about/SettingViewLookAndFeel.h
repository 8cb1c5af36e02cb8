/*
 * Declares the two drawing hooks that JUCE calls for a text button, background first and then
 * text, and a stateless helper that shades the body.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The ABOUT page's button look: a square-cornered body, black text on the left. */
class SettingViewLookAndFeel : public juce::LookAndFeel_V3
{
public:
    SettingViewLookAndFeel() = default;
    ~SettingViewLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isMouseOver, bool isButtonDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOver, bool isButtonDown) override;

    /* The height must be above 0, as the highlight's scale divides by it. */
    static void drawButtonShape (juce::Graphics& g, const juce::Path& outline, juce::Colour base, float height);

private:
    JUCE_DECLARE_NON_COPYABLE (SettingViewLookAndFeel)
};
