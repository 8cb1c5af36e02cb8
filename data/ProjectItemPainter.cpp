/*
 * Paints table rows and cells into the caller's graphics context, without restoring its colour or
 * font.
 */
#include "data/ProjectItemPainter.h"

namespace ProjectItemPainter
{
void paintRowBackground (juce::Graphics& g, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (juce::Colours::lightblue);
}

void paintCellText (juce::Graphics& g, const juce::String& text, juce::Colour colour, int width, int height)
{
    if (text.isEmpty())
        return;

    g.setColour (colour);
    // Shrinks whatever font is current, so two calls without restoring the context turn 15 into
    // 12, then 9.
    g.setFont (g.getCurrentFont().withHeight (g.getCurrentFont().getHeight() - 3.0f));
    g.drawText (text, 2, 0, width - 4, height, juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::black.withAlpha (0.2f));
    g.fillRect (width - 1, 0, 1, height);
}
} // namespace ProjectItemPainter
