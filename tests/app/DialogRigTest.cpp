// Dialogs and transfers as a user meets them: the rename dialog, and quitting
// while a project is being copied.
#include "AppRig.h"

#include "data/ProjectDataManager.h"
#include "data/VelioProjectListModel.h"
#include "device/HidSequenceManager.h"
#include "ui/AppAlertWindow.h"
#include "ui/AppProgressWindow.h"
#include "ui/MainWindow.h"
#include "ui/ORVELD_QK3_Application.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>
#include <optional>

using velio_test::AppRig;
using velio_test::ComponentState;
using velio_test::VelioDeviceModel;

namespace
{
// What a dialog answered: written on the message thread when its modal loop
// ends, read by the scenario while it waits.
class HandedOver
{
public:
    // Overwrites any earlier answer, so one holder can serve several dialogs in turn if reset() is
    // called between them.
    void set (const juce::String& value)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        answer = value;
    }
    // Must run before the next dialog is posted. Otherwise the answer of the last one would at
    // once satisfy a wait for the new one.
    void reset()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        answer.reset();
    }
    // Hands out a copy made under the lock, so the scenario holds no reference into a value the
    // message thread may be writing. An empty optional means that no dialog has answered yet,
    // which is not the same as an answer of empty text.
    std::optional<juce::String> get() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return answer;
    }

private:
    mutable std::mutex mutex;
    std::optional<juce::String> answer;
};

// Shared base of the dialog and transfer tests. Its helpers run on the scenario thread and work
// from ComponentState copies, so a box may close between two calls. The look-ups then report
// "nothing there" through an empty optional or a placeholder text, and the polling around them
// tries again.
class DialogRig : public ::testing::Test
{
protected:
    // The polling happens on the scenario thread, but the sequence manager is reached through a
    // message-thread call in each poll. The 8000 ms bound the whole wait, while a single call has
    // its own bound of 5000 ms.
    bool connected()
    {
        return rig.waitForHere (
            "the device connected",
            [&] { return rig.onMessageThread ([] { return HidSequenceManager::getInstance()->connected.load(); }); },
            8000);
    }

    // The device's project list has arrived. The PROJECT page polls it once a
    // second; asking as well does no harm, and asking again covers a request
    // that a request of higher priority (the version ping) replaced.
    bool projectListKnown (const juce::String& name)
    {
        // Local to the call, so the first poll of each wait sends a request whatever earlier waits
        // did.
        int polls = 0;
        return rig.waitForHere (
            "the device's project list",
            [&]
            {
                // True for polls 0, 50, 100 and so on: the request is repeated now and then, while
                // the check of the name below runs in every poll.
                if (polls++ % 50 == 0)
                    rig.onMessageThread ([] { HidSequenceManager::getInstance()->requestGetProjectInfo(); });
                return rig.onMessageThread ([&]
                                            { return ProjectDataManager::getInstance()->isExistProjectName (name); });
            });
    }

    // Two separate looks at the desktop: first which alert is on top, then a search through the
    // components. If the box closes in between, the second look finds no component with its
    // address and the result is empty.
    std::optional<ComponentState> inTopAlert (const std::function<bool (const ComponentState&)>& match)
    {
        const auto alert = rig.topAlert();
        if (! alert)
            return std::nullopt;
        // Compares the window's address and not its name, because several boxes can carry the same
        // name. The refusal box and the rename dialog under it are told apart this way.
        return rig.findIf ([&] (const ComponentState& c)
                           { return c.windowAddress == alert->windowAddress && match (c); });
    }

    // Recognises the counter by the shape of its text, such as "(4/32)", since other labels may
    // sit in the same box. The placeholder returned when there is none equals no expected counter,
    // so a poll that compares texts goes on waiting.
    juce::String counterText()
    {
        const auto counter =
            inTopAlert ([] (const ComponentState& c)
                        { return c.type == "juce::Label" && c.text.startsWith ("(") && c.text.endsWith ("/32)"); });
        return counter ? counter->text : juce::String ("(no counter)");
    }

    juce::String fieldText()
    {
        const auto field = inTopAlert ([] (const ComponentState& c) { return c.name == "text"; });
        return field ? field->text : juce::String ("(no field)");
    }

