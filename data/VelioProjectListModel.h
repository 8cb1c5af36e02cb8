#pragma once

#include "data/ProjectItemCollector.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Rows of the device's project table, as the device last reported them.
//
// Threads: updateCollector runs on the "HidSequenceManager" thread; everything
// else on the message thread. The rows and the last list message are guarded
// by lock. Callers outside the model read rows only as copies taken under the
// lock (getItem, getItemsCopy), never through a pointer into the rows.
class VelioProjectListModel : public juce::TableListBoxModel,
                              public juce::ActionBroadcaster,
                              public juce::DeletedAtShutdown
{
public:
    enum ColumnId
    {
        kColumnId = 1,
        kColumnName = 2,
        kColumnNumPatterns = 3
    };

    VelioProjectListModel();
    ~VelioProjectListModel() override;

    // Rebuilds the rows from a device project list whose length and fields the
    // caller has checked. False when the message equals the one the rows came
    // from (nothing changed).
    bool updateCollector (juce::MemoryBlock& message);

    // Forgets the rows and the last message, so the next message counts as changed.
    void resetCollector();

    // A copy of row `row`; false when there is no such row.
    bool getItem (int row, ProjectItem& copy) const;
    juce::Array<ProjectItem> getItemsCopy() const;

    // What paintCell writes: id in three digits, name, pattern count; empty
    // for a row or column that does not exist.
    juce::String getCellText (int row, int columnId) const;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged (int lastRowSelected) override;

    JUCE_DECLARE_SINGLETON (VelioProjectListModel, false)

private:
    static juce::String cellText (const ProjectItem& item, int columnId);

    juce::CriticalSection lock;
    ProjectItemCollector collector;
    juce::MemoryBlock oldData;

    JUCE_DECLARE_NON_COPYABLE (VelioProjectListModel)
};
