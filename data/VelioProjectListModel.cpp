/*
 * Holds the rows of a project list table, rebuilt from a raw list message and drawn cell by cell.
 * updateCollector() decodes a message into the collector, and the table callbacks read rows back
 * through getItem(), which hands out copies. One lock guards the collector and the last message,
 * so rows can be replaced while another thread reads them. Painting and selection compare a row
 * with the project currently loaded on the device.
 */
#include "data/VelioProjectListModel.h"

#include "data/ProjectItemPainter.h"
#include "data/ProjectDataManager.h"

JUCE_IMPLEMENT_SINGLETON (VelioProjectListModel)

VelioProjectListModel::VelioProjectListModel() = default;

VelioProjectListModel::~VelioProjectListModel()
{
    // JUCE needs this in the destructor so that the singleton pointer does not keep pointing at a
    // deleted object.
    clearSingletonInstance();
}

bool VelioProjectListModel::updateCollector (juce::MemoryBlock& message)
{
    const juce::ScopedLock sl (lock);

    // An unchanged message leaves the rows and their sort order alone; false tells the caller
    // nothing was rebuilt.
    if (message == oldData)
        return false;

    oldData = message;
    collector.clear();

    const auto numEntries = ProjectDataManager::countCompleteListEntries (message);
    for (int k = 0; k < numEntries; ++k)
        collector.addItem (ProjectDataManager::readListEntry (message, k));

    return true;
}

void VelioProjectListModel::resetCollector()
{
    const juce::ScopedLock sl (lock);
    // Forgetting the message matters as much as clearing the rows: otherwise the same list
    // arriving again would count as unchanged and the table would stay empty.
    oldData.reset();
    collector.clear();
}

bool VelioProjectListModel::getItem (int row, ProjectItem& copy) const
{
    const juce::ScopedLock sl (lock);

    // A row without an item leaves copy untouched. This can happen when the list shrinks after the
    // table asked for its row count.
    if (const auto* item = collector.getItem (row))
    {
        copy = *item;
        return true;
    }

    return false;
}

juce::Array<ProjectItem> VelioProjectListModel::getItemsCopy() const
{
    const juce::ScopedLock sl (lock);

    // The lock is held over the whole loop, so the copies all come from one state of the list.
    juce::Array<ProjectItem> copies;
    for (int i = 0; i < collector.getNumItems(); ++i)
        copies.add (*collector.getItem (i));

    return copies;
}

int VelioProjectListModel::getNumRows()
{
    const juce::ScopedLock sl (lock);
    return collector.getNumItems();
}

void VelioProjectListModel::paintRowBackground (juce::Graphics& g, int, int, int, bool rowIsSelected)
{
    ProjectItemPainter::paintRowBackground (g, rowIsSelected);
}

juce::String VelioProjectListModel::getCellText (int row, int columnId) const
{
    ProjectItem item;
    if (! getItem (row, item))
        return {};

    return cellText (item, columnId);
}

juce::String VelioProjectListModel::cellText (const ProjectItem& item, int columnId)
{
    switch (columnId)
    {
    case kColumnId:
        // Padded to at least three digits: 7 shows as 007, while 1000 stays as it is.
        return juce::String (item.id).paddedLeft ('0', 3);
    case kColumnName:
        return item.name;
    case kColumnNumPatterns:
        return juce::String (item.numPatterns);
    default:
        return {};
    }
}

void VelioProjectListModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    // A copy, so nothing is read from the rows while they may be replaced.
    ProjectItem item;
    if (! getItem (rowNumber, item))
        return;

    const auto text = cellText (item, columnId);

    // The project loaded on the device can be neither renamed nor deleted; its row is greyed.
    const bool isCurrent = item.id == ProjectDataManager::getInstance()->currentProjectId.load();
    const auto colour = isCurrent ? juce::Colours::black.withAlpha (0.2f) : juce::Colours::black;

    ProjectItemPainter::paintCellText (g, text, colour, width, height);
}

void VelioProjectListModel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    if (newSortColumnId < kColumnId || newSortColumnId > kColumnNumPatterns)
        return;

    const juce::ScopedLock sl (lock);
    // The column id is cast straight to a sort method, so the two sets of values must stay in
    // step. Sorting reorders the collector itself, so a row number may mean another project
    // afterwards.
    collector.sort (static_cast<ProjectItemCollector::SortMethod> (newSortColumnId), isForwards);
}

void VelioProjectListModel::selectedRowsChanged (int lastRowSelected)
{
    ProjectItem item;
    // A row without an item sends neither message. The lock is already released when a message
    // goes out below.
    if (! getItem (lastRowSelected, item))
        return;

    if (item.id == ProjectDataManager::getInstance()->currentProjectId.load())
        sendActionMessage ("InvalidRowsChange");
    else
        sendActionMessage ("ValidRowsChange");
}
