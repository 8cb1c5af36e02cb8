/*
 * Runs the page that shows the device's projects beside those of the PC data folder, and renames,
 * deletes and copies them in both directions; import means device to PC, export PC to device. A
 * button handler checks the selection and then either changes the file itself or queues a request
 * on the sequence manager. The answer comes back through the listener callbacks, which may run on
 * another thread and post themselves to the message thread before touching the page. A timer polls
 * the device's project list while the page is showing. Two flags, exportInFlight and
 * readErrorPending, join the separate reports of one export into a single dialog.
 */
#include "ui/project/ProjectView.h"

#include "data/DirectorySettingManager.h"
#include "data/PcProjectListModel.h"
#include "data/ProjectDataManager.h"
#include "data/ProjectNameWriter.h"
#include "data/VelioProjectListModel.h"
#include "device/HidSequenceManager.h"
#include "foundation/FileTools.h"
#include "foundation/KzxLog.h"
#include "ui/AppAlertWindow.h"
#include "ui/AppArrowButton.h"
#include "ui/AppImageButton.h"
#include "ui/AppProgressWindow.h"
#include "ui/FlashingMessage.h"
#include "ui/MainContentComponent.h"
#include "ui/project/PcProjectListComponent.h"
#include "ui/project/VelioProjectListComponent.h"

#include <cstring>

namespace
{
constexpr juce::uint32 kBackgroundColour = 0xFFC8C8C8;
constexpr juce::uint32 kBorderColour = 0xFF007DE1;
constexpr juce::uint32 kGreyTextColour = 0xFF7D7D7D;
constexpr juce::uint32 kArrowColour = 0xFF323232;
constexpr int kPageIndex = 0; // the first tab
// Valid device project ids run from 0 to 127, so a checked id fits the single byte that the
// requests carry.
constexpr int kNumDeviceProjects = 128;

const char* const kRenameTitle = "Rename Project";
const char* const kDeleteTitle = "Delete Project";
const char* const kBusyText = "VELIO is busy.";

HidSequenceManager& sequenceManager()
{
    return *HidSequenceManager::getInstance();
}

ProjectDataManager& projectData()
{
    return *ProjectDataManager::getInstance();
}

// A device project id counts as selected only below 128 as an unsigned
// number; no selection is -1.
bool isSelectedDeviceProject (int id)
{
    // The cast folds both bounds into one comparison: -1 becomes 4294967295 and fails, 127 passes,
    // 128 fails.
    return (unsigned int) id < (unsigned int) kNumDeviceProjects;
}

void showWarning (const juce::String& title, const juce::String& message)
{
    AppAlertWindow::showOkBox ({AppAlertWindow::kWarningIcon, title, message});
}

bool confirm (const juce::String& title, const juce::String& message)
{
    // Callers go on when this returns true and leave without changing anything when it returns
    // false.
    return AppAlertWindow::showOkCancelBox ({AppAlertWindow::kQuestionIcon, title, message});
}

void setStatusMessage (const juce::String& text)
{
    // The status line belongs to the main component, not to this page, so text left there would
    // stay after a change of page; onTransitioned and a good poll both clear it.
    MainContentComponent::getMainStatusMessage()->setMessage (text);
}

// "VELIO is busy." for 2005, else the communication-error text.
juce::String resultText (int result)
{
    // With 2005 this gives the busy text; with 1003 it gives "Communication Error (1003)".
    // exportProjectDataResponsed goes round this function and shows the number for 2005 too.
    return result == HidSequenceManager::kResultDeviceBusy ? juce::String (kBusyText)
                                                           : ProjectView::communicationErrorText (result);
}
} // namespace

