// The PROJECT page as a user drives it: the device's projects and the data
// folder's project files, copies both ways with their progress windows,
// Cancel and unplugging in the middle, rename and delete on both sides, the
// loaded project's row, the capacity lines and the folder watch. Real clicks
// and keys on the test display, the simulated VELIO on the in-memory bus,
// and a real data folder in the test's own home.
#include "AppRig.h"
#include "RigPictures.h"

#include "data/DirectorySettingManager.h"
#include "data/PcProjectListModel.h"
#include "data/VelioProjectListModel.h"
#include "device/HidSequenceManager.h"
#include "tests/support/VelioDeviceModel.h"

#include <gtest/gtest.h>

using velio_test::AppRig;
using velio_test::ComponentState;
using velio_test::VelioDeviceModel;
using Reply = VelioDeviceModel::Reply;

namespace
{
// pageShown compares one screen pixel with this value exactly, so a change of the page's
// background colour has to be made here too.
const juce::Colour kPageBackground (0xFFC8C8C8);
// The click points and the capacity rectangle below are built from this origin, so a page that
// moves in the window needs a change here alone.
const juce::Point<int> kPage (10, 42); // the page's origin in the window
// First row centres of the two tables in the window: table at (15, 39) and
// (410, 39) on the page, a 1-pixel border, a 23-pixel header, 21-pixel rows.
const juce::Point<int> kDeviceRow0 (kPage.x + 15 + 1 + 100, kPage.y + 39 + 1 + 23 + 10);
// Works out to (521, 115) in the window, as the device row works out to (126, 115). Row n lies 21
// * n pixels lower, which is how the click helpers reach the other rows.
const juce::Point<int> kPcRow0 (kPage.x + 410 + 1 + 100, kPage.y + 39 + 1 + 23 + 10);
// In window coordinates this is 240 by 40 pixels from (125, 345). Tests count black pixels inside
// it, so nothing else black may be drawn there while the device is disconnected.
const juce::Rectangle<int> kCapacityLines (kPage.x + 115, kPage.y + 303, 240, 40);

// Gives each test its own rig and a simulated device that already holds two projects but is not
// plugged in yet. The helpers look rows up by name and read the list models on the message thread,
// so the test bodies can poll them freely between clicks.
class ProjectPageRig : public ::testing::Test
{
protected:
    // Runs before the test body, so the projects are in place when a test plugs the device in.
    // Song is the project that tests copy, rename and delete. Loaded has id 2, the id made current
    // below, and so stands for the project whose row switches buttons off.
    ProjectPageRig()
    {
        song = VelioDeviceModel::makeProject (1, "Song", 2);
        loaded = VelioDeviceModel::makeProject (2, "Loaded", 1);
        rig.model().addProject (song);
        rig.model().addProject (loaded);
        rig.model().setCapacities (10, 100);
        rig.model().setCurrentProjectId (2);
    }

    bool pageShown()
    {
        // A component can report itself as showing before it has been painted, so the wait also
        // wants the page's background colour on the screen.
        return rig.waitForHere ("the PROJECT page on the screen", [&] {
            auto page = rig.findType ("ProjectView");
            if (! page || ! page->showing)
                return false;
            // The point (15, 242) lies left of the device table, which starts at page x 15, so
            // bare background is expected there. An invalid picture counts as not ready, and the
            // wait goes on.
            const auto corner = rig.grabWindow ({ kPage.x + 5, kPage.y + 200, 1, 1 });
            return corner.isValid() && corner.getPixelAt (0, 0) == kPageBackground;
        });
    }

    // Plugs the device in and waits until the device table lists n projects.
    bool connectAndList (int n)
    {
        rig.plugVelio();
        return rig.waitFor ("the device's projects in the table", [n] {
            // The connected flag alone is not enough, because the rows may still be missing when
            // it turns true. Clicking a row needs both.
            return HidSequenceManager::getInstance()->connected.load()
                   && VelioProjectListModel::getInstance()->getNumRows() == n;
        }, 8000);
    }

