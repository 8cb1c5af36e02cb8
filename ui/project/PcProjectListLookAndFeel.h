#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the header cells of the PC project table: hover fills, sort marks
// and black text, always.
class PcProjectListLookAndFeel : public juce::LookAndFeel_V3
{
public:
    PcProjectListLookAndFeel() = default;

    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

private:
    JUCE_DECLARE_NON_COPYABLE (PcProjectListLookAndFeel)
};
