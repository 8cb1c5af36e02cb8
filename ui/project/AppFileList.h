#pragma once

#include "ui/project/AppFileFilter.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>

// The listing of the data folder behind the PC project table: the entries of
// one folder that AppFileFilter accepts, hidden ones left out, sorted by name
// (natural order: letters without regard to case, digit runs by value).
//
// Each scan reads the whole folder on the given time-slice thread and sorts
// once; the previous listing stays in place until the new one is complete and
// then replaces it in one step, followed by one change broadcast (delivered
// on the message thread). A timer on the message thread rescans whenever the
// folder's modification time differs from the one last read: files added,
// removed or renamed in the folder change it, rewriting a file does not.
//
// Threads: setDirectory, refresh, the timer and the destructor on the
// message thread; the scan on the time-slice thread. The published listing
// is guarded by listLock; root and typeFlags belong to the message thread and
// are copied for the scan before it is queued.
class AppFileList : public juce::ChangeBroadcaster,
                    public juce::Timer,
                    private juce::TimeSliceClient
{
public:
    static constexpr int kCheckIntervalMs = 1000;

    // Reads no folder yet; starts the 1000 ms check.
    explicit AppFileList (juce::TimeSliceThread& threadToUse);

    // Stops the check and takes the scan off the thread before the filter,
    // which the scan calls, goes.
    ~AppFileList() override;

    // Lists the folder. Rescans only when the folder or the two flags differ
    // from the current ones; another folder empties the listing at once.
    // Stores the folder's modification time for the check.
    void setDirectory (const juce::File& directory, bool includeDirectories, bool includeFiles);

    // Reads the folder again. A folder that does not exist empties the listing.
    void refresh();

    const juce::File& getDirectory() const { return root; }
    const AppFileFilter& getFilter() const { return filter; }

    int getNumFiles() const;
    // The entry at index in listing order, or a default File.
    juce::File getFile (int index) const;
    juce::Array<juce::File> getFiles() const;

    // True from the moment a scan is queued until its listing is published.
    bool isStillLoading() const { return scanning.load(); }

    void timerCallback() override;

    // One scan: the entries of directory named by typeFlags (the framework's
    // File::TypesOfFileToFind) that the filter accepts, sorted by name. Gives
    // up, returning false, as soon as stop is set.
    static bool scan (const juce::File& directory, int typeFlags, const juce::FileFilter& filter,
                      const std::atomic<bool>& stop, juce::Array<juce::File>& result);

    // The folder's modification time to the millisecond, or the zero time for
    // a folder that does not exist. The framework's own reading keeps whole
    // seconds only, which would hide a file copied in during the second in
    // which the folder was last read.
    static juce::Time readModificationTime (const juce::File& directory);

private:
    int useTimeSlice() override;

    // Sets the stop flag and waits until the thread no longer runs the scan.
    void stopScan();
    void publish (juce::Array<juce::File>&& newFiles);

    const AppFileFilter filter;
    juce::Time lastModificationTime;

    juce::TimeSliceThread& thread;
    juce::File root;
    int typeFlags = 0; // 0 until setDirectory names what to list

    // Copies for the scan thread, set before the scan is queued.
    juce::File scanRoot;
    int scanTypeFlags = 0;

    std::atomic<bool> stopRequested { false };
    std::atomic<bool> scanning { false };

    juce::CriticalSection listLock;
    juce::Array<juce::File> files;

    JUCE_DECLARE_NON_COPYABLE (AppFileList)
};
