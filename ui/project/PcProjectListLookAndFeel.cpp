/*
 * Forwards each header cell of the PC table to the shared ProjectListHeaderPainter with active set
 * to true, so this table's headers never turn grey.
 */
#include "ui/project/PcProjectListLookAndFeel.h"

#include "ui/project/ProjectListHeaderPainter.h"

void PcProjectListLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&,
                                                      const juce::String& columnName, int, int width, int height,
                                                      bool isMouseOver, bool isMouseDown, int columnFlags)
{
    ProjectListHeaderPainter::paint (g, columnName, width, height, isMouseOver, isMouseDown, columnFlags, true);
}