    // Counts the rows and reads them in one call on the message thread, so that the count and the
    // names belong together. A row without an item is left out. The index in the result serves as
    // the table row in clickDeviceRow.
    std::vector<juce::String> deviceNames()
    {
        return rig.onMessageThread ([] {
            std::vector<juce::String> names;
            auto* model = VelioProjectListModel::getInstance();
            for (int row = 0; row < model->getNumRows(); ++row)
            {
                ProjectItem item;
                if (model->getItem (row, item))
                    names.push_back (item.name);
            }
            return names;
        });
    }

    // Returns the names in table order, for comparison with an expected list and for rowOf. These
    // are the project names the model holds, which can differ from the file names.
    std::vector<juce::String> pcNames()
    {
        return rig.onMessageThread ([] {
            std::vector<juce::String> names;
            auto* model = PcProjectListModel::getInstance();
            for (int row = 0; row < model->getNumRows(); ++row)
                names.push_back (model->getItem (row)->name);
            return names;
        });
    }

    // Takes the first exact match. A missing name marks the test as failed without stopping it,
    // and the 0 returned then makes the caller click the first row.
    int rowOf (const std::vector<juce::String>& names, const juce::String& name)
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return (int) i;
        ADD_FAILURE() << "no row " << name;
        return 0;
    }

    void clickDeviceRow (const juce::String& name)
    {
        // With Loaded and Song listed, Song has index 1 and the click lands at (126, 136). The
        // table is taken to be unscrolled, so the row has to be among those visible from the top.
        rig.clickInWindow (kDeviceRow0.translated (0, 21 * rowOf (deviceNames(), name)));
    }

    void clickPcRow (const juce::String& name)
    {
        rig.clickInWindow (kPcRow0.translated (0, 21 * rowOf (pcNames(), name)));
    }

    // RENAME or DELETE under the device table (left) or the PC table (right).
    std::optional<ComponentState> textButton (const juce::String& text, bool deviceSide)
    {
        // Both sides use the same captions, so the position decides: the PC table starts at window
        // x 420, right of the limit of 400. The window name keeps out buttons of dialogs and
        // choosers.
        return rig.findIf ([&] (const ComponentState& c) {
            return c.type == "juce::TextButton" && c.text == text && c.window == "VELIO Manager"
                   && (c.inWindow.getX() < 400) == deviceSide;
        });
    }

    // A component that was not found counts as not enabled, so a check for "off" also holds when
    // the button is absent.
    bool enabled (const std::optional<ComponentState>& c) { return c && c->enabled; }

    // The progress window (an alert window with this message) opens, then goes.
    bool progressRuns (const juce::String& message, int timeoutMs = 15000)
    {
        // The window has to be seen open first. Without this step the wait for it to close would
        // succeed at once, before the work had even begun.
        if (! rig.waitForHere ("the progress window", [&] { return progressOpen (message); }, 5000))
            return false;
        rig.snapshot ("progress: " + message);
        return rig.waitForHere ("the progress window closed", [&] { return ! progressOpen (message); }, timeoutMs);
    }

    // Compares the ending because a box's description can carry a title in front of its message.
    // Only the alert on top is looked at, so a progress window covered by another box counts as
    // closed.
    bool progressOpen (const juce::String& message)
    {
        auto top = rig.topAlert();
        return top && top->description.endsWith (message);
    }

    // Waits for the box on top that says this and presses the button.
    void answerBox (const juce::String& description, const juce::String& button)
    {
        // Kept outside the wait so that the last box seen is still known afterwards, for the
        // failure text and for finding the button in the same window.
        std::optional<ComponentState> box;
        const bool shown = rig.waitForHere ("the box", [&] {
            box = rig.topAlert();
            return box && box->description == description;
        });
        // A failed ASSERT leaves this helper and not the calling test, which carries on with its
        // next line and may report further failures from there.
        ASSERT_TRUE (shown) << "expected \"" << description << "\", on top: \"" << (box ? box->description : juce::String ("nothing")) << "\"";
        rig.snapshot ("box: " + description);
        const auto b = rig.findIf ([&] (const ComponentState& c) { return c.window == box->window && c.text == button; });
        ASSERT_TRUE (b);
        ASSERT_TRUE (rig.click (*b));
        // The next box may open in a window of the same name, so a changed description also counts
        // as this box having closed.
        ASSERT_TRUE (rig.waitForHere ("the box closed", [&] {
            auto t = rig.topAlert();
            return ! t || t->window != box->window || t->description != box->description;
        }));
    }

