#pragma once

#include "data/ProjectItem.h"
#include "device/HidSequenceManagerListener.h"
#include "foundation/MessageThreadTaskBox.h"
#include "ui/View.h"
#include "ui/project/PcProjectListLookAndFeel.h"
#include "ui/project/ProjectViewLookAndFeel.h"
#include "ui/project/VelioProjectListLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppArrowButton;
class AppImageButton;
class PcProjectListComponent;
class VelioProjectListComponent;

// The PROJECT page: the device's projects on the left, the data folder's
// project files on the right, the arrows between them that copy a project
// either way, RENAME and DELETE under each table, the folder button, and the
// device's remaining capacities. While shown and connected it asks the
// device for its project list once a second.
//
// Threads: everything runs on the message thread. The sequence manager's
// callbacks that arrive on its own thread re-post themselves through taskBox
// and run again here; connectionChanged does the same, so the page never
// takes the message-manager lock on the device link's thread. The shared
// values it reads (connected, capacities, current project) are atomics owned
// by the sequence manager and ProjectDataManager.
class ProjectView : public View,
                    public juce::ActionListener,
                    public juce::Button::Listener,
                    public juce::Timer,
                    public HidSequenceManagerListener
{
public:
    static constexpr int kPollIntervalMs = 1000;

    ProjectView();
    ~ProjectView() override;

    static const juce::Identifier& refViewID();

    // Brings the controls in line with the connection state and forgets the
    // device's last list and capacities until the next answer.
    void changeVisuals();

    //==========================================================================
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void onTransitioned (bool shown) override;
    void actionListenerCallback (const juce::String& message) override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    //==========================================================================
    // HidSequenceManagerListener
    void connectionChanged() override;
    void sendErrorOccurred (juce::uint8 dataType, HidDeviceManager::eResult result) override;
    void receiveErrorOccurred (juce::uint8 dataType, HidDeviceManager::eResult result) override;
    void getProjectInfoResponsed (int result, bool changed) override;
    void deleteProjectResponsed (int result) override;
    void renameProjectResponsed (int result) override;
    void importProjectDataResponsed (int result, ProjectSaveFault fault) override;
    void queryExportProjectResponsed (int result) override;
    void exportProjectDataResponsed (int result) override;
    void readProjectFileErrorOccurred() override;
    void deleteProjectRequestStarted() override;
    void renameProjectRequestStarted() override;
    void importProjectDataRequestStarted() override;
    void exportProjectDataRequestStarted() override;

    //==========================================================================
    // Button handlers, each for its own button.
    void onFolderSelectButton();
    void onRenameVelioProjectButton();
    void onDeleteVelioProjectButton();
    void onRenamePcProjectButton();
    void onDeletePcProjectButton();
    void onImportButton();
    void onExportButton();

    //==========================================================================
    // The children, for the tests.
    VelioProjectListComponent& getVelioProjectList() const { return *velioProjectList; }
    PcProjectListComponent& getPcProjectList() const { return *pcProjectList; }

    // "Communication Error (" + code in four digits + ")".
    static juce::String communicationErrorText (int resultCode);

    // What the user is told when a copy from the device could not be saved.
    static juce::String saveFaultText (ProjectSaveFault fault);

private:
    bool isOnMessageThread() const;
    // Queues a re-posted callback; a task the box did not take is deleted.
    void post (infra::IAsyncTask* task);

    // Whether the PC row still names the project it shows; when not, the
    // table is refreshed and the user told under that title.
    bool checkPcProjectOnDisk (const ProjectItem& item, const juce::String& title, const juce::String& goneMessage);

    void openProgressWindow (const juce::String& title, const juce::String& message, bool hasCancelButton);
    void endExportInFlight();

    infra::MessageThreadTaskBox taskBox;
    ProjectViewLookAndFeel pageLookAndFeel;
    VelioProjectListLookAndFeel velioListLookAndFeel;
    PcProjectListLookAndFeel pcListLookAndFeel;

    VelioProjectListComponent* velioProjectList = nullptr;
    PcProjectListComponent* pcProjectList = nullptr;
    AppImageButton* folderSelectButton = nullptr;
    juce::TextButton* renameVelioProjectButton = nullptr;
    juce::TextButton* deleteVelioProjectButton = nullptr;
    juce::TextButton* renamePcProjectButton = nullptr;
    juce::TextButton* deletePcProjectButton = nullptr;
    AppArrowButton* importButton = nullptr;
    AppArrowButton* exportButton = nullptr;

    // A copy to the device that was announced and has not ended yet, and a
    // project file that could not be read during it: the user hears of the
    // file once that copy has ended.
    bool exportInFlight = false;
    bool readErrorPending = false;

    JUCE_DECLARE_NON_COPYABLE (ProjectView)
};
