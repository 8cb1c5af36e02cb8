#pragma once

#include "data/ProjectItem.h"
#include "data/ProjectSaveFault.h"
#include "foundation/TaskDrivenThread.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace infra
{
class PinnedFile;
}

// What the computer knows about the projects on the device, and the project
// files (.prj) made from the device's blocks.
//
// Threads: the capacities and the current project id are written on the
// "HidSequenceManager" thread and read on the message thread (atomics). The
// name for the next copy from the device is set on the message thread and read
// on the "HidSequenceManager" thread under nameLock. The file operations run
// on the caller's thread (one copy at a time, on the "HidSequenceManager"
// thread); no task is ever posted to this object's own thread.
class ProjectDataManager : public infra::TaskDrivenThread, public juce::DeletedAtShutdown
{
public:
    // The device's unit of project data: a project info block or a pattern
    // info block.
    static constexpr int kBlockBytes = 4096;

    // Device project list: byte 0 = N, then N entries of 36 bytes
    // {u8 id, u16 BE pattern count, 33-byte name}, then u8 remaining project
    // capacity, u16 BE remaining pattern capacity, u8 id of the loaded project.
    static constexpr int kListEntryBytes = 36;
    static constexpr int kListTrailerBytes = 4;
    static constexpr int kListMinBytes = 1 + kListTrailerBytes;
    static constexpr int kNameFieldBytes = 33;
    static constexpr int kMaxNameBytes = 32;
    static constexpr int kMaxProjects = 128; // largest N and largest id
    static constexpr int kMaxPatternsPerProject = 1024;
    // The largest project file: its project info block and a block per pattern.
    static constexpr int kMaxProjectFileBytes = kBlockBytes * (1 + kMaxPatternsPerProject);

    // Project info block: pattern bitmaps of 8 bytes, one per track, 232 bytes apart.
    static constexpr int kNumTracks = 16;
    static constexpr int kNameOffset = 4;
    static constexpr int kBitmapOffset = 44;
    static constexpr int kTrackBlockBytes = 232;
    static constexpr int kBitmapBytes = 8;

    enum class ProjectListShape
    {
        kWellFormed,
        kWrongLength, // not 5 + 36 N bytes
        kOutOfRange   // N above 128, an id above 128 or a count above 1024
    };

    static ProjectDataManager* getInstance();

    // A priority of 0 or more starts the (idle) thread with that priority.
    explicit ProjectDataManager (int priority);
    ~ProjectDataManager() override;

    //==========================================================================
    // Device project list

    // The checks a list must pass before anything reads it; the lengths are
    // tested before any field is read.
    static ProjectListShape checkProjectList (const juce::MemoryBlock& list);

    // Entries that lie wholly inside the message, at most N.
    static int countCompleteListEntries (const juce::MemoryBlock& list);

    // Entry k of a list; the caller made sure it lies inside the message.
    // The name is read up to its first NUL, never beyond its 33 bytes, one
    // character per byte; the date stays empty.
    static ProjectItem readListEntry (const juce::MemoryBlock& list, int index);

    void resetRemainingCapacity();
    // Each reads its field behind the N entries; a list too short for it
    // leaves the value unchanged.
    void setRemainingProjectCapacity (juce::MemoryBlock& list);
    void setRemainingPatternCapacity (juce::MemoryBlock& list);
    void setCurrentProjectId (juce::MemoryBlock& list);

    //==========================================================================
    // Blocks

    static bool isMatchProjectInfoSignature (juce::MemoryBlock& block);
    static bool isMatchPatternInfoSignature (juce::MemoryBlock& block);
    static bool isMatchProjectInfoSignature (const void* data, size_t size);

    // Set bits of the 16 pattern bitmaps (0 to 1024); -1 for a short block.
    static int extractNumOfPatternsFromProjectInfo (juce::MemoryBlock& block);
    static int extractNumOfPatternsFromProjectInfo (const void* data, size_t size);

    // The name field of a project info block: up to the first NUL, at most
    // 32 bytes, one character per byte.
    static juce::String extractNameFromProjectInfo (const void* data, size_t size);

    //==========================================================================
    // Names

    // The check made before a rename is sent to the device: ASCII only, none
    // of \ / : * ? " < > | ~. The empty name passes.
    static bool isValidProjectName (juce::String name);