    // Goes by the window's class. It turns false while a refusal box lies over the dialog and true
    // again once that box has gone, which is how the test follows the two.
    bool renameDialogOnTop()
    {
        const auto alert = rig.topAlert();
        return alert && alert->type == "RenameAlertWindow";
    }

    // Replaces the field's text as a user does: click into it, select all, type.
    void typeName (const juce::String& name)
    {
        // Filled by the polling lambda below, so the click later uses the very state that ended
        // the wait.
        std::optional<ComponentState> field;
        const bool found =
            rig.waitForHere ("the name field in the box on top",
                             [&]
                             {
                                 field = inTopAlert ([] (const ComponentState& c) { return c.name == "text"; });
                                 return field.has_value();
                             });
        if (! found)
        {
            // Reports what is on the desktop instead of the field, as an extra failure for each
            // window, so that a timeout shows which box was in the way.
            for (const auto& w : rig.windows())
                ADD_FAILURE() << "window on the desktop: " << w.type << " \"" << w.description << "\"";
            rig.snapshot ("no name field");
        }
        // Leaves typeName before the empty optional is dereferenced. A fatal assertion returns
        // from this function alone: the calling scenario goes on with its next step.
        ASSERT_TRUE (field) << "no name field in the box on top";
        rig.click (*field);
        // The click reaches the application as an X event, so the focus moves some time after
        // click() returns. Keys sent earlier could go to another component, and Ctrl+A would then
        // select nothing in the field.
        ASSERT_TRUE (rig.waitForHere ("the field has the focus",
                                      [&]
                                      {
                                          return rig.onMessageThread (
                                              []
                                              {
                                                  // Read inside a message-thread call because focus
                                                  // belongs to the component tree. The pointer is null
                                                  // while no component has the focus.
                                                  auto* focused = juce::Component::getCurrentlyFocusedComponent();
                                                  return focused != nullptr && focused->getName() == "text";
                                              });
                                      }));
        // Ctrl+A selects the old text, so the first typed character replaces it. Without this step
        // "Song" would stay in the field next to the new name.
        rig.pressKey ("a", true);
        rig.typeText (name);
        // Typed characters arrive one by one as X events, so the text is polled until it is
        // complete. A mismatch is recorded without leaving the function, and the message shows
        // what the field holds by then.
        EXPECT_TRUE (rig.waitForHere ("the typed name in the field", [&] { return fieldText() == name; }))
            << "the field holds \"" << fieldText() << "\"";
    }

    // Searches subfolders too, so a partly written project counts wherever it lies below the
    // folder. An empty folder gives true.
    bool noPrjIn (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, true, "*.prj").isEmpty();
    }

    // Makes the main window's teardown take this long, as a loaded machine or
    // a window manager's round trips can. Scenario thread.
    void slowDownWindowTeardown (int ms)
    {
        // Set before the listener is attached, so the message thread finds the final value when
        // the window goes.
        slowTeardown.ms = ms;
        rig.onMessageThread (
            [this]
            {
                // If the cast or the window pointer gives null, no listener is attached and the
                // teardown keeps its normal speed, without a test failure.
                if (auto* app = dynamic_cast<ORVELD_QK3_Application*> (juce::JUCEApplication::getInstance()))
                    if (auto* window = app->getMainWindow())
                        window->addComponentListener (&slowTeardown);
            });
    }

    // JUCE calls componentBeingDeleted from the component's destructor. Sleeping there holds up
    // the message thread in the middle of the teardown, while the application's other threads can
    // go on working.
    struct SlowTeardown : juce::ComponentListener
    {
        void componentBeingDeleted (juce::Component&) override { juce::Thread::sleep (ms); }
        int ms = 0;
    };

    // Lives longer than the application: the window calls it while it goes.
    SlowTeardown slowTeardown;
    // Declared after slowTeardown on purpose: members are destroyed in reverse order, so the rig
    // goes first and the listener is still alive. Swapping the two would leave the window with a
    // pointer to a dead listener if it were deleted along with the rig.
    AppRig rig;
};
} // namespace

