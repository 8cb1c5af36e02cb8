#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The table of the projects stored on the device, as the device last
// reported them (VelioProjectListModel). Disabled by the page while no device
// is connected: its rows then take no clicks and its border is grey.
//
// Message thread only.
class VelioProjectListComponent : public juce::Component
{
public:
    VelioProjectListComponent();
    ~VelioProjectListComponent() override;

    // Forces the sort by name ascending, refreshes the rows and clears the
    // selection.
    void updateList();

    // The selected row's project id, or -1 when no row is selected or the
    // model has no such row.
    int getSelectedProjectId() const;
    // The selected row's name, or empty.
    juce::String getSelectedProjectName() const;

    juce::TableListBox& getTable() { return *table; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void enablementChanged() override;

private:
    std::unique_ptr<juce::TableListBox> table;

    JUCE_DECLARE_NON_COPYABLE (VelioProjectListComponent)
};
