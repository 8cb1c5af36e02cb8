/*
 * Feeds the table of project files. updateCollector reads the first block of each file and keeps
 * the matching ones as items; the table's callbacks then work from those items alone, so painting
 * and sorting do not read the files again. isItemOnDisk is the way to check a row against the disk
 * before acting on it.
 */
#include "data/PcProjectListModel.h"

#include "data/ProjectDataManager.h"
#include "data/ProjectItemPainter.h"
#include "platform/FileTimes.h"

JUCE_IMPLEMENT_SINGLETON (PcProjectListModel)

PcProjectListModel::PcProjectListModel() = default;

PcProjectListModel::~PcProjectListModel()
{
    // Resets the singleton pointer, so that it does not go on pointing at the destroyed object.
    clearSingletonInstance();
}

bool PcProjectListModel::updateCollector (juce::Array<juce::File> files)
{
    // Cleared first: an empty file list leaves an empty table.
    collector.clear();

    for (int i = 0; i < files.size(); ++i)
    {
        const auto& file = files.getReference (i);

        // The project info block is all a row needs; the pattern blocks behind
        // it are never read here.
        juce::MemoryBlock block;
        // readBlock returns the number of bytes read or -1, so this one comparison drops both
        // short and unreadable files.
        if (ProjectDataManager::readBlock (file, 0, block) != ProjectDataManager::kBlockBytes ||
            ! ProjectDataManager::isMatchProjectInfoSignature (block))
            continue;

        ProjectItem item;
        // Skipped files still use up their index: if file 0 is no project, the first row has id 1.
        item.id = i;
        item.name = ProjectDataManager::extractNameFromProjectInfo (block.getData(), block.getSize());
        item.numPatterns = ProjectDataManager::extractNumOfPatternsFromProjectInfo (block);
        item.date = getFileCreationTime (file).formatted ("%Y/%m/%d %H:%M:%S");
        item.file = file;
        collector.addItem (item);
    }

    return true;
}

ProjectItem* PcProjectListModel::getItem (int row) const
{
    return collector.getItem (row);
}

bool PcProjectListModel::isItemOnDisk (const ProjectItem& item)
{
    if (! item.file.existsAsFile())
        return false;

    juce::MemoryBlock block;
    // Each test guards the next: the name is extracted only from a whole block with the right
    // signature.
    return ProjectDataManager::readBlock (item.file, 0, block) == ProjectDataManager::kBlockBytes &&
           ProjectDataManager::isMatchProjectInfoSignature (block) &&
           ProjectDataManager::extractNameFromProjectInfo (block.getData(), block.getSize()) == item.name;
}

juce::Time PcProjectListModel::getFileCreationTime (const juce::File& file)
{
    if (const auto born = platform::getBirthTime (file))
        return *born;

    return file.getLastModificationTime();
}

int PcProjectListModel::getNumRows()
{
    return collector.getNumItems();
}

void PcProjectListModel::paintRowBackground (juce::Graphics& g, int, int, int, bool rowIsSelected)
{
    ProjectItemPainter::paintRowBackground (g, rowIsSelected);
}

juce::String PcProjectListModel::getCellText (int row, int columnId) const
{
    const auto* item = collector.getItem (row);
    if (item == nullptr)
        return {};

    switch (columnId)
    {
    case kColumnName:
        return item->name;
    case kColumnNumPatterns:
        return juce::String (item->numPatterns);
    case kColumnDate:
        return item->date;
    default:
        return {};
    }
}

void PcProjectListModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    ProjectItemPainter::paintCellText (g, getCellText (rowNumber, columnId), juce::Colours::black, width, height);
}

void PcProjectListModel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // This has to come before the cast below, which checks nothing. Other ids leave the order as
    // it is.
    if (newSortColumnId < kColumnName || newSortColumnId > kColumnDate)
        return;

    // The sort methods lie one above the column ids: name 1 becomes 2, pattern count 3, date 4.
    collector.sort (static_cast<ProjectItemCollector::SortMethod> (newSortColumnId + 1), isForwards);
}
