/*
 * Paints a text button in two passes: a flat rectangle with a one-pixel outline, then the label
 * over it. Both read the button's enabled state, but only the background reacts to hover and
 * press.
 */
#include "ui/project/ProjectViewLookAndFeel.h"

void ProjectViewLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                   bool isMouseOverButton, bool isButtonDown)
{
    auto fill = juce::Colour (kFillColour);
    auto outline = juce::Colour (kOutlineColour);

    // The order of the tests matters: disabled wins over both mouse states, and pressed wins over
    // hover, since a button held down usually has the mouse over it too.
    if (! button.isEnabled())
    {
        fill = fill.withAlpha (0.3f);
        outline = juce::Colour (kDisabledColour);
    }
    else if (isButtonDown)
    {
        fill = fill.withAlpha (0.5f);
        outline = outline.withAlpha (0.5f);
    }
    else if (isMouseOverButton)
    {
        fill = fill.withAlpha (0.8f);
        outline = outline.withAlpha (0.8f);
    }

    const auto bounds = button.getLocalBounds();
    g.setColour (fill);
    g.fillRect (bounds);
    g.setColour (outline);
    g.drawRect (bounds, 1);
}

void ProjectViewLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto font = getTextButtonFont (button, button.getHeight());
    font.setHeight (font.getHeight() - 3.0f);
    g.setFont (font);
    g.setColour (button.isEnabled() ? juce::Colours::black : juce::Colour (kDisabledColour));

    const int width = button.getWidth();
    const int height = button.getHeight();
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (height, width) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // The indent halves on a side joined to a neighbour. With a shorter side of 20, cornerSize is
    // 10, giving 2 + 10 / 2 = 7 when free and 2 + 10 / 4 = 4 when joined, each capped by
    // fontHeight.
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = width - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, height - yIndent * 2,
                          juce::Justification::centred, 2, 0.7f);
}