// The children are plain pointers made here and deleted by deleteAllChildren in the destructor.
// They must all exist before the listeners are registered and changeVisuals runs, because the
// callbacks and changeVisuals use them without a null check.
ProjectView::ProjectView() : View (refViewID())
{
    velioProjectList = new VelioProjectListComponent();
    pcProjectList = new PcProjectListComponent();
    folderSelectButton = new AppImageButton ("folder_select_button", "folder_button.png");
    renameVelioProjectButton = new juce::TextButton ("RENAME");
    deleteVelioProjectButton = new juce::TextButton ("DELETE");
    renamePcProjectButton = new juce::TextButton ("RENAME");
    deletePcProjectButton = new juce::TextButton ("DELETE");
    importButton = new AppArrowButton ("import_button", 0.0f, juce::Colour (kArrowColour));
    exportButton = new AppArrowButton ("export_button", 0.5f, juce::Colour (kArrowColour));

    // The page takes the keyboard focus itself and the buttons below refuse it, so a click on a
    // button does not move the focus there and key presses keep going to keyPressed.
    setWantsKeyboardFocus (true);
    // JUCE does not take ownership of a look-and-feel. This one reaches the buttons by
    // inheritance, while the two tables are given their own.
    setLookAndFeel (&pageLookAndFeel);

    velioProjectList->setLookAndFeel (&velioListLookAndFeel);
    addAndMakeVisible (velioProjectList);
    pcProjectList->setLookAndFeel (&pcListLookAndFeel);
    addAndMakeVisible (pcProjectList);

    for (auto* button :
         std::initializer_list<juce::Button*>{folderSelectButton, renameVelioProjectButton, deleteVelioProjectButton,
                                              renamePcProjectButton, deletePcProjectButton, importButton, exportButton})
    {
        button->addListener (this);
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    }

    // Selection changes in the device table arrive through this model as text messages; see
    // actionListenerCallback.
    VelioProjectListModel::getInstance()->addActionListener (this);
    sequenceManager().addListener (this);

    // Brings the page in line with the connection as it stands now, since a device connected
    // earlier need not announce itself again.
    changeVisuals();
    startTimer (kPollIntervalMs);
}

// Stops the sources of new calls first: device callbacks, selection messages, then the timer. Only
// after that are the children taken apart, as the handlers use them.
ProjectView::~ProjectView()
{
    sequenceManager().removeListener (this);
    VelioProjectListModel::getInstance()->removeActionListener (this);
    stopTimer();

    // The tables must let go of their look-and-feel objects before either side is destroyed; JUCE
    // requires that no component still uses one when it is deleted.
    velioProjectList->setLookAndFeel (nullptr);
    pcProjectList->setLookAndFeel (nullptr);
    deleteAllChildren();
    setLookAndFeel (nullptr);
}

const juce::Identifier& ProjectView::refViewID()
{
    // Built on first use, so the constructor can pass it to the base class before any member of
    // the page exists.
    static const juce::Identifier id ("ProjectView");
    return id;
}

juce::String ProjectView::communicationErrorText (int resultCode)
{
    // Pads to four digits: 7 gives "Communication Error (0007)", 2005 gives "Communication Error
    // (2005)".
    return "Communication Error (" + juce::String::formatted ("%04d", resultCode) + ")";
}

juce::String ProjectView::saveFaultText (ProjectSaveFault fault)
{
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // here when a fault is added. kNone gives an empty text; importProjectDataResponsed tests for
    // it before asking.
    switch (fault)
    {
    case ProjectSaveFault::kTempFolderFull:
        return "Could not save this project. There is no room left in the Temp folder.";
    case ProjectSaveFault::kTempFolderNotWritable:
        return "Could not save this project. The Temp folder cannot be written.";
    case ProjectSaveFault::kDataFolderFull:
        return "Could not save this project. There is no room left in the data folder.";
    case ProjectSaveFault::kDataFolderNotWritable:
        return "Could not save this project. The data folder cannot be written.";
    case ProjectSaveFault::kDataFolderNotPlaced:
        return "Could not save this project. The file could not be placed in the data folder.";
    case ProjectSaveFault::kNone:
        break;
    }
    return {};
}

//==============================================================================
void ProjectView::changeVisuals()
{
    // Called on construction, when the page is shown and when the connection changes. Each call
    // drops the collected device list and the capacities, so nothing read over an earlier
    // connection stays on screen; the next polls fill them again.
    const bool connected = sequenceManager().connected.load();

    velioProjectList->setEnabled (connected);
    VelioProjectListModel::getInstance()->resetCollector();
    velioProjectList->updateList();
    projectData().resetRemainingCapacity();

    // Only the actions that need the device follow the connection. Folder selection and the PC
    // table's RENAME and DELETE work on disk and stay enabled.
    for (auto* button : std::initializer_list<juce::Button*>{renameVelioProjectButton, deleteVelioProjectButton,
                                                             importButton, exportButton})
        button->setEnabled (connected);

    repaint();
}