    // The text editor of the window on top, clicked, emptied and typed into;
    // the lowest one when there are several (a file chooser's name box).
    void typeIntoTopWindow (const juce::String& text)
    {
        const auto windows = rig.windows();
        // The first window in the list is taken as the main one, so a second one must exist before
        // an editor is searched outside it.
        ASSERT_GT (windows.size(), 1u);
        std::optional<ComponentState> editor;
        // Keeps the editor with the greatest y on the screen. Editors of the main window are
        // passed over by comparing window names.
        for (const auto& c : rig.components())
            if (c.type == "juce::TextEditor" && c.showing && c.window != windows.front().name
                && (! editor || c.onScreen.getY() > editor->onScreen.getY()))
                editor = c;
        ASSERT_TRUE (editor);
        ASSERT_TRUE (rig.click (*editor));
        // Selects the old text, so that the typing that follows replaces it instead of adding to
        // it.
        rig.pressKey ("a", true);
        rig.typeText (text);
    }

    // Closes the boxes on top with OK; how many there were.
    int closeBoxes()
    {
        int n = 0;
        // A box may appear a moment after the event that caused it. Looking at once could find
        // none and return 0.
        rig.letTimePass (300);
        while (auto box = rig.topAlert())
        {
            const auto ok = rig.findIf ([&] (const ComponentState& c) { return c.window == box->window && c.text == "OK"; });
            // Leaves the loop when the box has no OK button or the click fails, since the same box
            // would otherwise be found again without end.
            if (! ok || ! rig.click (*ok))
                break;
            ++n;
            rig.waitForHere ("the box closed", [&] { auto t = rig.topAlert(); return ! t || t->window != box->window; });
        }
        return n;
    }

    // Reads the folder on disk and not the table, so a test can tell a file that was really
    // written from a row that is merely shown. Subfolders are not searched.
    juce::Array<juce::File> projectFiles()
    {
        return rig.dataFolder().findChildFiles (juce::File::findFiles, false, "*.prj");
    }

    AppRig rig;
    // Song is kept so that a test can compare a copied file with the image of the very project the
    // device was given.
    velio_test::DeviceProject song, loaded;
};
} // namespace

