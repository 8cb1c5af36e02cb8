/*
 * Tests a filter for names ending in .prj and a folder listing that is filled by a background
 * thread. The fixture gives each test its own folder path, a running TimeSliceThread, an
 * AppFileList attached to that thread and a counter of change messages. Typically a test alters
 * the folder on disk and runs the message loop until the listing settles or a time limit passes.
 * The listing must be destroyed before the thread it was built with.
 */
#include "ui/project/AppFileFilter.h"
#include "ui/project/AppFileList.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace
{
// JUCE merges change messages that are sent before the loop delivers them, so the count can be
// lower than the number of changes. Tests should look for growth, not for an exact figure.
class ChangeCounter : public juce::ChangeListener
{
public:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

class AppFileListTest : public ::testing::Test
{
protected:
    AppFileListTest()
    {
        thread.startThread (juce::Thread::Priority::low);
        list->addChangeListener (&counter);
    }

    ~AppFileListTest() override
    {
        // The order matters: the list goes while its thread and listener still exist, then the
        // thread gets up to 5 s to stop, and the folder is deleted when nothing scans it any more.
        list = nullptr;
        thread.stopThread (5000);
        folder.deleteRecursively();
    }

    // Runs the message loop until the condition holds or the time is up.
    bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        // The condition comes before the clock, so it is tested at least once and again after the
        // last 10 ms step.
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return true;
    }

    bool waitForListing (const juce::StringArray& names, int timeoutMs = 5000)
    {
        // The names are compared in order, so this checks the sorting too. The loading flag is
        // needed because the old listing stays visible during a refresh and could match by itself.
        return waitFor ([&] { return ! list->isStillLoading() && listedNames() == names; }, timeoutMs);
    }

    juce::StringArray listedNames() const
    {
        juce::StringArray names;
        for (const auto& f : list->getFiles())
            names.add (f.getFileName());
        return names;
    }

    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    static void touch (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("x")); }

    juce::ScopedJuceInitialiser_GUI juce;
    // This is only an unused path: nothing exists there until a test calls createDirectory(),
    // which the test of a missing folder relies on.
    juce::File folder = juce::File::createTempFile ("velio-filelist");
    juce::TimeSliceThread thread { "PcProjectListComponent" };
    // Has to follow the thread, which its initialiser uses.
    std::unique_ptr<AppFileList> list = std::make_unique<AppFileList> (thread);
    ChangeCounter counter;
};
} // namespace

TEST (AppFileFilterTest, AcceptsFileNamesEndingInPrjExactlyAndEveryFolder)
{
    struct Case
    {
        const char* name;
        bool suitable;
    };
    const Case cases[] = {
        { "Song_20240305_140327.prj", true },
        { ".prj", true },
        { "with space.prj", true },
        { "UPPER.PRJ", false }, // Linux file names are case-sensitive
        { "mixed.Prj", false },
        { "song.prj.bak", false },
        { "song.prjx", false },
        { "prj", false },
    };

    AppFileFilter filter;
    // None of these paths is created, so the filter has to judge by the name and not by what is on
    // disk.
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (const auto& c : cases)
        EXPECT_EQ (filter.isFileSuitable (dir.getChildFile (c.name)), c.suitable) << c.name;

    EXPECT_TRUE (filter.isDirectorySuitable (dir.getChildFile ("any folder")));
    EXPECT_EQ (filter.getDescription(), juce::String ("prj files (*.prj)"));
}

TEST_F (AppFileListTest, ListsTheFolderPrjFilesInNaturalNameOrderOnceTheScanHasEnded)
{
    ASSERT_TRUE (folder.createDirectory());
    // Natural order ignores case and reads digits as a number, so B9 comes before b10; plain
    // character order would put B9 ahead of a. Besides the names that the filter refuses, the
    // hidden file and the directory folder.prj must be left out although both end in .prj.
    for (auto name : { "b10.prj", "B9.prj", "a.prj", "UPPER.PRJ", "notes.txt", ".hidden.prj" })
        touch (folder.getChildFile (name));
    ASSERT_TRUE (folder.getChildFile ("folder.prj").createDirectory());

    list->setDirectory (folder, false, true);

    EXPECT_TRUE (waitForListing ({ "a.prj", "B9.prj", "b10.prj" })) << listedNames().joinIntoString (", ");
    EXPECT_EQ (list->getFile (0), folder.getChildFile ("a.prj"));
    // Index 3 is one past the last of the three files and gives an empty File.
    EXPECT_EQ (list->getFile (3), juce::File());
    EXPECT_EQ (list->getDirectory(), folder);
}

