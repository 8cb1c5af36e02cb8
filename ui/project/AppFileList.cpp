/*
 * Keeps a folder's listing current by one-shot background scans. setDirectory and the timer both
 * lead to refresh, which stops the scan under way, copies its inputs and queues this object on the
 * thread. useTimeSlice then scans into a local array, swaps it in under listLock and announces the
 * change. Stopping always comes before the copies are rewritten, so the scan reads them without a
 * lock.
 */
#include "ui/project/AppFileList.h"

#include <algorithm>
#include <vector>

#include <sys/stat.h>

AppFileList::AppFileList (juce::TimeSliceThread& threadToUse) : thread (threadToUse)
{
    // Ticks before the first setDirectory do nothing: an empty root reads as the zero time, which
    // equals the initial lastModificationTime.
    startTimer (kCheckIntervalMs);
}

AppFileList::~AppFileList()
{
    stopTimer();
    stopScan();
}

void AppFileList::setDirectory (const juce::File& directory, bool includeDirectories, bool includeFiles)
{
    jassert (includeDirectories || includeFiles);

    if (directory != root)
    {
        // The old scan must have ended before the listing is emptied, or it could still publish
        // the former folder's files afterwards.
        stopScan();
        root = directory;
        typeFlags = 0; // forces the scan below
        publish ({});
    }

    const int newFlags = juce::File::ignoreHiddenFiles
                         | (includeDirectories ? juce::File::findDirectories : 0)
                         | (includeFiles ? juce::File::findFiles : 0);

    // Read before the scan is queued, so that whatever changes the folder
    // after the scan has read it also changes the time.
    lastModificationTime = readModificationTime (root);

    if (newFlags != typeFlags)
    {
        typeFlags = newFlags;
        refresh();
    }
}

void AppFileList::refresh()
{
    stopScan();

    if (typeFlags == 0)
        return;

    if (! root.isDirectory())
    {
        // An already empty listing is not announced again.
        if (getNumFiles() > 0)
            publish ({});
        return;
    }

    scanRoot = root;
    scanTypeFlags = typeFlags;
    // Cleared only after stopScan has returned and before the client is added; a flag still set
    // would make the new scan give up.
    stopRequested = false;
    scanning = true;
    thread.addTimeSliceClient (this);
}

void AppFileList::stopScan()
{
    // Set before the removal, which blocks until a running callback returns, so that the wait
    // lasts about one entry rather than a whole folder.
    stopRequested = true;
    // Waits for a scan under way on the thread: it sees the flag and gives up.
    thread.removeTimeSliceClient (this);
    scanning = false;
}

void AppFileList::publish (juce::Array<juce::File>&& newFiles)
{
    {
        const juce::ScopedLock sl (listLock);
        // After the swap newFiles holds the old listing, which is released outside the lock.
        files.swapWith (newFiles);
    }
    sendChangeMessage();
}

int AppFileList::useTimeSlice()
{
    juce::Array<juce::File> result;
    // scanning stays as it is on this path, since stopScan clears it once the client is off the
    // thread.
    if (! scan (scanRoot, scanTypeFlags, filter, stopRequested, result))
        return -1; // abandoned: whoever stopped it decides what comes next

    {
        const juce::ScopedLock sl (listLock);
        files.swapWith (result);
    }
    // Cleared before the announcement, so a listener that asks isStillLoading sees this scan as
    // finished.
    scanning = false;
    sendChangeMessage();

    return -1; // one scan per request; the thread drops the client
}

bool AppFileList::scan (const juce::File& directory, int typeFlagsToUse, const juce::FileFilter& fileFilter,
                        const std::atomic<bool>& stop, juce::Array<juce::File>& result)
{
    struct Entry
    {
        juce::String name;
        juce::File file;
    };
    // Names are stored once per entry so that the comparisons need not extract them again. The
    // natural order puts "p2.prj" before "p10.prj".
    std::vector<Entry> entries;

    for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", typeFlagsToUse))
    {
        if (stop.load (std::memory_order_relaxed))
            return false;

        const auto& file = entry.getFile();
        if (entry.isDirectory() ? fileFilter.isDirectorySuitable (file) : fileFilter.isFileSuitable (file))
            entries.push_back ({ file.getFileName(), file });
    }

    // Sorted once, after the whole folder was read.
    std::sort (entries.begin(), entries.end(),
               [] (const Entry& a, const Entry& b) { return a.name.compareNatural (b.name) < 0; });

    result.clearQuick();
    result.ensureStorageAllocated ((int) entries.size());
    for (auto& e : entries)
        result.add (std::move (e.file));

    // Catches a stop that came during the sort, after the loop's last check.
    return ! stop.load();
}

int AppFileList::getNumFiles() const
{
    const juce::ScopedLock sl (listLock);
    return files.size();
}

juce::File AppFileList::getFile (int index) const
{
    const juce::ScopedLock sl (listLock);
    return files[index];
}

juce::Array<juce::File> AppFileList::getFiles() const
{
    const juce::ScopedLock sl (listLock);
    return files;
}

juce::Time AppFileList::readModificationTime (const juce::File& directory)
{
    struct stat info {};
    if (directory == juce::File() || ::stat (directory.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    // Seconds and nanoseconds are joined as milliseconds: 5 s and 123456789 ns give 5123.
    return juce::Time ((juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000);
}

void AppFileList::timerCallback()
{
    const auto time = readModificationTime (root);
    // Tests for any difference, not for a later time. A folder that vanishes reads as the zero
    // time, and the refresh then empties the listing.
    if (time != lastModificationTime)
    {
        lastModificationTime = time;
        refresh();
    }
}
