#pragma once

#include "ui/View.h"
#include "ui/about/SettingViewLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The ABOUT page: the version and the button that opens the user's manual. Message thread only. */
class SettingView : public View, public juce::Button::Listener
{
public:
    static constexpr const char* kVersionText = "1.0.2";
    static constexpr const char* kManualName = "English/VELIO Manager User's Manual_EN.pdf";

    SettingView();
    ~SettingView() override;

    static const juce::Identifier& refViewID();

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void onTransitioned (bool shown) override;
    void buttonClicked (juce::Button* button) override;

    /** Opens the manual with the desktop's default viewer; a missing manual does nothing. */
    void onManualButton();

private:
    SettingViewLookAndFeel lookAndFeel;
    juce::TextButton* manualButton = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SettingView)
};
