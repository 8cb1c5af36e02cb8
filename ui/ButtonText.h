#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws a text button's text where JUCE's own look puts it (indents taken
    from the corner size and the font height, at most two lines, squeezed to
    0.7 at the least), in the font and colour already set on the context.
    The looks of this program differ only in font, colour and justification. */
void drawFittedButtonText (juce::Graphics& g, const juce::TextButton& button, float fontHeight,
                           juce::Justification justification);
