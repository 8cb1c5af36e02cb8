#include "ui/pattern/PatternView.h"

PatternView::PatternView() : View (refViewID())
{
    setWantsKeyboardFocus (true);
}

PatternView::~PatternView() = default;

const juce::Identifier& PatternView::refViewID()
{
    static const juce::Identifier id ("PatternView");
    return id;
}

void PatternView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFFC8C8C8));
    g.setColour (juce::Colour (0xFF007DE1));
    g.drawRect (getLocalBounds(), 1);
    // Open the border under this page's own tab.
    g.setColour (juce::Colour (0xFFC8C8C8));
    g.drawHorizontalLine (0, 100.0f * 1 + 1.0f, 100.0f * 1 + 99.0f);
}

bool PatternView::keyPressed (const juce::KeyPress&)
{
    return true;
}
