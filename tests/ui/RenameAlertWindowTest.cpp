/*
 * Runs the rename dialog in its real modal loop and checks the name it returns, the refusal boxes
 * it shows and the X colormaps left afterwards. The call that opens the dialog blocks, so a
 * ModalScript set up beforehand types and clicks from timer ticks inside that loop. The fixture
 * first puts a one-project device list into the shared VelioProjectListModel, which the
 * duplicate-name cases depend on. Most tests go through rename(), which gathers what happened into
 * an Outcome for the test to check.
 */
#include "UiTestSupport.h"
#include "XColormapCensus.h"

#include "data/ProjectDataTestSupport.h"
#include "data/VelioProjectListModel.h"
#include "ui/AppAlertWindow.h"
#include "ui/RenameAlertWindow.h"

#include <gtest/gtest.h>

using velio_test::findButton;
using velio_test::ModalScript;
using velio_test::topmostAlert;

namespace
{
// These texts are compared in full with what a refusal box reports, title first, so a change of
// wording in the dialog has to be repeated here.
const juce::String kCharacterMessage = "Rename Project. A project name cannot contain double-byte characters and the "
                                       "following characters (/\\?*:\"<> | ~).";
const juce::String kLengthMessage = "Rename Project. Please name project within 32 characters";
const juce::String kSameNameMessage =
    "Rename Project. Could not rename this project. A project with the same name already exists.";

struct Outcome
{
    juce::String returned;
    juce::StringArray refusals; // each box's title and message
    // Set by the script's last step, which needs the dialog to be the topmost alert again once the
    // refusal box is gone.
    bool stayedOpenAfterRefusal = false;
    bool scriptTimedOut = false;
};

class RenameAlertWindowTest : public ::testing::Test
{
protected:
    RenameAlertWindowTest()
    {
        // The device holds one project, "Live Set".
        auto list = velio_test::makeProjectList ({{1, 3, "Live Set"}}, 10, 100, 1);
        VelioProjectListModel::getInstance()->updateCollector (list);
    }

    bool isOpen (RenameAlertWindow* dialog) const
    {
        // Asks the manager by pointer and never dereferences the dialog, because it may already
        // have been closed when a step calls this.
        return dialog != nullptr && juce::ModalComponentManager::getInstance()->isModal (dialog);
    }

    // Opens the dialog on oldName, types the text, waits for the counter to
    // read expectedCounter and presses OK; a refusal box is read and closed,
    // and a dialog still open afterwards is cancelled.
    Outcome rename (const juce::String& oldName, bool isDeviceProject, const juce::String& typed,
                    const juce::String& expectedCounter)
    {
        Outcome out;
        RenameAlertWindow* dialog = nullptr;

        // The steps capture out and dialog by reference, so both are declared before the script
        // and outlive it. The script must exist before the blocking call below, or nothing would
        // press a button.
        ModalScript script ({
            [&]
            {
                dialog = dynamic_cast<RenameAlertWindow*> (topmostAlert());
                if (dialog == nullptr)
                    return false;
                dialog->getTextEditor ("text")->setText (typed, true);
                return true;
            },
            [&]
            {
                // A counter that never shows the expected text keeps this step waiting until the
                // script's time is up, so a wrong count appears as scriptTimedOut.
                if (dialog->getCounterText() != expectedCounter)
                    return false;
                // triggerClick posts the click instead of running it here, so this step can return
                // before a refusal box starts a modal loop of its own.
                findButton (*dialog, "OK")->triggerClick();
                return true;
            },
            [&]
            {
                // There are two ways on: another alert above the dialog is a refusal, and a dialog
                // no longer modal means the name was accepted. Until either happens the step is
                // tried again.
                auto* box = topmostAlert();
                if (box != nullptr && box != dialog)
                {
                    out.refusals.add (box->getDescription());
                    box->exitModalState (1);
                    return true;
                }
                return ! isOpen (dialog);
            },
            [&]
            {
                // After an accepted name this never holds; the blocking call has returned by then
                // and the script is destroyed with this step still pending.
                if (topmostAlert() != dialog)
                    return false;
                out.stayedOpenAfterRefusal = true;
                findButton (*dialog, "Cancel")->triggerClick();
                return true;
            },
        });

        out.returned = AppAlertWindow::showRenameProjectBox (oldName, isDeviceProject);
        out.scriptTimedOut = script.timedOut();
        return out;
    }

