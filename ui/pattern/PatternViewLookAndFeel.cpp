/*
 * Sizes everything from the box it is given: the arrows are fractions of the button rectangle, the
 * text follows the box height up to a limit, and the colours are looked up in the box itself.
 */
#include "ui/pattern/PatternViewLookAndFeel.h"

#include <algorithm>

juce::Font PatternViewLookAndFeel::getPopupMenuFont()
{
    return juce::Font (12.0f, juce::Font::plain);
}

void PatternViewLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool /*isButtonDown*/, int buttonX,
                                           int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRect (0.0f, 0.0f, (float) width, (float) height, 1.0f);

    const auto x = (float) buttonX;
    const auto y = (float) buttonY;
    const auto w = (float) buttonW;
    const auto h = (float) buttonH;

    // The arrows' tips sit 0.2 of the button's height beyond their bases,
    // computed in single precision as the box always drew them.
    const float upTip = 0.45f - 0.2f;
    // The tips lie at 0.25 and 0.75 of the height. A button 20 high has its up arrow from y + 5 to
    // y + 9 and its down arrow from y + 11 to y + 15.
    const float downTip = 0.55f + 0.2f;

    juce::Path arrows;
    arrows.addTriangle (x + 0.5f * w, y + upTip * h, x + 0.7f * w, y + 0.45f * h, x + 0.3f * w, y + 0.45f * h);
    arrows.addTriangle (x + 0.5f * w, y + downTip * h, x + 0.7f * w, y + 0.55f * h, x + 0.3f * w, y + 0.55f * h);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.fillPath (arrows);
}

juce::Font PatternViewLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A height of 17 gives 11.9; from 18 on, where the formula gives 12.75, the limit of 12 holds.
    return juce::Font (std::min (((float) box.getHeight() - 3.0f) * 0.85f, 12.0f), juce::Font::plain);
}