// Follows one project through a full circle: device to file, deletion on the device, file back to
// the device. Each part needs the result of the one before, so the steps cannot be reordered. The
// last copy is tried while the device already has the name.
TEST_F (ProjectPageRig, CopiesAProjectFromTheDeviceAndBackToADeviceThatLacksIt)
{
    rig.run ([&] {
        ASSERT_TRUE (pageShown());
        EXPECT_EQ (velio_test::pixelsOfColour (rig.grabWindow (kCapacityLines), juce::Colours::black, 60), 0)
            << "no capacity lines while disconnected";
        ASSERT_TRUE (connectAndList (2));
        // Song was added first but is listed second, so the order of adding says nothing about the
        // row. That is why the click helpers search by name.
        EXPECT_EQ (deviceNames(), (std::vector<juce::String> { "Loaded", "Song" }));
        // The lines are drawn some time after the table fills, hence a wait. More than 50 dark
        // pixels is taken as proof of drawing, without fixing the exact text.
        ASSERT_TRUE (rig.waitForHere ("the capacity lines", [&] {
            return velio_test::pixelsOfColour (rig.grabWindow (kCapacityLines), juce::Colours::black, 60) > 50;
        }));
        rig.snapshot ("connected with two projects");

        // Device to data folder.
        clickDeviceRow ("Song");
        ASSERT_TRUE (rig.click ("import_button"));
        ASSERT_TRUE (progressRuns ("Transferring..."));
        // The closing of the progress window does not promise that the table has already been
        // refreshed, so the row is awaited separately.
        ASSERT_TRUE (rig.waitForHere ("the copy in the PC table", [&] { return pcNames() == std::vector<juce::String> { "Song" }; }));
        const auto files = projectFiles();
        ASSERT_EQ (files.size(), 1);
        // Eight characters, an underscore and six more follow the name, as in
        // Song_20240305_140327.prj. The question marks accept any character, so digits are not
        // checked, while the false makes upper and lower case count.
        EXPECT_TRUE (files[0].getFileName().matchesWildcard ("Song_????????_??????.prj", false)) << files[0].getFileName();
        juce::MemoryBlock copied;
        files[0].loadFileAsData (copied);
        EXPECT_EQ (copied, song.fileImage()) << "the file holds the device's blocks byte for byte";
        rig.snapshot ("copied to the data folder");

        // Deleted on the device, with the confirmation.
        clickDeviceRow ("Song");
        ASSERT_TRUE (rig.click (*textButton ("DELETE", true)));
        answerBox ("Delete Project. Deleting project Song. Are you sure?", "OK");
        ASSERT_TRUE (rig.waitForHere ("the device without Song", [&] { return deviceNames() == std::vector<juce::String> { "Loaded" }; }, 8000));
        rig.snapshot ("deleted on the device");

        // Data folder to the device.
        clickPcRow ("Song");
        ASSERT_TRUE (rig.click ("export_button"));
        ASSERT_TRUE (progressRuns ("Transferring..."));
        ASSERT_TRUE (rig.waitForHere ("Song back on the device", [&] {
            return deviceNames() == std::vector<juce::String> { "Loaded", "Song" };
        }, 8000));
        const auto received = rig.model().receivedExportBlocks();
        // Song was made with two patterns, and the copy arrives as three blocks: one ahead of the
        // patterns, then one for each of them.
        ASSERT_EQ (received.size(), 3u);
        juce::MemoryBlock sent;
        for (const auto& b : received)
            sent.append (b.getData(), b.getSize());
        // The blocks are joined in the order of arrival, so a missing, repeated or swapped block
        // would show up here as a difference from the file.
        EXPECT_EQ (sent, copied);
        // The value 0 stands for a finished copy. The tests below expect 1 after Cancel and -1
        // when the device was unplugged before any closing arrived.
        EXPECT_EQ (rig.model().exportClosing(), 0) << "closed with finish";
        EXPECT_FALSE (rig.topAlert());
        rig.snapshot ("copied back to the device");

        // A project of the same name is refused before anything is sent.
        const auto queries = rig.model().requestCount (VelioDeviceModel::kRoomQuery);
        clickPcRow ("Song");
        ASSERT_TRUE (rig.click ("export_button"));
        // The text starts with a full stop because no title stands before it. answerBox compares
        // the whole description, so these leading characters belong to the match.
        answerBox (". Could not load this project. A project with the same name already exists.", "OK");
        // The earlier copy to the device may already have raised this count, so it is compared
        // with the value taken just before the click and not with zero.
        EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kRoomQuery), queries);

        rig.unplugVelio();
        ASSERT_TRUE (rig.waitForHere ("no capacity lines after unplugging", [&] {
            return velio_test::pixelsOfColour (rig.grabWindow (kCapacityLines), juce::Colours::black, 60) == 0;
        }));
        rig.snapshot ("unplugged");
    });
}

// Checks the buttons in three states: nothing connected, the current project selected, and another
// project selected. Going back to the loaded row at the end shows that the state follows the
// selection both ways.
TEST_F (ProjectPageRig, TheLoadedProjectsRowDisablesRenameDeleteAndImportButNotExport)
{
    rig.run ([&] {
        ASSERT_TRUE (pageShown());
        EXPECT_FALSE (enabled (textButton ("RENAME", true)));
        EXPECT_FALSE (enabled (rig.find ("import_button")));
        EXPECT_FALSE (enabled (rig.find ("export_button")));
        EXPECT_TRUE (enabled (textButton ("RENAME", false))) << "the PC side is never disabled";
        EXPECT_TRUE (enabled (rig.find ("folder_select_button")));
        ASSERT_TRUE (connectAndList (2));

        clickDeviceRow ("Loaded");
        // The buttons change some time after the row is clicked, so their state is awaited. An
        // immediate check could still see the state of the previous selection.
        ASSERT_TRUE (rig.waitForHere ("the loaded project's buttons off", [&] {
            return ! enabled (textButton ("RENAME", true)) && ! enabled (textButton ("DELETE", true))
                   && ! enabled (rig.find ("import_button"));
        }));
        EXPECT_TRUE (enabled (rig.find ("export_button")));
        rig.snapshot ("loaded project selected");

        clickDeviceRow ("Song");
        ASSERT_TRUE (rig.waitForHere ("the buttons on again", [&] {
            return enabled (textButton ("RENAME", true)) && enabled (textButton ("DELETE", true))
                   && enabled (rig.find ("import_button"));
        }));
        rig.snapshot ("another project selected");

        // The disabled arrow does nothing.
        clickDeviceRow ("Loaded");
        ASSERT_TRUE (rig.waitForHere ("import off", [&] { return ! enabled (rig.find ("import_button")); }));
        // The result of the click is ignored on purpose, as the button is disabled. What counts is
        // that the device receives no request.
        rig.click ("import_button");
        // Gives a wrongly started copy time to send its request. Checking the count straight away
        // could miss it.
        rig.letTimePass (300);
        EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kProjectFromDevice), 0);
    });
}

