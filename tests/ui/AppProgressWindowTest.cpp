/*
 * Drives the progress window with its real thread and tells the ways it can close apart. The
 * fixture owns the progress value and the finished flag that the window works on; a finish is
 * reported by raising the flag, and a cancel is recognised by its log line. Once a window may have
 * closed, the tests ask isOpen() and no longer touch the pointer from launch.
 */
#include "UiTestSupport.h"

#include "device/HidDeviceManager.h"
#include "support/LogCapture.h"
#include "ui/AppAlertWindow.h"
#include "ui/AppProgressWindow.h"

#include <gtest/gtest.h>

using velio_test::ModalScript;
using velio_test::runUntil;
using velio_test::topmostAlert;

namespace
{
constexpr const char* kCancelLine = "Pressed Cancel Of ProgressWindow";

class AppProgressWindowTest : public ::testing::Test
{
protected:
    // The window goes first, as it uses members that die with the fixture; the singletons follow
    // while the JUCE member is still alive.
    ~AppProgressWindowTest() override
    {
        AppProgressWindow::closeOpenWindow();
        juce::DeletedAtShutdown::deleteAll();
        HidDeviceManager::deleteInstance();
    }

    AppProgressWindow* launch (bool hasCancelButton)
    {
        auto* window = new AppProgressWindow (hasCancelButton ? "" : "Delete Project",
                                              hasCancelButton ? "Transferring..." : "Deleting...", true,
                                              hasCancelButton, progress, finished);
        window->launchThread (juce::Thread::Priority::normal);
        return window;
    }

    static bool isOpen() { return AppProgressWindow::getOpenWindow() != nullptr; }

    juce::ScopedJuceInitialiser_GUI juce;
    std::atomic<double> progress{0.0};
    std::atomic<bool> finished{false};
};
} // namespace

TEST_F (AppProgressWindowTest, ClosesAboutHalfASecondAfterTheFinishAndClearsTheFlag)
{
    velio_test::LogCapture log;
    auto* window = launch (false);
    ASSERT_TRUE (runUntil ([window] { return window->getAlertWindow()->isCurrentlyModal (false); }));
    EXPECT_EQ (window->getAlertWindow()->getName(), "Delete Project");
    EXPECT_EQ (window->getAlertWindow()->getNumButtons(), 0);

    progress = 0.4;
    // Still open while the flag stays down, however long that takes.
    EXPECT_FALSE (runUntil ([] { return ! isOpen(); }, 400));

    // Taken before the flag is raised, so the measured time cannot come out shorter than the real
    // one. The unsigned subtraction stays right if the millisecond counter wraps.
    const auto finishedAt = juce::Time::getMillisecondCounter();
    finished = true;
    ASSERT_TRUE (runUntil ([] { return ! isOpen(); }));
    const auto closedAfter = (int) (juce::Time::getMillisecondCounter() - finishedAt);

    EXPECT_GE (closedAfter, 450);
    EXPECT_LT (closedAfter, 2000);
    EXPECT_FALSE (finished.load());
    EXPECT_FALSE (log.contains (kCancelLine));
}

TEST_F (AppProgressWindowTest, AFinishReportedBeforeTheThreadLooksStillClosesTheWindow)
{
    // Raised before launch, so the thread cannot see it change from false to true and has to act
    // on the value itself.
    finished = true;
    launch (false);
    ASSERT_TRUE (runUntil ([] { return ! isOpen(); }));
    EXPECT_FALSE (finished.load());
}

TEST_F (AppProgressWindowTest, CancelLogsAndClosesAtOnceLeavingTheFlagAlone)
{
    velio_test::LogCapture log;
    auto* window = launch (true);
    ASSERT_TRUE (runUntil ([window] { return window->getAlertWindow()->isCurrentlyModal (false); }));
    auto* cancel = velio_test::findButton (*window->getAlertWindow(), "Cancel");
    ASSERT_NE (cancel, nullptr);

    const auto pressedAt = juce::Time::getMillisecondCounter();
    // triggerClick delivers the click through the message queue, so the closing has to be waited
    // for.
    cancel->triggerClick();
    ASSERT_TRUE (runUntil ([] { return ! isOpen(); }));

    EXPECT_LT ((int) (juce::Time::getMillisecondCounter() - pressedAt), 1000);
    EXPECT_TRUE (log.contains (kCancelLine));
    EXPECT_FALSE (finished.load());
}

TEST_F (AppProgressWindowTest, ABoxOpenedOverTheWindowCountsAsACancel)
{
    velio_test::LogCapture log;
    auto* window = launch (true);
    ASSERT_TRUE (runUntil ([window] { return window->getAlertWindow()->isCurrentlyModal (false); }));

    bool closedUnderTheBox = false;
    // Made before the box is shown, because its step has to run while showOkBox is waiting. The
    // step dismisses the box only after the window has gone, so the window's closing cannot be a
    // result of the box's.
    ModalScript script ({
        [&]
        {
            if (isOpen())
                return false;
            closedUnderTheBox = true;
            if (auto* box = topmostAlert())
                box->exitModalState (1);
            return true;
        },
    });

    AppAlertWindow::showOkBox ({AppAlertWindow::kWarningIcon, {}, "Communication Error (0011)"});

    EXPECT_FALSE (script.timedOut());
    EXPECT_TRUE (closedUnderTheBox);
    EXPECT_TRUE (log.contains (kCancelLine));
}

TEST_F (AppProgressWindowTest, ClosingForShutdownEndsTheThreadWithoutACancel)
{
    velio_test::LogCapture log;
    auto* window = launch (true);
    ASSERT_TRUE (runUntil ([window] { return window->isThreadRunning(); }));

    AppProgressWindow::closeOpenWindow();
    EXPECT_FALSE (isOpen());
    // Checked without running messages in between: closeOpenWindow has to finish the work before
    // it returns.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_FALSE (log.contains (kCancelLine));
}