void ProjectView::paint (juce::Graphics& g)
{
    // Read once, so that the label colour and the capacity lines of one paint agree even if the
    // device is unplugged meanwhile.
    const bool connected = sequenceManager().connected.load();

    g.fillAll (juce::Colour (kBackgroundColour));
    g.setColour (juce::Colour (kBorderColour));
    g.drawRect (getLocalBounds(), 1);
    // Opens the top border under this page's own tab.
    g.setColour (juce::Colour (kBackgroundColour));
    // With page index 0 the line runs from x = 1 to x = 99 on the top row, painting background
    // over the blue border. It has to follow drawRect, which would otherwise close the gap again.
    g.drawHorizontalLine (0, 100.0f * kPageIndex + 1.0f, 100.0f * kPageIndex + 99.0f);

    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.setColour (connected ? juce::Colours::black : juce::Colour (kGreyTextColour));
    g.drawText ("VELIO", 15, 10, 80, 19, juce::Justification::bottomLeft, true);
    g.setColour (juce::Colours::black);
    g.drawText ("PC/Mac", 410, 10, 80, 19, juce::Justification::bottomLeft, true);

    // Both numbers or neither: one capacity alone says nothing useful.
    juce::String projects ("--"), patterns ("--");
    // -1 stands for a number not known yet. With 12 projects and -1 patterns, both lines show
    // "--".
    const int projectCapacity = projectData().remainingProjectCapacity.load();
    const int patternCapacity = projectData().remainingPatternCapacity.load();
    if (projectCapacity != -1 && patternCapacity != -1)
    {
        projects = juce::String (projectCapacity);
        patterns = juce::String (patternCapacity);
    }

    // Without a device the capacity lines are left out altogether; "--" is for a connected device
    // whose numbers are still missing.
    if (connected)
    {
        g.setFont (juce::Font (11.0f, juce::Font::plain));
        g.setColour (juce::Colours::black);
        g.drawText ("Remaining project capacity: ", 115, 303, 200, 20, juce::Justification::centredRight, true);
        g.drawText ("Remaining pattern capacity: ", 115, 323, 200, 20, juce::Justification::centredRight, true);
        g.drawText (projects, 315, 303, 40, 20, juce::Justification::centredLeft, true);
        g.drawText (patterns, 315, 323, 40, 20, juce::Justification::centredLeft, true);
    }
}

bool ProjectView::keyPressed (const juce::KeyPress&)
{
    return true; // no key leaves the page
}

void ProjectView::resized()
{
    // Fixed coordinates that go with those in paint: the tables share the x positions 15 and 410
    // with their headings. The arrows, from 360 to 398, stand in the gap between the left table's
    // end at 345 and the right table's start at 410. The right table, the folder button and the
    // lower DELETE button all end at 800.
    velioProjectList->setBounds (15, 39, 330, 235);
    pcProjectList->setBounds (410, 39, 390, 235);
    folderSelectButton->setBounds (776, 10, 24, 24);
    renameVelioProjectButton->setBounds (200, 279, 70, 24);
    deleteVelioProjectButton->setBounds (275, 279, 70, 24);
    renamePcProjectButton->setBounds (655, 279, 70, 24);
    deletePcProjectButton->setBounds (730, 279, 70, 24);
    importButton->setBounds (360, 114, 38, 38);
    exportButton->setBounds (360, 172, 38, 38);
}

void ProjectView::onTransitioned (bool shown)
{
    if (shown)
    {
        // Lets timerCallback poll from now on. The flag says whether the page is showing, which
        // the timer itself does not know, as it keeps running on the other pages.
        isActive = true;
        grabKeyboardFocus();
        setStatusMessage ({});
        // The connection may have changed or the list may have aged while another page was
        // showing, so the device side starts afresh.
        changeVisuals();
    }
    else
    {
        isActive = false;
        // The flag above stops new polls; this resets the request state in the sequence manager,
        // so that the page leaves no request of its own behind.
        sequenceManager().resetRequest();
    }
}

