#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the header cells of the device's project table: like the PC table's
// while a device is connected; grey text without fills or sort marks while
// none is.
//
// Message thread; reads the sequence manager's connected flag (an atomic
// written on the device link's threads) while it paints.
class VelioProjectListLookAndFeel : public juce::LookAndFeel_V3
{
public:
    VelioProjectListLookAndFeel() = default;

    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

private:
    JUCE_DECLARE_NON_COPYABLE (VelioProjectListLookAndFeel)
};