    // As a member it is built before the constructor body, so JUCE is running when the project
    // list is filled.
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F (RenameAlertWindowTest, OkRunsTheChecksInOrderBeforeTheDialogCloses)
{
    struct Case
    {
        const char* what;
        juce::String typed;
        bool isDeviceProject;
        juce::String counter;
        juce::String refusal; // empty: accepted
    };

    const juce::String name32 = juce::String::repeatedString ("a", 32);
    const juce::String name33 = juce::String::repeatedString ("a", 33);

    // The counter counts characters, not bytes: "Caf\xc3\xa9" is five bytes of UTF-8 but four
    // characters, hence (4/32).
    const Case cases[] = {
        {"32 characters pass", name32, true, "(32/32)", {}},
        {"33 characters are too long", name33, true, "(33/32)", kLengthMessage},
        // The length check comes before the character check.
        {"too long and a bad character", name33 + "~", true, "(34/32)", kLengthMessage},
        {"a tilde", "My~Song", true, "(7/32)", kCharacterMessage},
        {"a letter outside ASCII", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")), false, "(4/32)",
         kCharacterMessage},
        {"a device project's name on the device", "Live Set", true, "(8/32)", kSameNameMessage},
        {"a device project's name on the computer", "Live Set", false, "(8/32)", {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = rename ("Old Song", c.isDeviceProject, c.typed, c.counter);
        ASSERT_FALSE (out.scriptTimedOut);

        if (c.refusal.isEmpty())
        {
            EXPECT_EQ (out.returned, c.typed);
            EXPECT_TRUE (out.refusals.isEmpty()) << out.refusals.joinIntoString ("|");
        }
        else
        {
            EXPECT_EQ (out.refusals, juce::StringArray (c.refusal));
            EXPECT_TRUE (out.stayedOpenAfterRefusal);
            EXPECT_EQ (out.returned, "Old Song");
        }
    }
}

TEST_F (RenameAlertWindowTest, TheUnchangedNameClosesAtOnceEvenWhenTheDeviceHasIt)
{
    // The same typed name is refused in the table above when the dialog was opened on "Old Song";
    // here old and new name match, so the duplicate check must not object.
    const auto out = rename ("Live Set", true, "Live Set", "(8/32)");
    ASSERT_FALSE (out.scriptTimedOut);
    EXPECT_EQ (out.returned, "Live Set");
    EXPECT_TRUE (out.refusals.isEmpty());
}

TEST_F (RenameAlertWindowTest, EscapeClosesTheDialogWithTheNameItWasOpenedWith)
{
    RenameAlertWindow* dialog = nullptr;
    juce::String counterAtStart;

    ModalScript script ({
        [&]
        {
            dialog = dynamic_cast<RenameAlertWindow*> (topmostAlert());
            if (dialog == nullptr)
                return false;
            // Read before the text is replaced: "Old Song" has eight characters, so the counter
            // must be right before anything is typed.
            counterAtStart = dialog->getCounterText();
            dialog->getTextEditor ("text")->setText ("Something Else", true);
            // Called through the base class, the virtual call still reaches the dialog's own
            // handler, and it needs no keyboard focus.
            static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            return true;
        },
    });

    EXPECT_EQ (AppAlertWindow::showRenameProjectBox ("Old Song", true), "Old Song");
    EXPECT_FALSE (script.timedOut());
    EXPECT_EQ (counterAtStart, "(8/32)");
}

TEST_F (RenameAlertWindowTest, OpeningAndClosingTheDialogLeavesNoColormapOnTheXServer)
{
    // A window of the program that stays open throughout: its id names the
    // program's X client, and it keeps the colormap it was made with.
    juce::Component staysOpen;
    staysOpen.setBounds (0, 0, 40, 40);
    staysOpen.addToDesktop (0);
    staysOpen.setVisible (true);
    ASSERT_NE (staysOpen.getPeer(), nullptr);
    // On X11 the native handle is the window's id, carried in a pointer type.
    const auto window = (unsigned long) (juce::pointer_sized_uint) staysOpen.getPeer()->getNativeHandle();

    // One dialog first, so that what JUCE makes only once is in both counts.
    // Closing a window waits for the server, so each count sees every request.
    ASSERT_FALSE (rename ("Old Song", false, "New Song", "(8/32)").scriptTimedOut);
    const auto before = velio_test::takeColormapCensus (window);
    ASSERT_EQ (before.error, "");
    // Keeps the comparison at the end from passing on two counts of zero.
    EXPECT_GE (before.colormapsOfClient, 1); // the window that stays open has one

    // Repeating makes a leak plain: one colormap left per dialog would raise the count by 12.
    constexpr int kDialogs = 12;
    for (int i = 0; i < kDialogs; ++i)
    {
        const auto out = rename ("Old Song", false, "New Song", "(8/32)");
        ASSERT_FALSE (out.scriptTimedOut) << "dialog " << i;
        ASSERT_EQ (out.returned, "New Song") << "dialog " << i;
    }

    const auto after = velio_test::takeColormapCensus (window);
    ASSERT_EQ (after.error, "");
    EXPECT_EQ (after.colormapsOfClient, before.colormapsOfClient)
        << "colormaps before: " << before.colormapsOfClient << ", after " << kDialogs
        << " dialogs: " << after.colormapsOfClient;
    // Freeing a colormap that another window uses takes it from that window.
    EXPECT_TRUE (after.windowHasColormap);
    EXPECT_TRUE (after.rootHasDefault);
}
