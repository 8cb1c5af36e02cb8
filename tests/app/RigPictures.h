#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velio_test
{

// What a piece of the window should look like, drawn with the framework's own
// renderer and the program's default look and feel, for comparison with the
// pixels on the screen. Message thread.
juce::Image drawnText (juce::Rectangle<int> area, juce::Colour background, const juce::String& text, float fontHeight,
                       juce::Colour colour, juce::Justification justification);
juce::Image drawnGlassSphere (int diameter, juce::Colour background, juce::Colour colour);

// Pixels of a and b (same size) that differ in a channel by more than
// tolerance; the whole area when the sizes differ.
int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance = 24);
// Pixels of the picture close to the colour.
int pixelsOfColour (const juce::Image& image, juce::Colour colour, int tolerance = 24);

} // namespace velio_test
