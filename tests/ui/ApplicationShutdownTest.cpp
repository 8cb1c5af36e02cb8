#include "UiTestSupport.h"

#include "data/DirectorySettingManager.h"
#include "data/ProjectDataManager.h"
#include "data/ProjectDataTestSupport.h"
#include "device/HidDeviceManager.h"
#include "device/HidSequenceManager.h"
#include "foundation/AsyncTask.h"
#include "foundation/KzxLog.h"
#include "foundation/ValueTreeTools.h"
#include "platform/hid/VirtualHidBus.h"
#include "support/SimulatedVelio.h"
#include "ui/AppProgressWindow.h"
#include "ui/ORVELD_QK3_Application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

using velio_test::runUntil;

namespace
{
constexpr juce::uint8 kImport = HidSequenceManager::kImportProjectData;

// The device link of the application on the in-memory bus with a simulated
// VELIO that sends a project of eight patterns, block by block.
class ApplicationShutdownTest : public ::testing::Test
{
protected:
    // The data folder, the import name and the device's answers are set, and the sequence manager
    // is handed to the device manager, before the device is plugged in, so a connection finds them
    // in place.
    ApplicationShutdownTest()
    {
        dataFolder.createDirectory();
        DirectorySettingManager::getInstance()->setDataDirectory (dataFolder.getFullPathName());
        ProjectDataManager::getInstance()->setProjectNameForImport ("Big Song");

        velio.setResponder (
            kImport,
            [] (juce::uint8, const juce::MemoryBlock& request) -> std::optional<velio_test::SimulatedVelio::Answer>
            {
                // The second of the two bytes selects the answer: {3, 1} returns the pattern block
                // for 3, and {x, 0} the project block made with {8}. The bytes are read only after
                // the size check.
                const auto* b = static_cast<const juce::uint8*> (request.getData());
                if (request.getSize() != 2)
                    return std::nullopt;
                if (b[1] == 0)
                    return velio_test::SimulatedVelio::Answer{kImport, velio_test::makeProjectBlock ("Big Song", {8})};
                if (b[1] == 1)
                    return velio_test::SimulatedVelio::Answer{kImport, velio_test::makePatternBlock (b[0])};
                // Abort: the end status "done".
                const juce::uint8 done = 1;
                return velio_test::SimulatedVelio::Answer{kImport, juce::MemoryBlock (&done, 1)};
            });

        HidDeviceManager::getInstance()->initialize (HidSequenceManager::getInstance());
        velio.plugInto (bus);
    }

    // Order matters: the window and the device link stop first, then the singletons go, and only
    // then are the device unplugged and the files removed that they may still have been using.
    ~ApplicationShutdownTest() override
    {
        AppProgressWindow::closeOpenWindow();
        HidDeviceManager::getInstance()->finish();
        juce::DeletedAtShutdown::deleteAll();
        HidDeviceManager::deleteInstance();
        velio.unplug();
        DirectorySettingManager::dirSettingFile().deleteFile();
        dataFolder.deleteRecursively();
    }