TEST_F (ProjectPageRig, CancelDuringEitherCopyLeavesNoFileAndTellsTheDeviceToAbort)
{
    // The first pattern block comes slowly, so that Cancel lands in the middle.
    rig.model().script (VelioDeviceModel::kProjectFromDevice, 2, Reply::delayed (std::chrono::milliseconds (1500)));
    rig.run ([&] {
        ASSERT_TRUE (pageShown());
        ASSERT_TRUE (connectAndList (2));

        clickDeviceRow ("Song");
        ASSERT_TRUE (rig.click ("import_button"));
        // progressRuns would wait until the window had closed by itself, and Cancel has to be
        // pressed while it is still open.
        ASSERT_TRUE (rig.waitForHere ("the progress window", [&] { return progressOpen ("Transferring..."); }));
        rig.snapshot ("copying from the device");
        const auto cancel = rig.findIf ([&] (const ComponentState& c) { return c.text == "Cancel" && c.showing; });
        ASSERT_TRUE (cancel);
        ASSERT_TRUE (rig.click (*cancel));
        ASSERT_TRUE (rig.waitForHere ("the progress window closed", [&] { return ! progressOpen ("Transferring..."); }));
        // Command 2 is the abort. It is searched for in the whole list because other commands may
        // have been recorded around it.
        ASSERT_TRUE (rig.waitForHere ("the abort", [&] {
            const auto commands = rig.model().importCommands();
            return std::find (commands.begin(), commands.end(), 2) != commands.end();
        }, 8000));
        // Outlasts the reply that was delayed by 1500 ms, so a block arriving after Cancel has had
        // its chance to produce a file before the folder is checked.
        rig.letTimePass (1500);
        EXPECT_TRUE (projectFiles().isEmpty()) << "no file reaches the data folder";
        EXPECT_FALSE (rig.topAlert()) << "a cancelled copy shows nothing";
        rig.snapshot ("copy from the device cancelled");

        // To the device: the file copied here by hand, the first pattern block answered slowly.
        const auto file = rig.dataFolder().getChildFile ("Other.prj");
        auto other = VelioDeviceModel::makeProject (9, "Other", 2).fileImage();
        ASSERT_TRUE (file.replaceWithData (other.getData(), other.getSize()));
        ASSERT_TRUE (rig.waitForHere ("Other listed", [&] { return pcNames() == std::vector<juce::String> { "Other" }; }));
        // Scripted before the click, so that the slow reply is already in place when the copy
        // reaches that block.
        rig.model().script (VelioDeviceModel::kProjectToDevice, 2, Reply::delayed (std::chrono::milliseconds (1500)));
        clickPcRow ("Other");
        ASSERT_TRUE (rig.click ("export_button"));
        ASSERT_TRUE (rig.waitForHere ("the progress window", [&] { return progressOpen ("Transferring..."); }));
        const auto cancel2 = rig.findIf ([&] (const ComponentState& c) { return c.text == "Cancel" && c.showing; });
        ASSERT_TRUE (cancel2);
        ASSERT_TRUE (rig.click (*cancel2));
        // Here the device's record is awaited and not just the window, because the abort may reach
        // the device after the window has gone.
        ASSERT_TRUE (rig.waitForHere ("the copy closed with abort", [&] { return rig.model().exportClosing() == 1; }, 8000));
        rig.letTimePass (500);
        // Other must not appear: a copy that was broken off leaves the device's list as it was.
        EXPECT_EQ (deviceNames(), (std::vector<juce::String> { "Loaded", "Song" }));
        EXPECT_FALSE (rig.topAlert());
        rig.snapshot ("copy to the device cancelled");
    });
}

