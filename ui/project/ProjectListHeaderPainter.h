#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The header cells of the two project tables.
//
// Message thread only.
class ProjectListHeaderPainter
{
public:
    static constexpr juce::uint32 kMouseDownFill = 0x8899AADD;
    static constexpr juce::uint32 kMouseOverFill = 0x5599AADD;
    static constexpr juce::uint32 kSortMarkColour = 0x99000000;
    static constexpr juce::uint32 kInactiveTextColour = 0xFF7D7D7D;

    // active false: no hover fill, no sort mark, grey text (the device table
    // while no device is connected).
    static void paint (juce::Graphics& g, const juce::String& columnName, int width, int height, bool isMouseOver,
                       bool isMouseDown, int columnFlags, bool active);

    // Where the sort mark goes inside a text area of that size.
    static juce::Rectangle<float> sortMarkArea (juce::Rectangle<int>& textArea, int height);
};