    // An import abort is a two-byte request ending in 2; {1, 1} is an ordinary pattern request and
    // does not count. The size is tested first so that byte 1 exists.
    bool sentAbort() const
    {
        for (const auto& request : velio.requests())
            if (request.dataType == kImport && request.payload.getSize() == 2 &&
                static_cast<const juce::uint8*> (request.payload.getData())[1] == 2)
                return true;
        return false;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    platform::VirtualHidBus bus;
    velio_test::SimulatedVelio velio;
    juce::File dataFolder = velio_test::makeUniqueTempFolder ("velio-shutdown");
};
} // namespace

TEST_F (ApplicationShutdownTest, QuittingDuringACopyFromTheDeviceAbortsItAndLeavesNoProjectFile)
{
    auto* manager = HidSequenceManager::getInstance();
    ASSERT_TRUE (runUntil ([manager] { return manager->connected.load(); }, 5000));

    manager->requestImportProjectData (1);
    // One pattern received out of eight puts the quit in the middle of the copy; the later check
    // for fewer than 8 shows that it was cut short, not completed.
    ASSERT_TRUE (runUntil ([manager] { return manager->importItem.receivedPatterns.load() >= 1; }, 10000));

    // A progress window is open, as the PROJECT page opens one.
    auto* window =
        new AppProgressWindow ({}, "Transferring...", true, true, manager->progress, manager->requestFinished);
    window->launchThread (juce::Thread::Priority::normal);
    ASSERT_NE (AppProgressWindow::getOpenWindow(), nullptr);

    EXPECT_TRUE (ORVELD_QK3_Application::settleRunningRequest (ORVELD_QK3_Application::kRequestEndWaitMs));

    EXPECT_EQ (AppProgressWindow::getOpenWindow(), nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_TRUE (sentAbort());
    EXPECT_EQ (manager->getRequestor()->currentDataType.load(), HidSequenceManager::kNone);
    EXPECT_LT (manager->importItem.receivedPatterns.load(), 8);
    EXPECT_EQ (dataFolder.getNumberOfChildFiles (juce::File::findFiles, "*.prj"), 0);
}

TEST_F (ApplicationShutdownTest, QuittingDuringACopyToTheDeviceSendsTheAbortAndWaitsForItsAnswer)
{
    constexpr juce::uint8 kQuery = HidSequenceManager::kQueryExportableProject;
    constexpr juce::uint8 kExport = HidSequenceManager::kExportProjectData;
    const juce::uint8 yes = 1;
    velio.setAnswer (kQuery, juce::MemoryBlock (&yes, 1));
    velio.setAnswer (kExport, juce::MemoryBlock (&yes, 1));

    juce::MemoryBlock project = velio_test::makeProjectBlock ("Out Song", {8});
    // makePatternBlock must supply at least 4096 bytes. Its temporary lives until append has
    // copied them; eight blocks add 32768 bytes to the project block.
    for (juce::uint8 p = 0; p < 8; ++p)
        project.append (velio_test::makePatternBlock (p).getData(), 4096);
    const auto file = dataFolder.getChildFile ("Out Song.prj");
    ASSERT_TRUE (file.replaceWithData (project.getData(), project.getSize()));

    auto* manager = HidSequenceManager::getInstance();
    ASSERT_TRUE (runUntil ([manager] { return manager->connected.load(); }, 5000));

    // The query is the one request made here; sentPatterns rising afterwards shows that the export
    // follows without another call.
    manager->requestQueryExportableProject (file, 8);
    ASSERT_TRUE (runUntil ([manager] { return manager->exportItem.sentPatterns.load() >= 1; }, 10000));

    EXPECT_TRUE (ORVELD_QK3_Application::settleRunningRequest (ORVELD_QK3_Application::kRequestEndWaitMs));

    // An export abort is a single byte 1, unlike the two-byte import abort that sentAbort looks
    // for.
    bool aborted = false;
    for (const auto& request : velio.requests())
        aborted = aborted || (request.dataType == kExport && request.payload.getSize() == 1 &&
                              static_cast<const juce::uint8*> (request.payload.getData())[0] == 1);

    EXPECT_TRUE (aborted);
    EXPECT_LT (manager->exportItem.sentPatterns.load(), 8);
    EXPECT_EQ (manager->getRequestor()->currentDataType.load(), HidSequenceManager::kNone);
    // The project file on the computer is left as it was.
    EXPECT_EQ (file.getSize(), (juce::int64) project.getSize());
}

TEST_F (ApplicationShutdownTest, WithNothingInFlightShutdownDoesNotWait)
{
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (ORVELD_QK3_Application::settleRunningRequest (ORVELD_QK3_Application::kRequestEndWaitMs));
    EXPECT_LT ((int) (juce::Time::getMillisecondCounter() - start), 1000);
    // With no request to end, no abort may reach the device either.
    EXPECT_TRUE (velio.requests().empty());
}

// A sequence manager whose thread is stuck in the middle of a step when the
// window closes: the end of a copy from the device, held up syncing the
// copy's file on a slow disk, holds the project data manager (as the answer
// handler does) and then moves the file into the data folder with it. The
// quit goes on without the thread and leaves the manager alive; then the
// process must end before the framework deletes the singletons that the step
// still uses, having saved the data-folder setting as every quit does and
// touched neither the copy's temporary file nor the data folder. Should the
// process go on, the statement does what the framework does after shutdown
// (the singletons go) and lets the step finish.
//
// The quit runs in a child process: the death test runs this test again
// there. Both processes have the same home (see TestMain.cpp), and with it
// the same temporary file, setting file, data folder and log.
TEST_F (ApplicationShutdownTest, AManagerThreadThatDoesNotStopIsLeftRunningAndTheProcessEndsBeforeWhatItUsesIsDeleted)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    constexpr int kStuckStepMs = 60000;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto quitDataFolder = home.getChildFile ("data folder of the stuck quit");
    const auto quitLog = home.getChildFile ("log of the stuck quit.txt");
    const auto tempFile = ProjectDataManager::dirTempFile();
    const auto settingFile = DirectorySettingManager::dirSettingFile();
    auto copy = velio_test::makeProjectBlock ("Big Song", {1});
    copy.append (velio_test::makePatternBlock (0).getData(), 4096);

    const auto quitWithAStuckStep = [&]
    {
        auto* manager = HidSequenceManager::getInstance();
        if (! runUntil ([manager] { return manager->connected.load(); }, 5000))
        {
            std::cerr << "the device did not connect\n";
            return;
        }

        quitDataFolder.createDirectory();
        DirectorySettingManager::getInstance()->setDataDirectory (quitDataFolder.getFullPathName());
        // This process ends in the quit, before the fixture would remove its
        // own folder.
        dataFolder.deleteRecursively();
        if (! tempFile.getParentDirectory().createDirectory() ||
            ! tempFile.replaceWithData (copy.getData(), copy.getSize()))
        {
            std::cerr << "the copy's temporary file could not be written\n";
            return;
        }
        infra::KzxLog::setDebuggerOverrideForTesting (false);
        infra::KzxLog::setLogFileForTesting (quitLog);

        struct Hold
        {
            juce::WaitableEvent entered;
            juce::WaitableEvent release;
            juce::WaitableEvent ended;
        };
        auto hold = std::make_shared<Hold>();
        struct StuckCopyStep : infra::IAsyncTask
        {
            explicit StuckCopyStep (std::shared_ptr<Hold> h) : hold (std::move (h)) {}
            void execute() override
            {
                auto* projects = ProjectDataManager::getInstance();
                hold->entered.signal();
                hold->release.wait (kStuckStepMs); // the sync
                projects->movePrj();
                hold->ended.signal();
            }
            std::shared_ptr<Hold> hold;
        };
        manager->postTask (new StuckCopyStep (hold), infra::IAsyncTaskBox::kDependOnThread);
        if (! hold->entered.wait (5000))
        {
            std::cerr << "the step did not start\n";
            return;
        }

        {
            ORVELD_QK3_Application app;
            app.shutdown();
        }
        // Still here: what the framework does next.
        juce::DeletedAtShutdown::deleteAll();
        hold->release.signal();
        hold->ended.wait (5000);
    };

    // Left by nothing but the quit itself.
    settingFile.deleteFile();
    quitLog.deleteFile();
    quitDataFolder.deleteRecursively();

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_EXIT (
        quitWithAStuckStep(), ::testing::ExitedWithCode (0),
        ::testing::AllOf (::testing::HasSubstr ("thread still running at quit: the sequence manager is not deleted"),
                          // The poll's timer and the pump found no HID device manager to bring back.
                          ::testing::Not (::testing::HasSubstr ("m_pListener == nullptr"))));
    const auto took = (int) (juce::Time::getMillisecondCounter() - start);
    std::cout << "the quit with a stuck sequence-manager thread took " << took
              << " ms, start of the process included\n";

    EXPECT_LT (took, kStuckStepMs / 2) << "the quit waited for the stuck step";
    juce::MemoryBlock left;
    EXPECT_TRUE (tempFile.loadFileAsData (left));
    EXPECT_EQ (left, copy) << "the copy's temporary file was touched";
    EXPECT_TRUE (quitDataFolder.isDirectory());
    EXPECT_EQ (quitDataFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << "something reached the data folder";
    EXPECT_EQ (infra::ValueTreeTools::fileToValueTree (settingFile)[DirectorySetting::dataDirectory_ID()].toString(),
               quitDataFolder.getFullPathName())
        << "the data-folder setting was not saved";
    EXPECT_TRUE (
        quitLog.loadFileAsString().contains ("thread still running at quit: the sequence manager is not deleted"));

    tempFile.deleteFile();
    quitDataFolder.deleteRecursively();
    quitLog.deleteFile();
}