// Drives one dialog through four refused names and one accepted name, then opens a second one to
// try Escape. "Song" is the project being renamed, and "Other" is there to collide with.
TEST_F (DialogRig, RenameDialogCountsCharactersAndRefusesBadNamesInOrderBeforeItCloses)
{
    rig.model().addProject (VelioDeviceModel::makeProject (1, "Song", 1));
    rig.model().addProject (VelioDeviceModel::makeProject (2, "Other", 1));
    // The lambda runs on the driver thread. A failed ASSERT in it returns from the lambda alone,
    // after which run() still ends the application.
    rig.run (
        [&]
        {
            rig.plugVelio();
            ASSERT_TRUE (connected());
            // Waits for "Other" and not for "Song", because the last refusal needs that name to be
            // known as taken.
            ASSERT_TRUE (projectListKnown ("Other"));

            // Opened as the PROJECT page opens it for a device project; the box
            // runs its own modal loop on the message thread.
            auto result = std::make_shared<HandedOver>();
            // Posted without waiting, since the call returns when the dialog closes;
            // onMessageThread would time out on it. The lambda holds its own share of the result,
            // so the holder stays alive even if the scenario gives up while the dialog is still
            // open.
            rig.post ([result] { result->set (AppAlertWindow::showRenameProjectBox ("Song", true)); });
            ASSERT_TRUE (rig.waitForHere ("the rename dialog", [&] { return renameDialogOnTop(); }));
            EXPECT_EQ (rig.topAlert()->name, "Rename Project");
            EXPECT_EQ (fieldText(), "Song");
            EXPECT_EQ (counterText(), "(4/32)");
            rig.snapshot ("rename dialog opened");

            struct Refusal
            {
                const char* name;
                const char* counter;
                const char* message;
            };
            // Each row breaks one rule. The first name has 26 letters and 7 digits, 33 characters
            // in all and so one above the limit. The next two contain a forbidden character, "~"
            // and ":". The last is well formed but belongs to the other project.
            const Refusal refusals[] = {
                {"abcdefghijklmnopqrstuvwxyz0123456", "(33/32)", "Please name project within 32 characters"},
                {"Bad~Name", "(8/32)",
                 "A project name cannot contain double-byte characters and the following characters (/\\?*:\"<> | ~)."},
                {"a:b", "(3/32)",
                 "A project name cannot contain double-byte characters and the following characters (/\\?*:\"<> | ~)."},
                {"Other", "(5/32)", "Could not rename this project. A project with the same name already exists."},
            };
            for (const auto& r : refusals)
            {
                typeName (r.name);
                // Polled apart from the field's text, as the counter is a label of its own and may
                // be updated a little later.
                EXPECT_TRUE (rig.waitForHere ("the counter", [&] { return counterText() == r.counter; }))
                    << r.name << ": the counter reads " << counterText();
                // Cut to 12 characters to keep the picture's name short: the first row gives
                // "typed abcdefghijkl", the shorter names stay whole.
                rig.snapshot (juce::String ("typed ") + juce::String (r.name).substring (0, 12));
                ASSERT_TRUE (rig.clickInTopAlert ("OK"));
                // Needs an alert that is not the rename dialog. Had the dialog accepted the name
                // and closed, no alert would be on top and the wait would fail, so a wrong
                // acceptance is not taken for a refusal.
                ASSERT_TRUE (rig.waitForHere ("the refusal",
                                              [&]
                                              {
                                                  const auto alert = rig.topAlert();
                                                  return alert && alert->type != "RenameAlertWindow";
                                              }))
                    << r.name;
                // The description joins title and message with a full stop and a space, hence the
                // prefix before the expected message.
                EXPECT_EQ (rig.topAlert()->description, juce::String ("Rename Project. ") + r.message) << r.name;
                rig.snapshot (juce::String ("refused ") + juce::String (r.name).substring (0, 12));
                // This OK belongs to the refusal box, now on top; the OK clicked before belonged
                // to the rename dialog beneath it.
                ASSERT_TRUE (rig.clickInTopAlert ("OK"));
                // The dialog stays, with the text as typed.
                if (! rig.waitForHere ("back in the rename dialog", [&] { return renameDialogOnTop(); }))
                {
                    for (const auto& w : rig.windows())
                        ADD_FAILURE() << "window on the desktop: " << w.type << " \"" << w.description << "\"";
                    rig.snapshot ("not back in the rename dialog");
                    FAIL() << r.name;
                }
                EXPECT_EQ (fieldText(), r.name);
                EXPECT_FALSE (result->get().has_value()) << "the dialog closed on a refused name";
            }

            // 32 characters pass the length check, and the dialog closes with the name.
            const juce::String good = "Thirty two characters exactly 32";
            // Guards the literal itself: a later edit that changed its length would otherwise turn
            // the boundary case into an ordinary short name.
            ASSERT_EQ (good.length(), 32);
            typeName (good);
            EXPECT_EQ (counterText(), "(32/32)");
            ASSERT_TRUE (rig.clickInTopAlert ("OK"));
            // The answer is stored after the modal call has returned, so seeing it means that the
            // dialog's loop is over.
            ASSERT_TRUE (rig.waitForHere ("the dialog closed", [&] { return result->get().has_value(); }));
            EXPECT_EQ (*result->get(), good);
            EXPECT_FALSE (rig.topAlert());
            rig.snapshot ("renamed");

            // Escape closes it with the name it was opened with.
            result->reset();
            rig.post ([result] { result->set (AppAlertWindow::showRenameProjectBox ("Song", true)); });
            ASSERT_TRUE (rig.waitForHere ("the rename dialog again", [&] { return renameDialogOnTop(); }));
            // A different text is typed first so that the outcome says something: getting "Song"
            // back shows that Escape drops the edit, which an untouched field could not show.
            typeName ("Changed");
            rig.pressKey ("Escape");
            ASSERT_TRUE (rig.waitForHere ("the dialog closed by Escape", [&] { return result->get().has_value(); }));
            EXPECT_EQ (*result->get(), "Song");
        });
}