// Cuts the connection in each direction in turn. The progress window has to go away without a
// click, and a message box is expected after each cut.
TEST_F (ProjectPageRig, UnpluggingDuringEitherCopyEndsItWithoutAFile)
{
    rig.model().script (VelioDeviceModel::kProjectFromDevice, 2, Reply::unplugAfter (20));
    rig.run ([&] {
        ASSERT_TRUE (pageShown());
        ASSERT_TRUE (connectAndList (2));
        // This file serves twice. In the first half it makes the folder non-empty, so that a count
        // of one proves nothing was added; in the second half it is the project sent to the
        // device.
        const auto file = rig.dataFolder().getChildFile ("Other.prj");
        auto other = VelioDeviceModel::makeProject (9, "Other", 2).fileImage();
        ASSERT_TRUE (file.replaceWithData (other.getData(), other.getSize()));

        clickDeviceRow ("Song");
        ASSERT_TRUE (rig.click ("import_button"));
        ASSERT_TRUE (progressRuns ("Transferring..."));
        ASSERT_TRUE (rig.waitForHere ("disconnected", [] { return ! HidSequenceManager::getInstance()->connected.load(); }));
        rig.letTimePass (500);
        const auto files = projectFiles();
        EXPECT_EQ (files.size(), 1) << "only the file that was there";
        rig.snapshot ("unplugged while copying from the device");
        // The link reports the cut transfer; the box is closed.
        EXPECT_TRUE (closeBoxes() >= 1);

        // Prepares the simulated device for a second connection. The new script is set after the
        // reset and before plugging in, and both projects are expected in the table again.
        rig.model().reset();
        rig.model().script (VelioDeviceModel::kProjectToDevice, 2, Reply::unplugAfter (0));
        ASSERT_TRUE (connectAndList (2));
        ASSERT_TRUE (rig.waitForHere ("Other listed", [&] { return pcNames() == std::vector<juce::String> { "Other" }; }));
        clickPcRow ("Other");
        ASSERT_TRUE (rig.click ("export_button"));
        ASSERT_TRUE (progressRuns ("Transferring..."));
        ASSERT_TRUE (rig.waitForHere ("disconnected", [] { return ! HidSequenceManager::getInstance()->connected.load(); }));
        // Neither finish nor abort reached the device, since the connection was gone before the
        // copy could be closed.
        EXPECT_EQ (rig.model().exportClosing(), -1);
        rig.snapshot ("unplugged while copying to the device");
        EXPECT_TRUE (closeBoxes() >= 1);
    });
}