    // Whether the device's last project list has a row with this id / exactly
    // this name.
    bool isExistProjectId (int id);
    bool isExistProjectName (juce::String name);

    // A project name made safe as the start of a file name: separators,
    // control characters and leading dots are replaced by '_', so the name can
    // neither leave the folder nor hide the file.
    static juce::String toSafeFileNameStem (const juce::String& name);

    // Where a copy named projectName made at the given time goes: the name,
    // "_", the time as "%Y%m%d_%H%M%S" and ".prj", directly inside folder.
    // When that file exists, "_2", "_3", ... is put before ".prj". Returns a
    // default File when no such name lies directly inside the folder.
    // firstCounter starts the search further on (a name found free that was
    // taken before the move could claim it).
    static juce::File makeProjectFile (const juce::File& folder, const juce::String& projectName, juce::Time time,
                                       int firstCounter = 1);

    //==========================================================================
    // Project files

    // Append the whole block to the end of the file. Nothing is synced: the
    // file goes to the disk once, when movePrj moves it. A failure is logged
    // with the path and the system's reason and kept for takeSaveFault.
    bool convertProjectInfoToFile (juce::File file, juce::MemoryBlock& block);
    bool convertPatternInfoToFile (juce::File file, juce::MemoryBlock& block);

    // Block 0 of a project file. Succeeds only for a whole 4096-byte block
    // with the project signature in a file long enough for every pattern
    // block its bitmaps count.
    bool convertFileToProjectInfo (juce::File file, juce::MemoryBlock& block);
    // The same from a file held open for a whole copy: every block of the
    // copy comes from the file as it was when it was opened, or the read
    // fails (another program changed its bytes meanwhile, or put another file
    // under its name).
    bool convertFileToProjectInfo (infra::PinnedFile& file, juce::MemoryBlock& block);

    // Pattern block n (from 0), at byte 4096 (n + 1). Succeeds only for a
    // whole 4096-byte block that begins with "seq".
    bool convertFileToPatternInfo (juce::File file, juce::MemoryBlock& block, int n);
    bool convertFileToPatternInfo (infra::PinnedFile& file, juce::MemoryBlock& block, int n);

    // The temporary project file, emptied.
    juce::File createTempPrj();
    static juce::File dirTempFile();

    // Moves the temporary project file into the data folder under the name
    // of makeProjectFile (projectNameForImport, now). The move never replaces
    // a file: one that appears under the chosen name meanwhile is kept and the
    // next free name is taken. The file is synced to the disk once, before
    // it takes its name, and the folder after. False, logged with the path
    // and the system's reason, when it could not be moved; the temporary
    // file then stays where it was.
    bool movePrj();

    // Why the last write or move of a copy failed (kNone when none did since
    // the last call), and forgets it. Called on the thread that ran the
    // failing operation, right after it.
    ProjectSaveFault takeSaveFault();

    void setProjectNameForImport (const juce::String& name);
    juce::String getProjectNameForImport() const;

    //==========================================================================
    std::atomic<int> remainingProjectCapacity{-1}; // -1: not yet received
    std::atomic<int> remainingPatternCapacity{-1};
    std::atomic<int> currentProjectId{0};

    // block := 4096 zero bytes, then up to 4096 bytes of the file from
    // offset. Returns the number of bytes read, -1 when the file cannot be
    // opened or is no regular file (a FIFO or device node is never waited
    // on). fileSize gets the size of the file that was read.
    static int readBlock (const juce::File& file, juce::int64 offset, juce::MemoryBlock& block,
                          juce::int64* fileSize = nullptr);

private:
    // 0, or the errno of the failed open or write.
    static int appendBlock (const juce::File& file, const juce::MemoryBlock& block);
    bool appendBlockOrRecordFault (const juce::File& file, const juce::MemoryBlock& block);
    bool recordMoveFault (ProjectSaveFault fault, int error, const juce::File& where);
    static int readBlock (infra::PinnedFile& file, juce::int64 offset, juce::MemoryBlock& block);

    std::atomic<ProjectSaveFault> lastSaveFault{ProjectSaveFault::kNone};

    juce::CriticalSection nameLock;
    juce::String projectNameForImport;

    JUCE_DECLARE_NON_COPYABLE (ProjectDataManager)
};
