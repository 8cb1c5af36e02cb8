#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The application's default look and feel: dialogs, their buttons, icons
    and progress bar.

    "Helvetica" is not installed on Linux; where it is asked for, the
    metric-compatible Nimbus Sans OpenType faces are handed out instead (the
    Type 1 files of the same family come out about a quarter too small).

    Message thread only.
*/
class AppLookAndFeel : public juce::LookAndFeel_V3, public juce::DeletedAtShutdown
{
public:
    static constexpr juce::uint32 kProgressColour = 0xFF3264FF;
    static constexpr juce::uint32 kDisabledTextColour = 0xFF7D7D7D;

    AppLookAndFeel();
    ~AppLookAndFeel() override;

    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOver, bool isButtonDown) override;
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                          const juce::String& text) override;
    juce::Font getPopupMenuFont() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    /** Sets the framework's default sans-serif name and keeps it, so that
        getTypefaceForFont can see when "Helvetica" is meant. Call it on this
        class, not through juce::LookAndFeel. */
    void setDefaultSansSerifTypefaceName (const juce::String& newName);

    /** The icon's size in a box of that height: min (130, height + 20), limited
        to the text area's height + 50 when the box holds extra components or
        more than two buttons. */
    static int alertIconSize (int windowHeight, int textAreaHeight, bool limitToTextArea);

    /** The moving stripes of a progress bar, in the given colour. */
    static void drawProgressStripes (juce::Graphics& g, int width, int height, juce::Colour colour);

    /** The typeface used for a font of the family "Helvetica" on this
        machine: an installed Helvetica, else Nimbus Sans (OpenType), else
        Liberation Sans; null for the framework's default sans. */
    juce::Typeface::Ptr findHelveticaSubstitute (const juce::Font& font);

private:
    juce::String defaultSansName;

    // The OpenType faces, loaded once on first use (regular, bold).
    juce::Typeface::Ptr nimbusSans[2];
    bool nimbusSansLoaded = false;

    JUCE_DECLARE_NON_COPYABLE (AppLookAndFeel)
};