TEST_F (AppFileListTest, FollowsAFileCopiedInByAnotherProgramWithinAboutASecond)
{
    ASSERT_TRUE (folder.createDirectory());
    touch (folder.getChildFile ("first.prj"));
    list->setDirectory (folder, false, true);
    ASSERT_TRUE (waitForListing ({ "first.prj" }));

    // No refresh: only the modification-time check can find it.
    touch (folder.getChildFile ("second.prj"));
    EXPECT_TRUE (waitForListing ({ "first.prj", "second.prj" }, 3000));

    // Removing an entry changes the folder's modification time just as adding one does, so this
    // too is found without a refresh.
    ASSERT_TRUE (folder.getChildFile ("first.prj").deleteFile());
    EXPECT_TRUE (waitForListing ({ "second.prj" }, 3000));
}

TEST_F (AppFileListTest, AMissingFolderListsNothingUntilItExists)
{
    // The folder does not exist yet. Loading still has to end, and the path must stay watched,
    // because setDirectory is not called again once the folder appears.
    list->setDirectory (folder, false, true);
    EXPECT_TRUE (waitFor ([&] { return ! list->isStillLoading(); }));
    EXPECT_EQ (list->getNumFiles(), 0);

    ASSERT_TRUE (folder.createDirectory());
    touch (folder.getChildFile ("new.prj"));
    EXPECT_TRUE (waitForListing ({ "new.prj" }, 3000));

    // A listed folder that vanishes empties the listing.
    ASSERT_TRUE (folder.deleteRecursively());
    EXPECT_TRUE (waitForListing ({}, 3000));
}

TEST_F (AppFileListTest, TheSameFolderAgainChangesNothingAndAnotherEmptiesTheListingAtOnce)
{
    ASSERT_TRUE (folder.createDirectory());
    touch (folder.getChildFile ("a.prj"));
    list->setDirectory (folder, false, true);
    ASSERT_TRUE (waitForListing ({ "a.prj" }));
    // Delivers change messages still queued from the first scan, so they are not counted as coming
    // from the second folder.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const int changes = counter.changes;

    list->setDirectory (folder, false, true);
    EXPECT_FALSE (list->isStillLoading()) << "no rescan";
    EXPECT_EQ (list->getNumFiles(), 1);

    const auto other = folder.getChildFile ("other");
    ASSERT_TRUE (other.createDirectory());
    list->setDirectory (other, false, true);
    EXPECT_EQ (list->getNumFiles(), 0) << "emptied before the new scan ends";
    // The second folder is empty, so the number of files is 0 before and after its scan. Only the
    // grown counter shows that a change was announced.
    EXPECT_TRUE (waitFor ([&] { return ! list->isStillLoading() && counter.changes > changes; }));
    EXPECT_EQ (list->getNumFiles(), 0);
}

TEST_F (AppFileListTest, ARefreshKeepsTheOldListingUntilTheNewOneIsComplete)
{
    ASSERT_TRUE (folder.createDirectory());
    for (int i = 0; i < 300; ++i)
        touch (folder.getChildFile ("p" + juce::String (i) + ".prj"));
    list->setDirectory (folder, false, true);
    ASSERT_TRUE (waitFor ([&] { return ! list->isStillLoading(); }));
    ASSERT_EQ (list->getNumFiles(), 300);

    touch (folder.getChildFile ("p300.prj"));
    // The wait that follows does not run the message loop, so the background thread has to finish
    // the scan and put the new listing in place by itself.
    list->refresh();
    // Whenever it is looked at, the listing is the old one or the new one,
    // never a part of either.
    while (list->isStillLoading())
    {
        const auto n = list->getNumFiles();
        // A count such as 0 or 150 would mean that the old listing was cleared early or that a
        // half-filled one was visible.
        ASSERT_TRUE (n == 300 || n == 301) << n;
    }
    EXPECT_EQ (list->getNumFiles(), 301);
}

TEST_F (AppFileListTest, IsDestroyedSafelyWhileAScanIsUnderWay)
{
    ASSERT_TRUE (folder.createDirectory());
    // Many files make it likely that a scan is still running when the list is destroyed after 0 to
    // 4 ms.
    for (int i = 0; i < 3000; ++i)
        touch (folder.getChildFile ("p" + juce::String (i) + ".prj"));

    for (int round = 0; round < 5; ++round)
    {
        list = std::make_unique<AppFileList> (thread);
        list->setDirectory (folder, false, true);
        juce::Thread::sleep (round); // destroyed at various points of the scan
        list = nullptr;
    }
    // TimeSliceThread keeps plain pointers to its clients, so each list must have removed itself,
    // or the thread would go on calling a destroyed object.
    EXPECT_EQ (thread.getNumClients(), 0);
}
