/*
 * Hands each header cell to the shared painter along with the connected flag, read anew per cell,
 * so a connection change shows only once the header is repainted.
 */
#include "ui/project/VelioProjectListLookAndFeel.h"

#include "device/HidSequenceManager.h"
#include "ui/project/ProjectListHeaderPainter.h"

void VelioProjectListLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&,
                                                         const juce::String& columnName, int, int width, int height,
                                                         bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const bool connected = HidSequenceManager::getInstance()->connected.load();
    ProjectListHeaderPainter::paint (g, columnName, width, height, isMouseOver, isMouseDown, columnFlags, connected);
}
