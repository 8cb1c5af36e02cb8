/*
 * Paints a glass sphere as wide as the component, in a colour picked from the lit flag at each
 * paint, and keeps the lamp out of keyboard focus.
 */
#include "ui/Led.h"

Led::Led (juce::Colour onColourToUse, const juce::String& componentName)
    : juce::Component (componentName), onColour (onColourToUse), offColour (juce::Colours::darkred.darker (1.0f))
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void Led::paint (juce::Graphics& g)
{
    juce::LookAndFeel_V2::drawGlassSphere (g, 0.0f, 0.0f, (float) getWidth(), on ? onColour : offColour, 0.5f);
}