void ProjectView::timerCallback()
{
    // Both conditions are needed: no poll goes out without a device, and none while another page
    // is showing. The answer arrives in getProjectInfoResponsed.
    if (sequenceManager().connected.load() && isActive)
        sequenceManager().requestGetProjectInfo();
}

void ProjectView::actionListenerCallback (const juce::String& message)
{
    // The messages are matched by their exact text, so both strings must stay equal to what the
    // list model sends; any other message is ignored. Export is left alone, as it depends on the
    // PC table's selection.
    if (message == "InvalidRowsChange")
    {
        // The project loaded on the device: it may be neither renamed, nor
        // deleted, nor copied while it is selected.
        renameVelioProjectButton->setEnabled (false);
        deleteVelioProjectButton->setEnabled (false);
        importButton->setEnabled (false);
    }
    else if (message == "ValidRowsChange")
    {
        // A selection message can also arrive without a device. The buttons then stay as
        // changeVisuals left them, disabled.
        if (sequenceManager().connected.load())
        {
            renameVelioProjectButton->setEnabled (true);
            deleteVelioProjectButton->setEnabled (true);
            importButton->setEnabled (true);
        }
    }
}

void ProjectView::buttonClicked (juce::Button* button)
{
    // All seven buttons report to this one listener and are told apart by address. A new button
    // needs both a branch here and an entry in the constructor's list.
    if (button == folderSelectButton)
        onFolderSelectButton();
    else if (button == renameVelioProjectButton)
        onRenameVelioProjectButton();
    else if (button == deleteVelioProjectButton)
        onDeleteVelioProjectButton();
    else if (button == renamePcProjectButton)
        onRenamePcProjectButton();
    else if (button == deletePcProjectButton)
        onDeletePcProjectButton();
    else if (button == importButton)
        onImportButton();
    else if (button == exportButton)
        onExportButton();
}

//==============================================================================
void ProjectView::onFolderSelectButton()
{
    auto* settings = DirectorySettingManager::getInstance();
    // The dialog blocks until it is closed and opens at the current data folder. Cancelling it
    // leaves both the table and the setting as they were.
    juce::FileChooser chooser ({}, juce::File (settings->getDataDirectory()), {}, true);
    if (! chooser.browseForDirectory())
        return;

    const auto folder = chooser.getResult();
    // A result that is not an existing folder is dropped before it can reach the listing or the
    // setting.
    if (! folder.isDirectory())
        return;

    pcProjectList->setDirectory (folder);
    // Kept as chosen: a backslash is an ordinary character in a Linux file
    // name. Reaches DirectorySetting.bin at quit.
    settings->setDataDirectory (folder.getFullPathName());
}

void ProjectView::onRenameVelioProjectButton()
{
    // Id and name are taken together before the dialog opens, so the request concerns the project
    // the user saw even if the selection moves while the dialog is up.
    const int id = velioProjectList->getSelectedProjectId();
    const auto oldName = velioProjectList->getSelectedProjectName();
    if (! isSelectedDeviceProject (id))
        return;

    // An empty result or the unchanged name ends the action without a request to the device.
    const auto newName = AppAlertWindow::showRenameProjectBox (oldName, true);
    if (newName.isEmpty() || newName == oldName)
        return;

    // The dialog may have been open for a while: the checks use the state now.
    if (! sequenceManager().connected.load())
        return showWarning (kRenameTitle, "Could not rename this project. VELIO is not connected.");
    if (! projectData().isExistProjectId (id))
        return showWarning (kRenameTitle, "Could not rename this project. The project does not exist.");
    // The buttons are disabled for the loaded project, but the device may have loaded this one
    // while the dialog was open.
    if (id == projectData().currentProjectId.load())
        return showWarning (kRenameTitle, "Could not rename this project. The project is being used by VELIO.");

    // The mask loses nothing, as the id is already known to lie between 0 and 127. This only
    // queues the request; the outcome comes in renameProjectResponsed.
    sequenceManager().requestRenameProject ((juce::uint8) (id & 0xFF), newName);
}

