/*
 * Lays out a button's label between side indents that grow with its corner size and are capped by
 * the font height.
 */
#include "ui/ButtonText.h"

void drawFittedButtonText (juce::Graphics& g, const juce::TextButton& button, float fontHeight,
                           juce::Justification justification)
{
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int indentLimit = juce::roundToInt (fontHeight * 0.6f);
    // At 100 by 30 with a font height of 12 the corner is 15 and the cap 7: a free side gets min
    // (7, 2 + 7) = 7, a connected one 2 + 3 = 5.
    const int leftIndent = juce::jmin (indentLimit, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (indentLimit, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          justification, 2, 0.7f);
}
