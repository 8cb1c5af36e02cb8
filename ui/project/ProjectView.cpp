#include "ui/project/ProjectView.h"

ProjectView::ProjectView() : View (refViewID())
{
    setWantsKeyboardFocus (true);
}

ProjectView::~ProjectView() = default;

const juce::Identifier& ProjectView::refViewID()
{
    static const juce::Identifier id ("ProjectView");
    return id;
}

void ProjectView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFFC8C8C8));
    g.setColour (juce::Colour (0xFF007DE1));
    g.drawRect (getLocalBounds(), 1);
    // Open the border under this page's own tab.
    g.setColour (juce::Colour (0xFFC8C8C8));
    g.drawHorizontalLine (0, 100.0f * 0 + 1.0f, 100.0f * 0 + 99.0f);
}

bool ProjectView::keyPressed (const juce::KeyPress&)
{
    return true;
}
