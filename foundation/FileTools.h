#pragma once

#include <juce_core/juce_core.h>

namespace infra
{

/**
    File operations that create whatever is missing on the way, so that callers
    need not test for parent folders. None of them throws; each reports its
    outcome. The bool argument of createParents, createAnyhow and moveAnyhow is
    kept for callers and changes nothing.

    Neither delete function flushes the file system; only sync() does.
*/
class FileTools
{
public:
    /** Creates the folder and every missing folder above it. True when the
        folder exists as a folder afterwards. */
    static bool createParents (const juce::File& dir, bool unused);

    /** Creates the missing folders above the target, then: a name with an
        extension becomes an empty file (an existing file of that name is
        replaced by an empty one), a name without one becomes a folder (an
        existing folder is kept with its contents). True only when the file,
        or the folder, exists afterwards. */
    static bool createAnyhow (const juce::File& target, bool unused);

    /** What moveWithoutReplacing did. */
    enum class MoveResult
    {
        kMoved,  // the source is at the destination now
        kExists, // something of the destination's name exists; nothing moved
        kFailed  // nothing moved for another reason
    };

    /** Whether a move also puts the new name on the disk. */
    enum class Sync
    {
        kNo,
        kYes // the destination folder's entry, after the move
    };

    /** Moves a file onto a name that does not exist yet, in a step that
        never replaces: a file that appears at the destination meanwhile is
        kept and the result is kExists. Between file systems the file is
        copied to a hidden name beside the destination, put on the disk and
        only then given the destination's name, so no partial file ever
        stands under that name; the source is removed afterwards. On one file
        system the caller puts the source's data on the disk first (syncFile)
        when it must survive a crash. Where the file system can name a file
        neither by a rename that refuses to replace nor by a hard link (FAT
        and exFAT through FUSE), the name is claimed with a placeholder made
        with O_EXCL and the complete file is renamed over that placeholder of
        ours (NamePlaceholder); the name then holds the placeholder for a
        moment, never a partial file. The destination's folder must exist. On kFailed, errorNumber (when given)
        gets the errno of the step that failed. */
    static MoveResult moveWithoutReplacing (const juce::File& destination, const juce::File& source,
                                            Sync sync = Sync::kNo, int* errorNumber = nullptr);

    /** Removes from the folder what moves that ended midway (the program
        killed, the computer off) leave: the hidden copies that moves between
        file systems write, regular files named exactly as
        moveWithoutReplacing names its copy of a file ending in extension;
        and the placeholders that claim a name on file systems without
        hard links, files ending in extension that hold nothing but a
        placeholder's marker (NamePlaceholder). Only those last changed at
        least minimumAge ago, since a younger one may be another program's
        move under way. A user's file is never taken for either, and links
        are never followed. Each removal is logged; returns how many. */
    static int removeLeftoversOfInterruptedMoves (const juce::File& folder, const juce::String& extension,
                                                  juce::RelativeTime minimumAge);

    /** Whether both exist and lie on one file system (a rename between them
        is possible). */
    static bool isOnSameFileSystem (const juce::File& a, const juce::File& b);

    /** Writes the file's buffered data to the disk (fsync). False, with the
        errno in errorNumber when given, when that failed. */
    static bool syncFile (const juce::File& file, int* errorNumber = nullptr);

    /** Writes the folder's entries (a new name in it) to the disk. */
    static bool syncFolder (const juce::File& dir, int* errorNumber = nullptr);

    /** What readRegularFile found. */
    enum class ReadResult
    {
        kRead,       // bytes (maybe none) were read
        kMissing,    // nothing of that name
        kNotRegular, // a folder, FIFO, socket or device node: never read
        kFailed,     // it could not be opened or read
        kChanged     // another program changed it, or put another file under its name, since it was opened
    };

    /** Reads at most maxBytes from byte offset of a regular file into out
        (emptied first); fileSize gets the file's size. The file is opened
        without blocking and checked on the opened descriptor, so a FIFO or a
        device node named like our files, even one swapped in after a check
        of the path, is never waited on; it is logged once and skipped. */
    static ReadResult readRegularFile (const juce::File& file, juce::int64 offset, size_t maxBytes,
                                       juce::MemoryBlock& out, juce::int64* fileSize = nullptr);

    /** Opens the file for reading without blocking (a FIFO or device node
        of that name is never waited on) and without becoming the process's
        terminal. The descriptor, or -1 with errno set. */
    static int openForReading (const juce::File& file);

    /** Reads at most maxBytes from byte offset of an open descriptor into out
        (sized to what was read), until the end of the file. 0, or the errno
        of a failed read. */
    static int readFromDescriptor (int fd, juce::int64 offset, size_t maxBytes, juce::MemoryBlock& out);

    /** Writes all size bytes at the descriptor's position. 0, or the errno
        of the write that failed (EIO for one that wrote nothing). */
    static int writeToDescriptor (int fd, const void* data, size_t size);

    /** Creates the missing folders above the destination and moves the source
        onto it, replacing a file there. Destination first, source second.
        The destination is replaced in one step where the system allows it, so
        a failed move leaves the old destination in place. */
    static bool moveAnyhow (const juce::File& destination, const juce::File& source, bool unused);

    /** The system's text for an errno, for log lines. */
    static juce::String describeError (int errorNumber);

    /** Whether an errno says that the file or its folder may not be changed
        at all (a read-only file system, or no permission), as opposed to a
        file that is busy or missing. */
    static bool isNotWritableError (int errorNumber);

    /** Deletes the file (or empty folder, or link). True when nothing of that
        name exists afterwards; else errorNumber (when given) gets the errno. */
    static bool deleteWithSync (const juce::File& file, int* errorNumber = nullptr);

    /** Deletes the folder with everything in it. Symbolic links found inside
        are removed as links; what they point to is never touched. A link given
        as the folder itself is removed as a link. */
    static void deleteAllWithSync (const juce::File& dir);

    /** Asks the system to write all buffered file data to disk. */
    static void sync();
};

} // namespace infra
