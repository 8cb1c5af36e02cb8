#pragma once

#include "ui/TransitionCtrlBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The tab bar: one text button per page, the shown page's tab disabled;
    Ctrl+PageDown and Ctrl+PageUp go to the next and the previous page.

    Message thread only.
*/
class TabBar : public TransitionCtrlBar, public juce::Button::Listener
{
public:
    explicit TabBar (Position where);
    ~TabBar() override;

    bool isPlaceableOn (Position where) const override;
    int getBarWidth() const override;
    void onViewAdded (const juce::String& name, const juce::Identifier& viewId) override;
    void buttonClicked (juce::Button* button) override;

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }

    /** The tabs' look: dark tabs, the shown page's tab in the page colour. */
    class CustomLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                   bool isMouseOver, bool isButtonDown) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOver, bool isButtonDown) override;
    };

private:
    juce::OwnedArray<juce::TextButton> buttons;

    JUCE_DECLARE_NON_COPYABLE (TabBar)
};
