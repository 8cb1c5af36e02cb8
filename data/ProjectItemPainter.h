#pragma once

#include <juce_graphics/juce_graphics.h>

// How both project tables paint their rows and cells.
namespace ProjectItemPainter
{
// A selected row is filled light blue; other rows are left unpainted.
void paintRowBackground (juce::Graphics& g, bool rowIsSelected);

// Non-empty text is drawn 3 points smaller than the current font, left-aligned
// and vertically centred with a 2-pixel margin, ellipsised when too long,
// and followed by a 1-pixel separator at the cell's right edge. Empty text
// draws nothing at all.
void paintCellText (juce::Graphics& g, const juce::String& text, juce::Colour colour, int width, int height);
} // namespace ProjectItemPainter
