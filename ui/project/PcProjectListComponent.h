#pragma once

#include "data/ProjectItem.h"
#include "ui/project/AppFileList.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The table of the project files (.prj) of the data folder
// (PcProjectListModel). It owns the folder listing that feeds the model,
// scanned on a time-slice thread of its own and re-read whenever the
// folder's modification time changes. Never disabled.
//
// Threads: everything on the message thread; the listing scans on scanThread
// and announces each new listing on the message thread.
class PcProjectListComponent : public juce::Component,
                               public juce::ChangeListener
{
public:
    using AppFileList = ::AppFileList;

    static constexpr const char* kScanThreadName = "PcProjectListComponent";

    // Lists the folder of the data-folder setting at once.
    PcProjectListComponent();
    // The table goes first, then the listing (its scan leaves the thread
    // before its filter goes), then the thread.
    ~PcProjectListComponent() override;

    // Lists that folder (files only); the folder listed already changes nothing.
    void setDirectory (const juce::File& directory);

    // Rescans the folder, forces the sort by name ascending, refreshes the
    // rows and clears the selection. Needed after a file was rewritten in
    // place, which does not change the folder's modification time.
    void updateList();

    // The selected row's name, or empty.
    juce::String getSelectedProjectName() const;
    // The file the selected row was read from, or a default File.
    juce::File getSelectedProjectFile() const;
    // The selected row's pattern count, or -1.
    int getSelectedNumOfPatterns() const;
    // A copy of the selected row; false when no row is selected.
    bool getSelectedItem (ProjectItem& item) const;

    const AppFileList& getFileList() const { return *fileList; }
    juce::TableListBox& getTable() { return *table; }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    const ProjectItem* getSelectedRow() const;

    juce::File lastDirectory;
    juce::TimeSliceThread scanThread { kScanThreadName };
    std::unique_ptr<AppFileList> fileList;
    std::unique_ptr<juce::TableListBox> table;

    JUCE_DECLARE_NON_COPYABLE (PcProjectListComponent)
};