void ProjectView::onDeleteVelioProjectButton()
{
    const int id = velioProjectList->getSelectedProjectId();
    const auto name = velioProjectList->getSelectedProjectName();
    if (! isSelectedDeviceProject (id))
        return;

    // Asks first and checks afterwards, so that the connection, the project's existence and its
    // use are judged at the moment of the request and not before the question.
    if (! confirm (kDeleteTitle, "Deleting project " + name + ". Are you sure?"))
        return;

    if (! sequenceManager().connected.load())
        return showWarning (kDeleteTitle, "Could not delete this project. VELIO is not connected.");
    if (! projectData().isExistProjectId (id))
        return showWarning (kDeleteTitle, "Could not delete this project. The project does not exist.");
    if (id == projectData().currentProjectId.load())
        return showWarning (kDeleteTitle, "Could not delete this project. The project is being used by VELIO.");

    sequenceManager().requestDeleteProject ((juce::uint8) (id & 0xFF));
}

bool ProjectView::checkPcProjectOnDisk (const ProjectItem& item, const juce::String& title,
                                        const juce::String& goneMessage)
{
    // True lets the caller go on. On false the user has been told already, so callers just return.
    // They hold a copy of the row, which updateList cannot change under them although it clears
    // the selection.
    if (PcProjectListModel::isItemOnDisk (item))
        return true;

    // The listing is older than the folder: show what is there now.
    pcProjectList->updateList();
    showWarning (title, goneMessage);
    return false;
}

void ProjectView::onRenamePcProjectButton()
{
    // A copy, not a pointer into the model: a new listing can replace the rows while a dialog is
    // open.
    ProjectItem item;
    if (! pcProjectList->getSelectedItem (item))
        return;

    const juce::String gone ("Could not rename this project. The project does not exist.");
    if (! checkPcProjectOnDisk (item, kRenameTitle, gone))
        return;

    // The checks above ran before this dialog, so the file may have changed since; the rename
    // below takes the old name as well and reports kNotThatProject when it no longer matches.
    const auto newName = AppAlertWindow::showRenameProjectBox (item.name, false);
    if (newName.isEmpty() || newName == item.name)
        return;

    // Writes only into the file the row was read from, and only while it
    // still holds the project the row shows.
    switch (ProjectNameWriter::rename (item.file, item.name, newName))
    {
    case ProjectNameWriter::Result::kRenamed:
        // Rewriting a file does not change the folder's modification
        // time, which is what the table watches.
        pcProjectList->updateList();
        break;
    // Another project now stands in the file, or none. For the user the chosen project is gone, so
    // the text is the same as for a missing file.
    case ProjectNameWriter::Result::kNotThatProject:
        pcProjectList->updateList();
        showWarning (kRenameTitle, gone);
        break;
    // The table is not read again here: the file was not opened, so this rename changed nothing in
    // it.
    case ProjectNameWriter::Result::kCannotOpen:
        showWarning (kRenameTitle, "Could not rename this project. The file is open in another program.");
        break;
    case ProjectNameWriter::Result::kWriteFailed:
        // The attempt got as far as writing, so the folder is listed again instead of relying on
        // the old row.
        pcProjectList->updateList();
        showWarning (kRenameTitle, "Could not rename this project. The file could not be written.");
        break;
    }
}

void ProjectView::onDeletePcProjectButton()
{
    ProjectItem item;
    if (! pcProjectList->getSelectedItem (item))
        return;

    const juce::String gone ("Could not delete this project. The project does not exist.");
    // Spares the user the question when the file is gone already.
    if (! checkPcProjectOnDisk (item, kDeleteTitle, gone))
        return;

    if (! confirm (kDeleteTitle, "Deleting project " + item.name + ". Are you sure?"))
        return;

    // Looked at again: the question may have waited while the folder changed.
    if (! checkPcProjectOnDisk (item, kDeleteTitle, gone))
        return;

    // Receives the cause of a failed deletion. It serves twice: in words for the log, and to
    // choose between the two warnings.
    int error = 0;
    if (! infra::FileTools::deleteWithSync (item.file, &error))
    {
        // The full path and the system's reason go to the log only; the dialog keeps to a short
        // text.
        infra::KzxLog::fprint ("Could not delete " + item.file.getFullPathName() + ": " +
                               infra::FileTools::describeError (error));
        // A folder that may not be changed is no program holding the file.
        if (infra::FileTools::isNotWritableError (error))
            return showWarning (kDeleteTitle, "Could not delete this project. The file could not be deleted.");
        return showWarning (kDeleteTitle, "Could not delete this project. The file is open in another program.");
    }

    // The listing's own check would notice the missing file within about a second, as a deletion
    // changes the folder's modification time. Asking now removes the row sooner and clears the
    // selection.
    pcProjectList->updateList();
}

