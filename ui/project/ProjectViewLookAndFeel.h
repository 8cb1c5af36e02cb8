#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the PROJECT page's four text buttons (RENAME and DELETE under each
// table): a grey face with a dark outline, faded while disabled.
class ProjectViewLookAndFeel : public juce::LookAndFeel_V3
{
public:
    static constexpr juce::uint32 kFillColour = 0xFF646464;
    static constexpr juce::uint32 kOutlineColour = 0xFF252525;
    static constexpr juce::uint32 kDisabledColour = 0xFF7D7D7D;

    ProjectViewLookAndFeel() = default;

    // The colour argument is ignored: the page's buttons all look alike.
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton,
                         bool isButtonDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE (ProjectViewLookAndFeel)
};
