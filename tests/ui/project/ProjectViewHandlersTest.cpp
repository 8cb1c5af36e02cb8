/*
 * Drives the project page's button handlers and result callbacks directly and checks the dialogs
 * they open, the requests that reach the simulated device and the files they leave on disk. The
 * handlers' dialogs run in modal loops on the test thread, so a test queues its answers first,
 * calls the handler, then waits with settled() before it compares anything. Recorded dialogs and
 * received requests pile up during a test; the table-driven tests therefore clear the first and
 * count the second from a starting value. The PC tests use real files in the test's own data
 * folder and wait for the listing to catch up.
 */
#include "ProjectViewFixture.h"

#include "data/PcProjectListModel.h"
#include "ui/FlashingMessage.h"
#include "ui/MainContentComponent.h"

#include <future>
#include <thread>

using namespace velio_test;
using Seen = DialogAnswerer::Seen;

namespace
{
const juce::uint8 kDone[] = {3};

// Reads a name of at most 33 bytes, ending at the first zero byte or at the limit, so an
// unterminated field is not overrun. The payload must hold offset + 33 bytes: the rename test
// checks for 35 before it reads at offset 2.
juce::String nameField (const juce::MemoryBlock& payload, size_t offset)
{
    const auto* p = static_cast<const char*> (payload.getData()) + offset;
    return juce::String (p, strnlen (p, 33));
}

class ProjectViewHandlersTest : public ProjectViewFixture
{
protected:
    // The answers are in place before a test connects, so a rename or delete request that does go
    // out finds its reply and settled() can see the exchange end.
    ProjectViewHandlersTest()
    {
        sim.setAnswer (HidSequenceManager::kRenameProject, juce::MemoryBlock (kDone, 1));
        sim.setAnswer (HidSequenceManager::kDeleteProject, juce::MemoryBlock (kDone, 1));
    }

    // Alpha (1), Beta (2, loaded on the device), Gamma (3).
    bool connectWithThreeProjects()
    {
        // The list is requested only once the page has seen the connection. The last numbers are
        // 10 projects and 200 patterns of capacity and the loaded id, 2, which is what makes Beta
        // the project in use; the final 3 is the row count to wait for.
        return connect() && deviceHas (deviceList ({{1, 3, "Alpha"}, {2, 1, "Beta"}, {3, 0, "Gamma"}}, 10, 200, 2), 3);
    }
};
} // namespace

