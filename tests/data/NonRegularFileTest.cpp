// FIFOs, sockets and device nodes named like our files, and a folder in place
// of the settings file: none of them may hold up the program or pass silently.
#include "ProjectDataTestSupport.h"

#include "data/DirectorySettingManager.h"
#include "data/PcProjectListModel.h"
#include "data/ProjectDataManager.h"

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velio_test;

namespace
{
constexpr int kBoundMs = 5000;

juce::File makeFifo (const juce::File& file)
{
    EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0) << file.getFullPathName();
    return file;
}

// Runs work on a thread of its own and tells whether it ended within the
// bound. A reader stuck in the FIFO is released (a writer opens and closes
// it), so that a failing test still ends.
bool endsWithoutWaitingOn (const juce::File& fifo, std::function<void()> work)
{
    std::atomic<bool> done{false};
    std::thread worker (
        [&]
        {
            work();
            done = true;
        });

    for (int i = 0; i < kBoundMs && ! done; ++i)
        juce::Thread::sleep (1);
    const bool endedInTime = done;

    while (! done)
    {
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
        juce::Thread::sleep (10);
        if (fd >= 0)
            ::close (fd);
    }
    worker.join();
    return endedInTime;
}
} // namespace

TEST_F (ProjectTest, ThePcTableSkipsAFifoNamedLikeAProjectFileAndListsTheOthers)
{
    LogCapture log;
    const auto dir = folder.getChildFile ("data");
    ASSERT_TRUE (dir.createDirectory());
    ASSERT_TRUE (dir.getChildFile ("Song.prj").replaceWithData (makeProjectBlock ("Song").getData(), 4096));
    const auto fifo = makeFifo (dir.getChildFile ("x.prj"));

    auto& model = *PcProjectListModel::getInstance();
    const juce::Array<juce::File> files{fifo, dir.getChildFile ("Song.prj")};
    EXPECT_TRUE (endsWithoutWaitingOn (fifo, [&] { model.updateCollector (files); }));

    ASSERT_EQ (model.getNumRows(), 1);
    EXPECT_EQ (model.getItem (0)->name, "Song");
    EXPECT_EQ (model.getItem (0)->id, 1);
    EXPECT_EQ (log.logFileCount ("Not a regular file, skipped: " + fifo.getFullPathName()), 1) << log.logFileText();
}

TEST_F (ProjectTest, AFifoOfferedForACopyToTheDeviceIsRefusedWithoutWaiting)
{
    const auto fifo = makeFifo (folder.getChildFile ("x.prj"));
    auto& manager = *ProjectDataManager::getInstance();

    bool read = true;
    juce::MemoryBlock block;
    EXPECT_TRUE (endsWithoutWaitingOn (fifo, [&] { read = manager.convertFileToProjectInfo (fifo, block); }));
    EXPECT_FALSE (read);

    EXPECT_TRUE (endsWithoutWaitingOn (fifo, [&] { read = manager.convertFileToPatternInfo (fifo, block, 0); }));
    EXPECT_FALSE (read);
}

TEST_F (ProjectTest, AFifoInPlaceOfTheSettingsFileGivesTheDefaultFolderWithoutHoldingUpTheStart)
{
    LogCapture log;
    const auto file = DirectorySettingManager::dirSettingFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    makeFifo (file);

    EXPECT_TRUE (endsWithoutWaitingOn (file, [] { DirectorySettingManager::getInstance(); }));
    EXPECT_EQ (DirectorySettingManager::getInstance()->getDataDirectory(), DirectorySetting::defaultDataDirectory());
    EXPECT_EQ (log.logFileCount ("Not a regular file, skipped"), 1) << log.logFileText();

    // Quit replaces the FIFO with a real settings file.
    delete DirectorySettingManager::getInstanceWithoutCreating();
    struct stat st
    {
    };
    ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISREG (st.st_mode));
}

TEST_F (ProjectTest, AFolderInPlaceOfTheSettingsFileIsLoggedOnceAtStartWithWhatToDo)
{
    LogCapture log;
    const auto file = DirectorySettingManager::dirSettingFile();
    ASSERT_TRUE (file.createDirectory());

    DirectorySettingManager::getInstance();
    EXPECT_EQ (log.logFileCount ("is a folder, so the data folder setting cannot be saved. Move or delete that folder"),
               1)
        << log.logFileText();
    EXPECT_EQ (DirectorySettingManager::getInstance()->getDataDirectory(), DirectorySetting::defaultDataDirectory());

    delete DirectorySettingManager::getInstanceWithoutCreating();
    file.deleteRecursively();
}