void ProjectView::onImportButton()
{
    const int id = velioProjectList->getSelectedProjectId();
    const auto name = velioProjectList->getSelectedProjectName();
    if (! isSelectedDeviceProject (id))
        return;

    // The arrow is disabled while disconnected and while the loaded project
    // is selected, so no further check is made here.
    projectData().setProjectNameForImport (name);
    // The name has to be stored before this call, since the request carries only the id and the
    // transfer may start on another thread at once.
    sequenceManager().requestImportProjectData ((juce::uint8) (id & 0xFF));
}

void ProjectView::onExportButton()
{
    ProjectItem item;
    if (! pcProjectList->getSelectedItem (item))
        return;

    // The title is empty here and in the other import and export dialogs. "Load" in these texts
    // means copying to the device.
    if (! checkPcProjectOnDisk (item, {}, "Could not load this project. The project does not exist."))
        return;

    // Compares with the names known from the device, so that the copy does not put a second
    // project of the same name there.
    if (projectData().isExistProjectName (item.name))
        return showWarning ({}, "Could not load this project. A project with the same name already exists.");

    // Starts with a question, not with the copy: the pattern count lets the device side judge the
    // space. queryExportProjectResponsed reports a refusal; after a success the sequence manager
    // starts the copy by itself.
    sequenceManager().requestQueryExportableProject (item.file, item.numPatterns);
}

//==============================================================================
bool ProjectView::isOnMessageThread() const
{
    // Compares with the thread on which the task box runs its tasks, so a re-posted callback
    // passes this test on its second run and is not posted again.
    return juce::Thread::getCurrentThreadId() == taskBox.getThreadIdToProcess();
}

// Takes over the task. Once queued it belongs to the task box; a return value of 0 means it was
// not accepted and has to be deleted here, or it would leak.
void ProjectView::post (infra::IAsyncTask* task)
{
    if (taskBox.postTask (task, infra::IAsyncTaskBox::kDependOnThread) == 0)
        delete task; // not queued (the message loop is gone): it stays ours
}

// The callbacks below that carry one result code share this task shape: the
// page and a copy of the code, calling the same callback again.
#define PROJECT_VIEW_REPOST_WITH_RESULT(callback, result)                                                              \
    if (! isOnMessageThread())                                                                                         \
    {                                                                                                                  \
        struct Task : public infra::IAsyncTask                                                                         \
        {                                                                                                              \
            Task (ProjectView* v, int r) : view (v), code (r) {}                                                       \
            void execute() override { view->callback (code); }                                                         \
            ProjectView* const view;                                                                                   \
            const juce::int32 code;                                                                                    \
        };                                                                                                             \
        post (new Task (this, result));                                                                                \
        return;                                                                                                        \
    }

// The same for callbacks without arguments. It contains a return, so it must stand first in the
// callback: anything above it would run twice, once on the calling thread and once on the message
// thread. Task is local to each function, so the repeated name does not clash.
#define PROJECT_VIEW_REPOST(callback)                                                                                  \
    if (! isOnMessageThread())                                                                                         \
    {                                                                                                                  \
        struct Task : public infra::IAsyncTask                                                                         \
        {                                                                                                              \
            explicit Task (ProjectView* v) : view (v) {}                                                               \
            void execute() override { view->callback(); }                                                              \
            ProjectView* const view;                                                                                   \
        };                                                                                                             \
        post (new Task (this));                                                                                        \
        return;                                                                                                        \
    }

