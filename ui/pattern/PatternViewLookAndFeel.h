#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Draws the PATTERN page's two length boxes and their pop-up lists: a flat
    box with a thin outline and a pair of up and down arrows, in the box's
    own colours. Installed on the page, so every child of the page uses it.
*/
class PatternViewLookAndFeel : public juce::LookAndFeel_V3
{
public:
    PatternViewLookAndFeel() = default;
    ~PatternViewLookAndFeel() override = default;

    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;

    /** Plain, (height - 3) * 0.85 but never above 12. */
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

private:
    JUCE_DECLARE_NON_COPYABLE (PatternViewLookAndFeel)
};
