#pragma once

#include "data/ProjectItemCollector.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Rows of the computer's project table: the project files of the data folder.
// Message thread only.
class PcProjectListModel : public juce::TableListBoxModel, public juce::DeletedAtShutdown
{
public:
    enum ColumnId
    {
        kColumnName = 1,
        kColumnNumPatterns = 2,
        kColumnDate = 3
    };

    PcProjectListModel();
    ~PcProjectListModel() override;

    // Rebuilds the rows from the listed files. A file yields a row only when
    // it begins with a whole project info block; the row's id is the file's
    // index in the array. Only the first 4096 bytes of each file are read.
    bool updateCollector (juce::Array<juce::File> files);

    // The collector's row, or null. Valid until the rows change.
    ProjectItem* getItem (int row) const;

    // Whether the row's file still exists and still begins with a project
    // info block that holds the name the row shows. The listing may be
    // minutes old: another program may have deleted, replaced or renamed the
    // file since.
    static bool isItemOnDisk (const ProjectItem& item);

    // What paintCell writes: name, pattern count, creation time; empty for a
    // row or column that does not exist.
    juce::String getCellText (int row, int columnId) const;

    // The time a file was made: its birth time where the file system keeps
    // one, else its modification time.
    static juce::Time getFileCreationTime (const juce::File& file);

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    JUCE_DECLARE_SINGLETON (PcProjectListModel, false)

private:
    ProjectItemCollector collector;

    JUCE_DECLARE_NON_COPYABLE (PcProjectListModel)
};
