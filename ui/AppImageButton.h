#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button drawn from a PNG image of the application's resources. */
class AppImageButton : public juce::ImageButton
{
public:
    AppImageButton (const juce::String& name, const juce::String& imageFileName);
    ~AppImageButton() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE (AppImageButton)
};