void ProjectView::connectionChanged()
{
    // Re-posted like every other callback: taking the message-manager lock
    // here could wait forever for a message thread that waits for this thread.
    PROJECT_VIEW_REPOST (connectionChanged)

    if (! sequenceManager().connected.load())
        endExportInFlight(); // a copy cut off by the disconnection gets no answer

    // Runs for connecting and disconnecting alike, as changeVisuals reads the current state
    // itself. If the connection changed again before the task ran, the page shows the latest
    // state.
    changeVisuals();
}

void ProjectView::sendErrorOccurred (juce::uint8 dataType, HidDeviceManager::eResult result)
{
    if (! isOnMessageThread())
    {
        // The arguments are copied into the task, because the caller's are gone by the time it
        // runs. The order in the tuple must match the std::get indices below.
        struct Task : public infra::AsyncTaskWithArgs<ProjectView, std::tuple<juce::uint8, HidDeviceManager::eResult>>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override { owner->sendErrorOccurred (std::get<0> (args), std::get<1> (args)); }
        };
        post (new Task (this, {dataType, result}));
        return;
    }

    // The main component shows the error; a copy to the device that it ended
    // gets no answer of its own.
    if (dataType == HidSequenceManager::kExportProjectData)
        endExportInFlight();
}

void ProjectView::receiveErrorOccurred (juce::uint8 dataType, HidDeviceManager::eResult result)
{
    if (! isOnMessageThread())
    {
        struct Task : public infra::AsyncTaskWithArgs<ProjectView, std::tuple<juce::uint8, HidDeviceManager::eResult>>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override { owner->receiveErrorOccurred (std::get<0> (args), std::get<1> (args)); }
        };
        post (new Task (this, {dataType, result}));
        return;
    }

    // A failed receive ends an export just as a failed send does. Errors of other request types
    // leave the export flags alone.
    if (dataType == HidSequenceManager::kExportProjectData)
        endExportInFlight();
}

void ProjectView::endExportInFlight()
{
    // The transport error has been shown already; one dialog is enough.
    exportInFlight = false;
    // Dropped as well, so that a read error noted for this copy is not told at the end of a later
    // one.
    readErrorPending = false;
}

void ProjectView::getProjectInfoResponsed (int result, bool changed)
{
    if (! isOnMessageThread())
    {
        struct Task : public infra::AsyncTaskWithArgs<ProjectView, std::tuple<int, bool>>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override { owner->getProjectInfoResponsed (std::get<0> (args), std::get<1> (args)); }
        };
        post (new Task (this, {result, changed}));
        return;
    }

    if (result == HidSequenceManager::kResultSuccess)
    {
        // Clears an error text left by an earlier poll as soon as one succeeds.
        setStatusMessage ({});
        // Most polls can end here: the table is rebuilt only when the data differs, which spares
        // the user a refresh on each tick.
        if (changed)
        {
            velioProjectList->updateList();
            repaint(); // the capacity lines
        }
    }
    else
    {
        // Goes to the status line, not to a dialog, because polling repeats and a lasting error
        // would open box after box. For 2005 the line reads "Get Project Info | VELIO is busy."
        setStatusMessage ("Get Project Info | " + resultText (result));
    }
}

void ProjectView::deleteProjectResponsed (int result)
{
    // On another thread this posts the call and returns; the lines below run on the message thread
    // only.
    PROJECT_VIEW_REPOST_WITH_RESULT (deleteProjectResponsed, result)

    // Success shows nothing: the next poll brings the new list.
    if (result != HidSequenceManager::kResultSuccess)
        showWarning (kDeleteTitle, resultText (result));
}

void ProjectView::renameProjectResponsed (int result)
{
    // As with deletion, success is silent here; the new name appears once a poll reports a changed
    // list.
    PROJECT_VIEW_REPOST_WITH_RESULT (renameProjectResponsed, result)

    if (result != HidSequenceManager::kResultSuccess)
        showWarning (kRenameTitle, resultText (result));
}

