/*
 * Gives both project tables the same geometry and column setup, and can make a table sort by name
 * again on demand.
 */
#include "ui/project/ProjectTableSetup.h"

void ProjectTableSetup::configure (juce::TableListBox& table, const Column* columns, size_t numColumns)
{
    auto& header = table.getHeader();
    table.setHeaderHeight (kHeaderHeight);
    table.setRowHeight (kRowHeight);

    for (size_t i = 0; i < numColumns; ++i)
    {
        const auto& c = columns[i];
        // Index -1 appends each column after the last, so a second configure call would add them
        // all again.
        header.addColumn (c.name, c.id, c.width, c.minimumWidth, c.maximumWidth, c.flags, -1);
    }

    header.setPopupMenuActive (false);
    table.setMultipleSelectionEnabled (false);
}

void ProjectTableSetup::forceSortByName (juce::TableListBox& table, int nameColumnId)
{
    auto& header = table.getHeader();
    header.setSortColumnId (nameColumnId, false);
    header.setSortColumnId (nameColumnId, true);
}
