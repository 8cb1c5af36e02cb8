/*
 * Paints an arrow that is built and turned once in the constructor and stretched to the button's
 * size at each paint.
 */
#include "ui/AppArrowButton.h"

AppArrowButton::AppArrowButton (const juce::String& name, float direction, juce::Colour colourToUse)
    : juce::Button (name), colour (colourToUse)
{
    // Drawn pointing right in the unit square: the head, then the shaft.
    shape.addTriangle (0.5f, 0.0f, 0.5f, 1.0f, 1.0f, 0.5f);
    shape.addRectangle (0.0f, 0.25f, 0.5f, 0.5f);
    // Turns about the square's centre; y grows downwards, so 0.25 gives 90 degrees clockwise and
    // the arrow points down.
    shape.applyTransform (juce::AffineTransform::rotation (direction * juce::MathConstants<float>::twoPi, 0.5f, 0.5f));
}

void AppArrowButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const float offset = isButtonDown ? 0.5f : 0.0f;
    // Work on a copy: the stored shape must stay in the unit square for the next paint.
    juce::Path arrow (shape);
    arrow.applyTransform (
        arrow.getTransformToScaleToFit (offset, offset, (float) getWidth() - 3.0f, (float) getHeight() - 3.0f, false));

    juce::Colour fill = colour;

    if (! isEnabled())
        fill = colour.withAlpha (0.3f);
    else if (isMouseOver)
        fill = colour.withAlpha (0.8f);

    g.setColour (fill);
    g.fillPath (arrow);
}
