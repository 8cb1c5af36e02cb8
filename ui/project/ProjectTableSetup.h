#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the two project tables share: their geometry, their columns and the
// forced re-sort by name.
//
// Message thread only.
class ProjectTableSetup
{
public:
    static constexpr int kHeaderHeight = 23;
    static constexpr int kRowHeight = 21;
    static constexpr juce::uint32 kBorderColour = 0xFF000000;
    static constexpr juce::uint32 kDisabledBorderColour = 0xFF7D7D7D;

    struct Column
    {
        const char* name;
        int id;
        int width;
        int minimumWidth;
        int maximumWidth;
        int flags;
    };

    // Header and row heights, the columns in screen order, header menu off,
    // one row at a time.
    static void configure (juce::TableListBox& table, const Column* columns, size_t numColumns);

    // Sets the sort column to nameColumnId backwards and at once forwards: the
    // header's state always changes, so it reports a change of sort order and
    // the model re-sorts by name ascending even when already sorted that way.
    static void forceSortByName (juce::TableListBox& table, int nameColumnId);
};