// Covers both sides in one run, with the device's changes checked in the table and the PC's
// changes checked in the file itself. Later steps use the new names Tune and Renamed here, so a
// failed rename makes them fail as well.
TEST_F (ProjectPageRig, RenamesAndDeletesOnBothSidesWithTheirConfirmations)
{
    rig.run ([&] {
        ASSERT_TRUE (pageShown());
        const auto file = rig.dataFolder().getChildFile ("Mine_20240305_140327.prj");
        auto mine = VelioDeviceModel::makeProject (7, "Mine", 1).fileImage();
        ASSERT_TRUE (file.replaceWithData (mine.getData(), mine.getSize()));
        ASSERT_TRUE (connectAndList (2));
        ASSERT_TRUE (rig.waitForHere ("Mine listed", [&] { return pcNames() == std::vector<juce::String> { "Mine" }; }));

        // Device rename, through the dialog's name field and its Return key.
        auto renameDialogOnTop = [&] { auto t = rig.topAlert(); return t && t->description == "Rename Project. "; };
        clickDeviceRow ("Song");
        ASSERT_TRUE (rig.click (*textButton ("RENAME", true)));
        // The description ends with a space because the dialog has a title but no message after
        // it. The comparison is exact, so that space is needed.
        ASSERT_TRUE (rig.waitForHere ("the rename dialog", renameDialogOnTop));
        typeIntoTopWindow ("Tune");
        rig.snapshot ("renaming on the device");
        rig.pressKey ("Return");
        ASSERT_TRUE (progressRuns ("Renaming..."));
        ASSERT_TRUE (rig.waitForHere ("Tune on the device", [&] { return deviceNames() == std::vector<juce::String> { "Loaded", "Tune" }; }, 8000));
        rig.snapshot ("renamed on the device");

        // PC rename: the name inside the file changes, its file name does not.
        clickPcRow ("Mine");
        ASSERT_TRUE (rig.click (*textButton ("RENAME", false)));
        ASSERT_TRUE (rig.waitForHere ("the rename dialog", renameDialogOnTop));
        typeIntoTopWindow ("Renamed here");
        rig.pressKey ("Return");
        ASSERT_TRUE (rig.waitForHere ("the new name in the PC table", [&] { return pcNames() == std::vector<juce::String> { "Renamed here" }; }));
        juce::MemoryBlock now;
        file.loadFileAsData (now);
        // A rename overwrites the name in place, so the length of the file must stay the same.
        // This also makes the comparison of the remaining bytes below valid.
        ASSERT_EQ (now.getSize(), mine.getSize());
        // The name starts at byte 4 and is read up to its terminating zero. A leftover of a longer
        // old name behind that zero would not be noticed here.
        EXPECT_EQ (juce::String (static_cast<const char*> (now.getData()) + 4), "Renamed here");
        // Everything from byte 37 on must be untouched. That leaves bytes 4 to 36, 33 in all, as
        // the range in which the rename may write.
        EXPECT_EQ (std::memcmp (static_cast<const char*> (now.getData()) + 37, static_cast<const char*> (mine.getData()) + 37, mine.getSize() - 37), 0);
        rig.snapshot ("renamed in the data folder");

        // The loaded project can be neither renamed nor deleted: its buttons are off.
        clickDeviceRow ("Loaded");
        ASSERT_TRUE (rig.waitForHere ("buttons off", [&] { return ! enabled (textButton ("DELETE", true)); }));

        // Device delete, cancelled, then confirmed.
        clickDeviceRow ("Tune");
        // The row clicked before had switched DELETE off. Without this wait the click could fall
        // on a button that is still disabled, and no confirmation would open.
        ASSERT_TRUE (rig.waitForHere ("buttons on", [&] { return enabled (textButton ("DELETE", true)); }));
        ASSERT_TRUE (rig.click (*textButton ("DELETE", true)));
        answerBox ("Delete Project. Deleting project Tune. Are you sure?", "Cancel");
        rig.letTimePass (300);
        // Nothing has been deleted in this test so far, so the total must still be zero after
        // Cancel.
        EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kDelete), 0);
        clickDeviceRow ("Tune");
        ASSERT_TRUE (rig.click (*textButton ("DELETE", true)));
        answerBox ("Delete Project. Deleting project Tune. Are you sure?", "OK");
        ASSERT_TRUE (rig.waitForHere ("Tune gone from the device", [&] { return deviceNames() == std::vector<juce::String> { "Loaded" }; }, 8000));
        // The table can be up to date while a progress window is still on top, and that window
        // could take the clicks meant for the PC side.
        ASSERT_TRUE (rig.waitForHere ("the progress window gone", [&] { return ! rig.topAlert(); }));

        // PC delete.
        clickPcRow ("Renamed here");
        ASSERT_TRUE (rig.click (*textButton ("DELETE", false)));
        answerBox ("Delete Project. Deleting project Renamed here. Are you sure?", "OK");
        ASSERT_TRUE (rig.waitForHere ("the PC table empty", [&] { return pcNames().empty(); }));
        // An empty table is not proof enough, so the file itself is checked on the disk.
        EXPECT_FALSE (file.exists());
        rig.snapshot ("deleted on both sides");
    });
}

