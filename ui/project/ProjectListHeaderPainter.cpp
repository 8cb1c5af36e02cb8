/*
 * Paints a table header cell back to front: the press or hover fill, then the sort mark, then the
 * name in whatever width the mark leaves.
 */
#include "ui/project/ProjectListHeaderPainter.h"

// Cuts the strip off textArea itself, so the name drawn later cannot run under the mark. At height
// 23 the strip is 11 wide and the mark area 7 by 19.
juce::Rectangle<float> ProjectListHeaderPainter::sortMarkArea (juce::Rectangle<int>& textArea, int height)
{
    const auto strip = textArea.removeFromRight (juce::jmin (height / 2, textArea.getWidth()));
    return strip.reduced (2).toFloat();
}

void ProjectListHeaderPainter::paint (juce::Graphics& g, const juce::String& columnName, int width, int height,
                                      bool isMouseOver, bool isMouseDown, int columnFlags, bool active)
{
    if (active)
    {
        // Pressed is tested first because the mouse is normally over the cell as well.
        if (isMouseDown)
            g.fillAll (juce::Colour (kMouseDownFill));
        else if (isMouseOver)
            g.fillAll (juce::Colour (kMouseOverFill));
    }

    juce::Rectangle<int> textArea (4, 0, juce::jmax (0, width - 8), height);

    const int sortFlags = columnFlags & (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards);
    if (active && sortFlags != 0)
    {
        const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
        juce::Path mark;
        mark.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);

        const auto area = sortMarkArea (textArea, height);
        // A very narrow column leaves no area to scale the mark into.
        if (! area.isEmpty())
        {
            g.setColour (juce::Colour (kSortMarkColour));
            g.fillPath (mark, mark.getTransformToScaleToFit (area, true));
        }
    }

    g.setColour (active ? juce::Colours::black : juce::Colour (kInactiveTextColour));
    g.setFont (juce::Font ((float) (height - 3) * 0.5f, juce::Font::bold));
    g.drawFittedText (columnName, textArea, juce::Justification::centredLeft, 1, 0.7f);
}
