/*
 * Paints buttons in two steps: drawButtonBackground derives a body colour from the button's state
 * and hands a rectangle to drawButtonShape for the gradient and edges, then drawButtonText puts
 * black text on the left.
 */
#include "ui/about/SettingViewLookAndFeel.h"

#include "ui/ButtonText.h"

void SettingViewLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                   const juce::Colour& backgroundColour, bool isMouseOver,
                                                   bool isButtonDown)
{
    juce::Colour base (backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                           .withMultipliedAlpha (button.isEnabled() ? 0.9f : 0.5f));

    // Pressed wins over hovered when both hold: 0.2 against 0.1.
    if (isButtonDown || isMouseOver)
        base = base.contrasting (isButtonDown ? 0.2f : 0.1f);

    // The outline sits half a pixel in on each side, so that a 1-pixel stroke fills whole pixels:
    // a width of 65 gives edges at 0.5 and 64.5.
    const float w = (float) button.getWidth() - 1.0f;
    const float h = (float) button.getHeight() - 1.0f;

    if (w > 0 && h > 0)
    {
        juce::Path outline;
        outline.addRectangle (0.5f, 0.5f, w, h);
        drawButtonShape (g, outline, base, h);
    }
}

void SettingViewLookAndFeel::drawButtonShape (juce::Graphics& g, const juce::Path& outline, juce::Colour base,
                                              float height)
{
    const float brightness = base.getBrightness();
    const float alpha = base.getFloatAlpha();

    g.setGradientFill (
        juce::ColourGradient (base.brighter (0.2f), 0.0f, 0.0f, base.darker (0.25f), 0.0f, height, false));
    g.fillPath (outline);

    g.setColour (juce::Colours::white.withAlpha (0.4f * alpha * brightness * brightness));
    // Shifted down and squeezed so that this light edge lies inside the dark one: at height 29 its
    // top moves from 0.5 to about 1.4 and its bottom from 29.5 to about 28.8.
    g.strokePath (outline, juce::PathStrokeType (1.0f),
                  juce::AffineTransform::translation (0.0f, 1.0f).scaled (1.0f, (height - 1.6f) / height));

    g.setColour (juce::Colours::black.withAlpha (0.4f * alpha));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}

void SettingViewLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const juce::Font font (getTextButtonFont (button, button.getHeight()).getHeight() - 2.0f);
    g.setFont (font);
    g.setColour (juce::Colours::black);

    drawFittedButtonText (g, button, font.getHeight(), juce::Justification::centredLeft);
}