// With a row selected the name dialog comes first, and the checks on the project follow its OK.
// Cancel, an unchanged name and an empty name end quietly: one dialog, no refusal, no request.
TEST_F (ProjectViewHandlersTest, DeviceRenameChecksTheConnectionTheProjectAndItsUseBeforeItAsks)
{
    ASSERT_TRUE (connectWithThreeProjects());
    const Seen dialog{"Rename Project", ""};
    auto refusal = [] (const char* why) {
        return Seen{"Rename Project", juce::String ("Could not rename this project. ") + why};
    };

    struct Case
    {
        const char* what;
        int selectId; // -1: no row selected
        // Answers the first dialog only. A refusal that follows finds the queue empty and gets the
        // default OK, which is why cases with two expected dialogs still carry one answer.
        DialogAnswerer::Answer answer;
        std::vector<Seen> expected;
        bool requested;
    };
    const Case cases[] = {
        {"no row selected", -1, {}, {}, false},
        {"cancelled", 1, DialogAnswerer::press ("Cancel"), {dialog}, false},
        {"same name", 1, DialogAnswerer::rename ("Alpha"), {dialog}, false},
        {"empty name", 1, DialogAnswerer::rename (""), {dialog}, false},
        {"the project left the device's list meanwhile",
         1,
         DialogAnswerer::rename ("New",
                                 []
                                 {
                                     auto list = deviceList ({{2, 1, "Beta"}, {3, 0, "Gamma"}}, 10, 200, 2);
                                     // Changes the page's model alone, after the name is typed and
                                     // before OK is pressed; the device is not asked. Project 1
                                     // was there when the dialog opened and is gone when the
                                     // handler looks it up again.
                                     VelioProjectListModel::getInstance()->updateCollector (list);
                                 }),
         {dialog, refusal ("The project does not exist.")},
         false},
        {"the loaded project",
         2,
         DialogAnswerer::rename ("New"),
         {dialog, refusal ("The project is being used by VELIO.")},
         false},
        {"accepted", 3, DialogAnswerer::rename ("Renamed"), {dialog}, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Listed afresh for each case, because the case that drops Alpha changes the shared model
        // and would leave the next one with two rows. It has to precede the selection, since the
        // refresh after a listing clears it.
        ASSERT_TRUE (deviceHas (deviceList ({{1, 3, "Alpha"}, {2, 1, "Beta"}, {3, 0, "Gamma"}}, 10, 200, 2), 3));
        // The case with selectId -1 depends on this: a row still selected from earlier would open
        // a dialog.
        view->getVelioProjectList().getTable().deselectAllRows();
        if (c.selectId >= 0)
        {
            ASSERT_TRUE (selectDeviceProject (c.selectId));
        }
        // An empty function must not be queued: the answerer would call it and throw, and an
        // answer no dialog used up would be given to the next case's dialog.
        if (c.answer)
            dialogs.then (c.answer);
        dialogs.seen.clear();
        // The simulated device keeps its requests for the whole test, so a case is judged by the
        // growth: by 1 if it should send, otherwise by 0.
        const auto before = requestsOf (HidSequenceManager::kRenameProject).size();

        view->onRenameVelioProjectButton();
        if (c.requested)
        {
            // The request travels through the sequence manager's thread first.
            EXPECT_TRUE (waitUntil ([&] { return requestsOf (HidSequenceManager::kRenameProject).size() > before; }));
        }
        ASSERT_TRUE (settled());

        EXPECT_EQ (dialogs.seen, c.expected);
        const auto renames = requestsOf (HidSequenceManager::kRenameProject);
        // Stops the test on a wrong count, so back() below is not called on an empty vector.
        ASSERT_EQ (renames.size(), before + (c.requested ? 1 : 0));
        if (c.requested)
        {
            const auto& payload = renames.back().payload;
            // Two bytes for the project id and 33 for the name make 35. Project 3 is sent as 0, 3,
            // and the name starts at offset 2.
            ASSERT_EQ (payload.getSize(), 35u);
            EXPECT_EQ (payload[0], 0);
            EXPECT_EQ (payload[1], 3);
            EXPECT_EQ (nameField (payload, 2), "Renamed");
        }
    }
}

TEST_F (ProjectViewHandlersTest, DeviceRenameAfterTheDeviceWasUnpluggedWhileTheDialogWasOpenIsRefused)
{
    ASSERT_TRUE (connectWithThreeProjects());
    ASSERT_TRUE (selectDeviceProject (1));
    // Waiting for the disconnection runs the message loop inside the open dialog, which works
    // because the answerer replies from a message of its own and not from its timer. A failed
    // ASSERT leaves just this lambda; OK is still pressed and the dialog does not stay open.
    dialogs.then (DialogAnswerer::rename ("New", [this] { ASSERT_TRUE (disconnect()); }));

    view->onRenameVelioProjectButton();
    ASSERT_TRUE (settled());

    EXPECT_EQ (dialogs.seen,
               (std::vector<Seen>{{"Rename Project", ""},
                                  {"Rename Project", "Could not rename this project. VELIO is not connected."}}));
    EXPECT_TRUE (requestsOf (HidSequenceManager::kRenameProject).empty());
}

// The question comes before the checks on the project: even loaded Beta is asked about first and
// refused after OK, so a refusal shows as a second dialog.
TEST_F (ProjectViewHandlersTest, DeviceDeleteAsksFirstThenChecksLikeRename)
{
    ASSERT_TRUE (connectWithThreeProjects());
    auto question = [] (const char* name) {
        return Seen{"Delete Project", juce::String ("Deleting project ") + name + ". Are you sure?"};
    };
    auto refusal = [] (const char* why) {
        return Seen{"Delete Project", juce::String ("Could not delete this project. ") + why};
    };

    struct Case
    {
        const char* what;
        int selectId;
        std::vector<DialogAnswerer::Answer> answers;
        std::vector<Seen> expected;
        bool requested;
    };
    const Case cases[] = {
        {"no row selected", -1, {}, {}, false},
        {"not confirmed", 1, {DialogAnswerer::press ("Cancel")}, {question ("Alpha")}, false},
        {"the loaded project",
         2,
         {DialogAnswerer::press ("OK")},
         {question ("Beta"), refusal ("The project is being used by VELIO.")},
         false},
        {"the project left the list while the question was open",
         3,
         {[] (juce::AlertWindow& alert)
          {
              // Gamma is taken out of the page's model while its question is open. A custom answer
              // replaces the default one, so it has to press OK itself or the dialog would stay
              // open.
              auto list = deviceList ({{1, 3, "Alpha"}, {2, 1, "Beta"}}, 10, 200, 2);
              VelioProjectListModel::getInstance()->updateCollector (list);
              DialogAnswerer::pressButton (alert, "OK");
          }},
         {question ("Gamma"), refusal ("The project does not exist.")},
         false},
        {"confirmed", 1, {DialogAnswerer::press ("OK")}, {question ("Alpha")}, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (deviceHas (deviceList ({{1, 3, "Alpha"}, {2, 1, "Beta"}, {3, 0, "Gamma"}}, 10, 200, 2), 3));
        view->getVelioProjectList().getTable().deselectAllRows();
        if (c.selectId >= 0)
        {
            ASSERT_TRUE (selectDeviceProject (c.selectId));
        }
        for (auto& a : c.answers)
            dialogs.then (a);
        dialogs.seen.clear();
        const auto before = requestsOf (HidSequenceManager::kDeleteProject).size();

        view->onDeleteVelioProjectButton();
        if (c.requested)
        {
            // The request travels through the sequence manager's thread first.
            EXPECT_TRUE (waitUntil ([&] { return requestsOf (HidSequenceManager::kDeleteProject).size() > before; }));
        }
        ASSERT_TRUE (settled());

        EXPECT_EQ (dialogs.seen, c.expected);
        const auto deletes = requestsOf (HidSequenceManager::kDeleteProject);
        ASSERT_EQ (deletes.size(), before + (c.requested ? 1 : 0));
        if (c.requested)
        {
            // The payload is just the two id bytes, here 0 and 1 for Alpha.
            const juce::uint8 expected[] = {0x00, 1};
            EXPECT_EQ (deletes.back().payload, juce::MemoryBlock (expected, 2));
        }
    }
}

// Calls the result callbacks with no device connected, so the dialog depends on the code and fault
// passed in alone. 1000 stays silent; 2005 reads as busy except after a copy to the device, where
// the number is shown.
TEST_F (ProjectViewHandlersTest, EachResultCodeGivesItsDialogOrNothing)
{
    const juce::String busy ("VELIO is busy.");
    auto error = [] (int code) { return "Communication Error (" + juce::String::formatted ("%04d", code) + ")"; };
    using Callback = std::function<void (ProjectView&, int)>;
    // Wraps a one-argument callback so that it fits the same table as
    // importProjectDataResponsed(), which also takes a fault.
    auto call = [] (void (ProjectView::*member) (int))
    { return Callback ([member] (ProjectView& v, int code) { (v.*member) (code); }); };
    auto copyFromDevice = [] (ProjectSaveFault fault)
    { return Callback ([fault] (ProjectView& v, int code) { v.importProjectDataResponsed (code, fault); }); };

    struct Case
    {
        const char* what;
        Callback callback;
        int code;
        std::vector<Seen> expected;
    };
    // For a copy from the device the fault decides the text: 1002 with kNone gives "Communication
    // Error (1002)", while 1002 with another fault names the folder and the number is not shown.
    const Case cases[] = {
        {"delete done", call (&ProjectView::deleteProjectResponsed), 1000, {}},
        {"delete busy", call (&ProjectView::deleteProjectResponsed), 2005, {{"Delete Project", busy}}},
        {"delete failed", call (&ProjectView::deleteProjectResponsed), 1003, {{"Delete Project", error (1003)}}},
        {"rename done", call (&ProjectView::renameProjectResponsed), 1000, {}},
        {"rename busy", call (&ProjectView::renameProjectResponsed), 2005, {{"Rename Project", busy}}},
        {"rename bad answer", call (&ProjectView::renameProjectResponsed), 1001, {{"Rename Project", error (1001)}}},
        {"copy from the device done", copyFromDevice (ProjectSaveFault::kNone), 1000, {}},
        {"copy from the device busy", copyFromDevice (ProjectSaveFault::kNone), 2005, {{"", busy}}},
        {"copy from the device failed", copyFromDevice (ProjectSaveFault::kNone), 1002, {{"", error (1002)}}},
        {"copy from the device: Temp full",
         copyFromDevice (ProjectSaveFault::kTempFolderFull),
         1002,
         {{"", "Could not save this project. There is no room left in the Temp folder."}}},
        {"copy from the device: Temp not writable",
         copyFromDevice (ProjectSaveFault::kTempFolderNotWritable),
         1002,
         {{"", "Could not save this project. The Temp folder cannot be written."}}},
        {"copy from the device: data folder full",
         copyFromDevice (ProjectSaveFault::kDataFolderFull),
         1002,
         {{"", "Could not save this project. There is no room left in the data folder."}}},
        {"copy from the device: data folder not writable",
         copyFromDevice (ProjectSaveFault::kDataFolderNotWritable),
         1002,
         {{"", "Could not save this project. The data folder cannot be written."}}},
        {"copy from the device: the copy not placed in the data folder",
         copyFromDevice (ProjectSaveFault::kDataFolderNotPlaced),
         1002,
         {{"", "Could not save this project. The file could not be placed in the data folder."}}},
        {"room query passed", call (&ProjectView::queryExportProjectResponsed), 1000, {}},
        {"no room",
         call (&ProjectView::queryExportProjectResponsed),
         2001,
         {{"", "Cannot load the the project. Not enough space on VELIO."}}},
        {"room query busy", call (&ProjectView::queryExportProjectResponsed), 2005, {{"", busy}}},
        {"room query bad answer", call (&ProjectView::queryExportProjectResponsed), 1001, {{"", error (1001)}}},
        {"copy to the device done", call (&ProjectView::exportProjectDataResponsed), 1000, {}},
        {"copy to the device busy shows the code",
         call (&ProjectView::exportProjectDataResponsed),
         2005,
         {{"", error (2005)}}},
        {"copy to the device failed", call (&ProjectView::exportProjectDataResponsed), 1003, {{"", error (1003)}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dialogs.seen.clear();
        c.callback (*view, c.code);
        // Runs the loop for 30 ms, longer than the answerer's 20 ms timer interval, so a box that
        // should not have opened has time to be recorded in the silent cases too.
        deliverPendingMessages();
        EXPECT_EQ (dialogs.seen, c.expected);
    }
}

TEST_F (ProjectViewHandlersTest, TheProjectListResultGoesToTheStatusLine)
{
    auto* status = MainContentComponent::getMainStatusMessage();
    struct Case
    {
        int code;
        const char* text;
    };
    // The order matters: 1000 follows an error, so the empty text shows that a success clears the
    // old message and not merely that none was set.
    const Case cases[] = {
        {2005, "Get Project Info | VELIO is busy."},
        {1001, "Get Project Info | Communication Error (1001)"},
        {1000, ""},
        {1002, "Get Project Info | Communication Error (1002)"},
    };
    for (const auto& c : cases)
    {
        view->getProjectInfoResponsed (c.code, false);
        // Read straight after the call without running the message loop, so on the message thread
        // the callback has to set the text before it returns.
        EXPECT_EQ (status->getStoredMessage(), c.text) << c.code;
    }
    EXPECT_TRUE (dialogs.seen.empty());
}

TEST_F (ProjectViewHandlersTest, CallbacksFromAnotherThreadRunOnTheMessageThreadAndConnectionChangedNeverWaitsForIt)
{
    // The message thread waits for the other thread: a callback that took
    // the message-manager lock there would never return.
    ProjectDataManager::getInstance()->remainingProjectCapacity = 5;
    ProjectDataManager::getInstance()->remainingPatternCapacity = 6;
    auto called = std::async (std::launch::async,
                              [this]
                              {
                                  // Called before the delete result on purpose: messages are
                                  // delivered in order, so once the delete dialog is seen, the
                                  // work queued here has run as well.
                                  view->connectionChanged();
                                  view->deleteProjectResponsed (2005);
                              });
    // Blocks the message thread without dispatching anything. Both calls must return by merely
    // queueing their work; one that waited for the message thread would run into the 5 seconds.
    ASSERT_EQ (called.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    EXPECT_TRUE (dialogs.seen.empty()) << "nothing ran on the calling thread";
    // The 5 set above is still there, so connectionChanged() has not done its work on the calling
    // thread; the -1 checked below appears only after the loop has run.
    EXPECT_EQ (ProjectDataManager::getInstance()->remainingProjectCapacity.load(), 5);

    ASSERT_TRUE (waitUntil ([this] { return ! dialogs.seen.empty(); }));
    EXPECT_EQ (dialogs.seen, (std::vector<Seen>{{"Delete Project", "VELIO is busy."}}));
    EXPECT_EQ (ProjectDataManager::getInstance()->remainingProjectCapacity.load(), -1) << "changeVisuals ran";
}

//==============================================================================
TEST_F (ProjectViewHandlersTest, PcRenameWritesTheNewNameIntoTheSelectedFileOnly)
{
    const auto file = writeProjectFile (dataFolder, "Song_20240305_140327.prj", "Song", 2);
    writeProjectFile (dataFolder, "Other.prj", "Other", 1);
    ASSERT_TRUE (pcTableShows (2));
    const auto before = wholeFile (file);

    ASSERT_TRUE (selectPcProject ("Song"));
    dialogs.then (DialogAnswerer::rename ("A new name"));
    view->onRenamePcProjectButton();
    ASSERT_TRUE (settled());

    EXPECT_EQ (dialogs.seen, (std::vector<Seen>{{"Rename Project", ""}}));
    auto expected = before;
    // The name field is 33 bytes from offset 4. Clearing it whole before copying means the 10
    // bytes of the new name are followed by 23 zeros, and the comparison then demands that the
    // rest of the file, patterns included, is unchanged.
    std::memset (static_cast<char*> (expected.getData()) + 4, 0, 33);
    std::memcpy (static_cast<char*> (expected.getData()) + 4, "A new name", 10);
    EXPECT_EQ (wholeFile (file), expected);
    EXPECT_TRUE (waitUntil (
        []
        {
            auto* m = PcProjectListModel::getInstance();
            // The row count is tested first, so item 0 is not read while the listing is empty.
            return m->getNumRows() == 2 && m->getItem (0)->name == "A new name";
        }));
}

TEST_F (ProjectViewHandlersTest, PcActionsOnAProjectThatIsGoneRefreshTheTableAndSaySo)
{
    struct Case
    {
        const char* what;
        void (ProjectView::*handler)();
        Seen expected;
    };
    // One dialog is expected from each handler: on the PC side a missing project is reported
    // instead of the name dialog or the delete question, where the device handlers ask first. No
    // device is connected here, yet the copy still names the missing project as the reason.
    const Case cases[] = {
        {"rename",
         &ProjectView::onRenamePcProjectButton,
         {"Rename Project", "Could not rename this project. The project does not exist."}},
        {"delete",
         &ProjectView::onDeletePcProjectButton,
         {"Delete Project", "Could not delete this project. The project does not exist."}},
        {"copy to the device",
         &ProjectView::onExportButton,
         {"", "Could not load this project. The project does not exist."}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = writeProjectFile (dataFolder, "a.prj", "Listed", 1);
        ASSERT_TRUE (pcTableShows (1));
        ASSERT_TRUE (selectPcProject ("Listed"));

        // Another program puts another project into the same file before the
        // listing notices: the row still says "Listed".
        const auto replacement = projectBlock ("Replacement", 0);
        // The path stays the same and only the name inside changes, so a check that the file
        // exists would pass. The handler has to compare the stored name with the selected row.
        ASSERT_TRUE (file.replaceWithData (replacement.getData(), replacement.getSize()));
        dialogs.seen.clear();

        (view.get()->*c.handler)();
        ASSERT_TRUE (settled());

        EXPECT_EQ (dialogs.seen, std::vector<Seen>{c.expected});
        EXPECT_EQ (wholeFile (file), replacement) << "the other project is left alone";
        EXPECT_TRUE (waitUntil (
            []
            {
                auto* m = PcProjectListModel::getInstance();
                return m->getNumRows() == 1 && m->getItem (0)->name == "Replacement";
            }));
        // The copy has to stop before it even asks the device for room.
        EXPECT_TRUE (requestsOf (HidSequenceManager::kQueryExportableProject).empty());
        ASSERT_TRUE (file.deleteFile());
        // Waits for the empty table, so that the next round's single row is its own new file and
        // not a leftover of this one.
        ASSERT_TRUE (pcTableShows (0));
    }
}

TEST_F (ProjectViewHandlersTest, PcDeleteAsksThenDeletesOrSaysTheFileIsHeld)
{
    const auto file = writeProjectFile (dataFolder, "Song.prj", "Song", 1);
    ASSERT_TRUE (pcTableShows (1));
    const Seen question{"Delete Project", "Deleting project Song. Are you sure?"};

    // Nothing selected: nothing happens.
    view->getPcProjectList().getTable().deselectAllRows();
    // Returns without opening a dialog, so there is nothing to answer or wait for.
    view->onDeletePcProjectButton();
    EXPECT_TRUE (dialogs.seen.empty());

    ASSERT_TRUE (selectPcProject ("Song"));
    dialogs.then (DialogAnswerer::press ("Cancel"));
    view->onDeletePcProjectButton();
    ASSERT_TRUE (settled());
    EXPECT_EQ (dialogs.seen, std::vector<Seen>{question});
    EXPECT_TRUE (file.existsAsFile());

    dialogs.seen.clear();
    ASSERT_TRUE (selectPcProject ("Song"));
    // The queued Cancel has been used up, so the answerer falls back to pressing OK.
    view->onDeletePcProjectButton(); // OK
    ASSERT_TRUE (settled());
    EXPECT_EQ (dialogs.seen, std::vector<Seen>{question});
    EXPECT_FALSE (file.exists());
    // The file is already gone at this point; the listing learns of it later, hence the wait.
    EXPECT_TRUE (pcTableShows (0));
}