namespace
{
// Test parameter: the direction of the copy. It decides where the long project starts out, on the
// simulated device or as a file on disk.
enum class Copy
{
    fromDevice,
    toDevice
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Copy.
// It supplies the words shown for the parameter in test output.
void PrintTo (Copy c, std::ostream* os)
{
    *os << (c == Copy::fromDevice ? "from the device" : "to the device");
}
} // namespace

class QuitDuringCopy : public DialogRig, public ::testing::WithParamInterface<Copy>
{
};

// Starts a copy, lets at least four commands or blocks through, closes the window and then checks
// three things: the time the shutdown took, the abort the device received, and the files left on
// disk.
TEST_P (QuitDuringCopy, ClosingTheWindowAbortsTheCopyAndLeavesNoProjectFileBehind)
{
    const auto copy = GetParam();
    // Enough patterns, and a slow enough link, that the copy is still running when the window closes.
    const auto project = VelioDeviceModel::makeProject (1, "Long Song", 48);
    // Present in both directions. When copying to the device it is the one project there, which
    // gives the scenario a name to wait for before it starts the copy.
    rig.model().addProject (VelioDeviceModel::makeProject (2, "Current", 1));
    rig.model().setCurrentProjectId (2);
    if (copy == Copy::fromDevice)
        rig.model().addProject (project);
    rig.velio().device()->setReportInterval (std::chrono::microseconds (500));
    // Lies beside the data folder, not in it. The later search for leftover .prj files would
    // otherwise find the source itself.
    const auto source = rig.home().getChildFile ("outside/Long Song.prj");
    if (copy == Copy::toDevice)
    {
        source.getParentDirectory().createDirectory();
        const auto image = project.fileImage();
        ASSERT_TRUE (source.replaceWithData (image.getData(), image.getSize()));
    }

    // Stays negative if an ASSERT ends the scenario before the quit, and the check after run()
    // then fails instead of passing on a time that was not measured.
    double quitMs = -1.0;
    rig.run (
        [&]
        {
            rig.plugVelio();
            ASSERT_TRUE (connected());
            if (copy == Copy::fromDevice)
            {
                ASSERT_TRUE (projectListKnown ("Long Song"));
                rig.onMessageThread (
                    []
                    {
                        // Name and request go out in one message-thread call, so no other message
                        // is handled between them.
                        ProjectDataManager::getInstance()->setProjectNameForImport ("Long Song");
                        HidSequenceManager::getInstance()->requestImportProjectData (1);
                    });
                // Four commands prove that the copy is under way, while most of the 48 patterns
                // are still to come, so the quit falls in the middle.
                ASSERT_TRUE (rig.waitForHere (
                    "a few pattern blocks copied", [&] { return rig.model().importCommands().size() >= 4; }, 10000));
            }
            else
            {
                ASSERT_TRUE (projectListKnown ("Current"));
                // Capturing by reference is sound here because onMessageThread runs the function
                // while the caller is still waiting and drops it once the caller has given up.
                rig.onMessageThread (
                    [&] {
                        // This asks the device whether there is room. The pattern blocks follow
                        // from its answer, which is why the wait below watches the blocks received
                        // and not this request.
                        HidSequenceManager::getInstance()->requestQueryExportableProject (source,
                                                                                          project.numPatterns());
                    });
                ASSERT_TRUE (rig.waitForHere (
                    "a few pattern blocks sent", [&] { return rig.model().receivedExportBlocks().size() >= 4; },
                    10000));
            }
            rig.snapshot ("copy running");
            // Attached last, when the main window exists and the copy is running, so the extra 150
            // ms fall into the shutdown being timed.
            slowDownWindowTeardown (150);
            quitMs = rig.quitWithCloseButton();
        });

    ASSERT_TRUE (rig.hasEnded());
    ASSERT_GE (quitMs, 0.0);
    // The abort waits about 2 s at most, the threads' stops a little more.
    EXPECT_LT (quitMs, 6000.0) << "shutdown took " << quitMs << " ms";
    std::cout << "shutdown during the copy took " << quitMs << " ms\n";
    EXPECT_TRUE (noPrjIn (rig.dataFolder())) << "a project file was left in the data folder";
    if (copy == Copy::fromDevice)
    {
        const auto commands = rig.model().importCommands();
        ASSERT_FALSE (commands.empty());
        // The abort has to be the last command: one after it would mean that the copy went on
        // during the shutdown.
        EXPECT_EQ (commands.back(), HidSequenceManager::kImportProjectDataAbort) << "the copy was not aborted";
        // With 48 patterns the limit is 49, and the closing abort is itself one of the commands
        // counted.
        EXPECT_LT (commands.size(), static_cast<size_t> (project.numPatterns() + 1)) << "the copy ran to its end";
    }
    else
    {
        EXPECT_EQ (rig.model().exportClosing(), HidSequenceManager::kExportProjectDataAbort)
            << "the copy was not aborted";
        EXPECT_LT (rig.model().receivedExportBlocks().size(), static_cast<size_t> (project.numPatterns() + 1));
        // Clearing up after an abort must spare the file the user picked, which is the input of
        // the copy and not a partial result.
        EXPECT_TRUE (source.existsAsFile()) << "the source file went";
    }
}

// GoogleTest allows only letters, digits and underscores in these names, so the texts from
// PrintTo, which contain spaces, could not be used.
INSTANTIATE_TEST_SUITE_P (BothDirections, QuitDuringCopy, ::testing::Values (Copy::fromDevice, Copy::toDevice),
                          [] (const ::testing::TestParamInfo<Copy>& info) {
                              return info.param == Copy::fromDevice ? std::string ("FromDevice")
                                                                    : std::string ("ToDevice");
                          });

namespace
{
// The click that asks the device a question whose answer "yes" leads to the
// request that changes it: the export arrow (room for a project) and a dropped
// MIDI file (the pattern-data version).
struct QueryAtQuit
{
    const char* name;
    // The request whose answer the device holds back; the test quits once this one has arrived.
    juce::uint8 query;
    // The request that a "yes" would lead to. Its count at the device must stay 0.
    juce::uint8 followOn;
};

void PrintTo (const QueryAtQuit& c, std::ostream* os)
{
    *os << c.name;
}

class QuitWhileTheDeviceAnswers : public DialogRig, public ::testing::WithParamInterface<QueryAtQuit>
{
protected:
    // Builds a short loop: 16 steps of 120 ticks are 1920 ticks, which at 480 ticks per quarter
    // note is four quarter notes. Each note sounds for 60 ticks, half a step, and the pitches run
    // from 60 to 64 and start over.
    juce::File midiFile()
    {
        juce::MidiMessageSequence track;
        for (int step = 0; step < 16; ++step)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, 60 + step % 5, (juce::uint8) 100), step * 120);
            track.addEvent (juce::MidiMessage::noteOff (1, 60 + step % 5), step * 120 + 60);
        }
        // Links every note-on with its note-off, which JUCE does not do while events are being
        // added.
        track.updateMatchedPairs();
        juce::MidiFile smf;
        smf.setTicksPerQuarterNote (480);
        smf.addTrack (track);
        const auto file = rig.home().getChildFile ("outside/loop.mid");
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        // A JUCE FileOutputStream on an existing file starts at its end. Going back to 0 and
        // truncating makes the file hold this sequence alone.
        out.setPosition (0);
        out.truncate();
        EXPECT_TRUE (smf.writeTo (out, 1));
        // The stream is destroyed on the way out, which flushes it, so the caller gets a file that
        // is complete on disk.
        return file;
    }
};
} // namespace