void ProjectView::importProjectDataResponsed (int result, ProjectSaveFault fault)
{
    if (! isOnMessageThread())
    {
        struct Task : public infra::AsyncTaskWithArgs<ProjectView, std::tuple<int, ProjectSaveFault>>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override { owner->importProjectDataResponsed (std::get<0> (args), std::get<1> (args)); }
        };
        post (new Task (this, {result, fault}));
        return;
    }

    // The order of the tests matters: a save fault comes with a result other than success, and it
    // must be looked at before the result code, which would blame the communication for a disk
    // problem.
    if (result == HidSequenceManager::kResultSuccess)
        pcProjectList->updateList(); // lists the new file
    else if (fault != ProjectSaveFault::kNone)
        showWarning ({}, saveFaultText (fault)); // the disk failed, not the device
    else
        showWarning ({}, resultText (result));
}

void ProjectView::queryExportProjectResponsed (int result)
{
    PROJECT_VIEW_REPOST_WITH_RESULT (queryExportProjectResponsed, result)

    if (result == HidSequenceManager::kResultSuccess)
        return; // the sequence manager goes on with the copy

    // A refusal for lack of space is an answer, not a transport error, so it gets its own text. No
    // export flag needs clearing, as exportInFlight is set only when the copy itself starts.
    if (result == HidSequenceManager::kResultNotExportable)
        showWarning ({}, "Cannot load the the project. Not enough space on VELIO.");
    else
        showWarning ({}, resultText (result));
}

void ProjectView::exportProjectDataResponsed (int result)
{
    PROJECT_VIEW_REPOST_WITH_RESULT (exportProjectDataResponsed, result)

    const bool readError = readErrorPending;
    // Both flags are cleared before a dialog opens, so that a callback arriving while it is up
    // does not take the finished copy for a running one. The local copy above keeps the answer for
    // the tests below.
    exportInFlight = false;
    readErrorPending = false;

    // A copy aborted because the file could not be read ends like a good
    // one (1000); what the user needs to hear is why it stopped.
    if (readError)
        showWarning ({}, "Could not read this project file.");
    else if (result != HidSequenceManager::kResultSuccess)
        showWarning ({}, communicationErrorText (result)); // 2005 included
}

void ProjectView::readProjectFileErrorOccurred()
{
    PROJECT_VIEW_REPOST (readProjectFileErrorOccurred)

    infra::KzxLog::print ("readProjectFileErrorOccurred");

    // During a copy the warning waits for the end. Example: the start sets exportInFlight, the
    // read error sets readErrorPending, and the closing result 1000 then shows this warning once
    // instead of passing as a success. Outside a copy no closing answer will follow, so it is
    // shown at once.
    if (exportInFlight)
        readErrorPending = true; // told once the copy has ended
    else
        showWarning ({}, "Could not read this project file.");
}

void ProjectView::openProgressWindow (const juce::String& title, const juce::String& message, bool hasCancelButton)
{
    // The window closes and deletes itself when the operation has ended.
    auto& manager = sequenceManager();
    // No pointer is kept, since the window deletes itself. It is given the manager's progress and
    // requestFinished, which is how it learns how far the operation is and when to close.
    auto* window =
        new AppProgressWindow (title, message, true, hasCancelButton, manager.progress, manager.requestFinished);
    window->launchThread (juce::Thread::Priority::normal); // the program's priority 5
}

void ProjectView::deleteProjectRequestStarted()
{
    // No cancel button for deleting and renaming; the two transfers offer one.
    PROJECT_VIEW_REPOST (deleteProjectRequestStarted)
    openProgressWindow (kDeleteTitle, "Deleting...", false);
}

void ProjectView::renameProjectRequestStarted()
{
    PROJECT_VIEW_REPOST (renameProjectRequestStarted)
    openProgressWindow (kRenameTitle, "Renaming...", false);
}

void ProjectView::importProjectDataRequestStarted()
{
    PROJECT_VIEW_REPOST (importProjectDataRequestStarted)
    openProgressWindow ({}, "Transferring...", true);
}

void ProjectView::exportProjectDataRequestStarted()
{
    PROJECT_VIEW_REPOST (exportProjectDataRequestStarted)
    exportInFlight = true;
    // Each copy begins without a noted read error, whatever became of the one before. The flags
    // are set before the window opens, so a read error arriving from then on is held back.
    readErrorPending = false;
    openProgressWindow ({}, "Transferring...", true);
}

#undef PROJECT_VIEW_REPOST
#undef PROJECT_VIEW_REPOST_WITH_RESULT