// Runs without a device, because the PC table does not depend on the connection. Adding and
// removing a file are both noticed without any click in the window.
TEST_F (ProjectPageRig, ThePcTableFollowsAFileCopiedInByAnotherProgram)
{
    rig.run ([&] {
        ASSERT_TRUE (pageShown());
        EXPECT_TRUE (pcNames().empty());
        const auto file = rig.dataFolder().getChildFile ("Dropped.prj");
        auto data = VelioDeviceModel::makeProject (5, "Dropped", 1).fileImage();
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        ASSERT_TRUE (rig.waitForHere ("the new file listed", [&] { return pcNames() == std::vector<juce::String> { "Dropped" }; }, 3000));
        rig.snapshot ("a file copied in by another program");
        ASSERT_TRUE (file.deleteFile());
        ASSERT_TRUE (rig.waitForHere ("the file gone from the table", [&] { return pcNames().empty(); }, 3000));
    });
}

// Opens the chooser twice, first to cancel and then to pick a folder. The setting is read each
// time, so that a cancelled choice is shown to leave it alone.
TEST_F (ProjectPageRig, TheFolderButtonChoosesAnotherDataFolder)
{
    rig.run ([&] {
        ASSERT_TRUE (pageShown());
        const auto other = rig.home().getChildFile ("Elsewhere");
        ASSERT_TRUE (other.createDirectory());
        auto data = VelioDeviceModel::makeProject (4, "Far away", 3).fileImage();
        // The file is called far.prj but the project in it Far away. The table must show the
        // second, which proves that the file was read and not just its name listed.
        ASSERT_TRUE (other.getChildFile ("far.prj").replaceWithData (data.getData(), data.getSize()));

        // Any second window counts as the chooser, so no other box may be open when this is asked.
        auto chooserOpen = [&] { return rig.windows().size() > 1; };
        auto chooserButton = [&] (const char* text) {
            const auto windows = rig.windows();
            return rig.findIf ([&] (const ComponentState& c) {
                return c.type == "juce::TextButton" && c.text == text && c.window != windows.front().name;
            });
        };

        // A click that lands while the new window still settles can be lost
        // under X without a window manager: the button is clicked again then.
        auto openChooser = [&] {
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                rig.click ("folder_select_button");
                // Looks 40 times, 50 ms apart, so each click gets about two seconds. The next
                // click comes only if no window has appeared, and after three attempts the result
                // is false.
                for (int waited = 0; waited < 2000; waited += 50)
                {
                    if (chooserOpen())
                        return true;
                    rig.letTimePass (50);
                }
            }
            return false;
        };

        // Cancelled: nothing changes.
        ASSERT_TRUE (openChooser());
        rig.snapshot ("folder chooser");
        ASSERT_TRUE (rig.click (*chooserButton ("Cancel")));
        ASSERT_TRUE (rig.waitForHere ("the chooser closed", [&] { return ! chooserOpen(); }));
        EXPECT_EQ (rig.onMessageThread ([] { return DirectorySettingManager::getInstance()->getDataDirectory(); }),
                   rig.dataFolder().getFullPathName());

        // Another folder, typed in full.
        ASSERT_TRUE (openChooser());
        typeIntoTopWindow (other.getFullPathName());
        // Open acts on what the name box holds, so the whole path must have arrived there before
        // the button is pressed.
        ASSERT_TRUE (rig.waitForHere ("the path in the name box", [&] {
            return rig.findIf ([&] (const ComponentState& c) { return c.type == "juce::TextEditor" && c.text == other.getFullPathName(); }).has_value();
        }));
        rig.snapshot ("another folder typed");
        ASSERT_TRUE (rig.click (*chooserButton ("Open")));
        ASSERT_TRUE (rig.waitForHere ("the chooser closed", [&] { return ! chooserOpen(); }));
        // Far away must be the sole entry, which shows that the table has switched to the new
        // folder and no longer lists the old one.
        ASSERT_TRUE (rig.waitForHere ("the other folder listed", [&] { return pcNames() == std::vector<juce::String> { "Far away" }; }));
        EXPECT_EQ (rig.onMessageThread ([] { return DirectorySettingManager::getInstance()->getDataDirectory(); }),
                   other.getFullPathName())
            << "stored as chosen";
        rig.letTimePass (200);
        rig.snapshot ("another data folder");
    });
}