// Quit while the device still holds back its "yes" (400 ms), with a window
// teardown slow enough for the pump to send a follow-on request meanwhile: none
// may go out, and the device keeps its projects and its pattern.
TEST_P (QuitWhileTheDeviceAnswers, ClosingTheWindowBeforeTheAnswerSendsNothingMoreToTheDevice)
{
    const auto& c = GetParam();
    rig.model().addProject (VelioDeviceModel::makeProject (2, "Current", 1));
    rig.model().setCurrentProjectId (2);
    rig.model().script (c.query, 1, VelioDeviceModel::Reply::delayed (std::chrono::milliseconds (400)));
    // Taken before the device is plugged in, as the reference for the comparison after the
    // shutdown.
    const auto patternBefore = rig.model().currentPatternBlock();
    const auto project = VelioDeviceModel::makeProject (1, "Out Song", 3);
    // Both input files are made for both parameters, although a run uses one: the project for the
    // room question, the MIDI file for the pattern version.
    const auto source = rig.home().getChildFile ("outside/Out Song.prj");
    source.getParentDirectory().createDirectory();
    const auto image = project.fileImage();
    ASSERT_TRUE (source.replaceWithData (image.getData(), image.getSize()));
    const auto smf = midiFile();

    double quitMs = -1.0;
    rig.run (
        [&]
        {
            rig.plugVelio();
            ASSERT_TRUE (connected());
            ASSERT_TRUE (projectListKnown ("Current"));
            rig.onMessageThread (
                [&]
                {
                    auto* manager = HidSequenceManager::getInstance();
                    if (c.query == VelioDeviceModel::kRoomQuery)
                        manager->requestQueryExportableProject (source, project.numPatterns());
                    else
                        manager->requestQueryExportablePattern (smf);
                });
            // The quit must fall between question and answer. Waiting for the request to be
            // counted at the device, and for nothing more, leaves the 400 ms delay to close the
            // window in.
            ASSERT_TRUE (rig.waitForHere ("the question reached the device",
                                          [&] { return rig.model().requestCount (c.query) >= 1; }));
            slowDownWindowTeardown (150);
            quitMs = rig.quitWithCloseButton();
        });

    ASSERT_TRUE (rig.hasEnded());
    ASSERT_GE (quitMs, 0.0);
    std::cout << GetParam().name << ": shutdown took " << quitMs << " ms\n";
    EXPECT_EQ (rig.model().requestCount (c.followOn), 0) << "a request reached the device after the quit";
    EXPECT_TRUE (rig.model().receivedExportBlocks().empty());
    EXPECT_EQ (rig.model().exportClosing(), -1) << "a copy to the device was opened";
    EXPECT_TRUE (rig.model().currentPatternBlock() == patternBefore) << "the device's pattern changed";
    // The one project is "Current"; a second would be "Out Song", copied in spite of the quit.
    EXPECT_EQ (rig.model().projects().size(), 1u);
}

// Pairs each question with the request it leads to. The name also becomes the test's suffix, so it
// must keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Questions, QuitWhileTheDeviceAnswers,
                          ::testing::Values (QueryAtQuit{"RoomForAProject", VelioDeviceModel::kRoomQuery,
                                                         VelioDeviceModel::kProjectToDevice},
                                             QueryAtQuit{"PatternVersion", VelioDeviceModel::kPatternVersion,
                                                         VelioDeviceModel::kPatternToDevice}),
                          [] (const ::testing::TestParamInfo<QueryAtQuit>& info)
                          { return std::string (info.param.name); });

namespace
{
// How the device answers a delete: with "working" answers first, or done in
// one answer after a pause. (A device that answers at once may finish before
// the message thread announces the request; the sequence manager then opens
// no progress window at all, so the window's timing cannot be seen.)
struct DeleteAnswers
{
    const char* name;
    // Progress values the device reports before it is done; an empty list means a single, final
    // answer.
    std::vector<int> workingPercentages;
    // Delay of the delete's answers in milliseconds; 0 leaves them unscripted.
    int pauseMs;
};

void PrintTo (const DeleteAnswers& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteProgress : public DialogRig, public ::testing::WithParamInterface<DeleteAnswers>
{
};
} // namespace

// Deletes a project through the real table, button and confirmation, then polls the device and the
// window side by side to measure the time from the device's last answer to the closing of the
// progress window.
TEST_P (DeleteProgress, ProgressWindowOfADeleteClosesAboutHalfASecondAfterTheDevicesAnswer)
{
    rig.model().addProject (VelioDeviceModel::makeProject (1, "Song", 2));
    rig.model().addProject (VelioDeviceModel::makeProject (2, "Loaded", 1));
    rig.model().setCurrentProjectId (2);
    rig.model().setWorkingSteps (GetParam().workingPercentages);
    if (GetParam().pauseMs > 0)
        rig.model().scriptAll (VelioDeviceModel::kDelete,
                               VelioDeviceModel::Reply::delayed (std::chrono::milliseconds (GetParam().pauseMs)));
    rig.run (
        [&]
        {
            rig.plugVelio();
            ASSERT_TRUE (connected());
            // Waits for the table's own rows and not just for the project list, because the click
            // below depends on both rows being in place.
            ASSERT_TRUE (rig.waitFor (
                "both projects in the device table",
                [] { return VelioProjectListModel::getInstance()->getNumRows() == 2; }, 8000));
            // The table sorts by name: "Loaded" is row 0, "Song" row 1. Its rows
            // start below a 23-pixel header inside a 1-pixel border, 21 pixels each.
            const auto table = rig.findType ("VelioProjectListComponent");
            ASSERT_TRUE (table);
            // The offset down is 1 + 23 + 21 + 10 = 55: past border, header and row 0, then 10
            // pixels into row 1, which covers 45 to 65. A change to the row height, the header or
            // the sort order would make the click select something else.
            rig.clickInWindow (table->inWindow.getPosition() + juce::Point<int> (100, 1 + 23 + 21 + 10));
            const auto deleteButton =
                rig.findIf ([] (const ComponentState& c)
                            { return c.type == "juce::TextButton" && c.text == "DELETE" && c.inWindow.getX() < 400; });
            ASSERT_TRUE (deleteButton);
            // deleteButton is a copy from the moment of the search, so its enabled flag does not
            // follow the selection. The button is looked up again in each poll, with its address
            // used purely for comparison.
            ASSERT_TRUE (rig.waitForHere ("the device DELETE enabled",
                                          [&]
                                          {
                                              auto b = rig.findIf ([&] (const ComponentState& c)
                                                                   { return c.address == deleteButton->address; });
                                              return b && b->enabled;
                                          }));
            ASSERT_TRUE (rig.click (*deleteButton));
            // The text names the project, so this also proves that the click hit the row of "Song"
            // and not that of "Loaded".
            ASSERT_TRUE (rig.waitForHere ("the confirmation",
                                          [&]
                                          {
                                              const auto box = rig.topAlert();
                                              return box && box->description ==
                                                                "Delete Project. Deleting project Song. Are you sure?";
                                          }));
            rig.snapshot ("confirm the delete");
            ASSERT_TRUE (rig.clickInTopAlert ("OK"));

            // From here on the clock matters: poll the device and the window closely.
            const auto progressOpen = [&]
            {
                // The description tells the progress window from the confirmation, which is an
                // alert with the same title and may still be closing.
                const auto box = rig.topAlert();
                return box && box->description == "Delete Project. Deleting...";
            };
            // 0.0 stands for "not seen yet" in all three times.
            double answeredAt = 0.0, openedAt = 0.0, closedAt = 0.0;
            bool removed = false;
            size_t endingsBefore = rig.velio().answerEndings().size(), endingsAtRemoval = 0;
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 15000;
            while (juce::Time::getMillisecondCounterHiRes() < deadline && closedAt == 0.0)
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                // The device's last answer: the first answer the host finished
                // receiving once the model has dropped the project (it drops it
                // when it makes that answer, which may go out after a pause). No
                // poll answer can come between: the delete is in flight till then.
                const auto endings = rig.velio().answerEndings().size();
                if (answeredAt == 0.0)
                {
                    if (! removed && ! rig.model().project (1))
                    {
                        removed = true;
                        // Takes the count of the previous round, since the removal and the end of
                        // the answer can both fall between two polls. If the last round saw 7 and
                        // this one sees 8 with the project gone, 8 > 7 marks the answer at once.
                        // If the answer is still held back, the count stays at 7 and a later round
                        // marks it.
                        endingsAtRemoval = endingsBefore;
                    }
                    if (removed && endings > endingsAtRemoval)
                        answeredAt = now;
                }
                // Has to come after the block above. Updated earlier, it would equal the current
                // count, and an answer finished in this same round would be missed.
                endingsBefore = endings;
                const bool open = progressOpen();
                if (open && openedAt == 0.0)
                {
                    openedAt = now;
                    rig.snapshot ("deleting");
                }
                // Counts as closed only after having been seen open, so the time before the window
                // appears is not mistaken for its end. The clock is read afresh because the look
                // at the window is itself a message-thread round trip.
                if (! open && openedAt != 0.0)
                    closedAt = juce::Time::getMillisecondCounterHiRes();
                rig.letTimePass (5);
            }
            // Checked first because closedAt is 0.0 in this case too; the later check would
            // wrongly say that the window stayed open.
            if (openedAt == 0.0)
            {
                const auto box = rig.topAlert();
                rig.snapshot ("no progress window");
                FAIL() << "no progress window \"Deleting...\" opened; on top: "
                       << (box ? box->description : juce::String ("nothing"));
            }
            ASSERT_NE (answeredAt, 0.0) << "the device never finished the delete";
            ASSERT_NE (closedAt, 0.0) << "the progress window stayed open";
            const auto afterAnswer = closedAt - answeredAt;
            std::cout << GetParam().name << ": the progress window closed " << afterAnswer
                      << " ms after the device's answer\n";
            // 500 ms of stripes after the finish, plus up to a 100 ms poll and a timer tick.
            EXPECT_GE (afterAnswer, 400.0);
            // The expected time is 500 ms plus up to 100 ms and a tick, a little over 600. The
            // limits of 400 and 1000 leave room for the coarse polling on one side and a busy
            // machine on the other.
            EXPECT_LE (afterAnswer, 1000.0);
            rig.snapshot ("deleted");
            EXPECT_FALSE (rig.topAlert()) << "a box is left after the delete";
        });
}

// The first case sends 30 and 80 percent before it is done. The second has no such steps and holds
// its answer back for 300 ms, which gives the progress window time to open.
INSTANTIATE_TEST_SUITE_P (DeviceAnswers, DeleteProgress,
                          ::testing::Values (DeleteAnswers{"WorkingFirst", {30, 80}, 0},
                                             DeleteAnswers{"DoneAfterAPause", {}, 300}),
                          [] (const ::testing::TestParamInfo<DeleteAnswers>& info)
                          { return std::string (info.param.name); });
