#pragma once

#include "foundation/FileTools.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace infra
{

/**
    A regular file held open for reading, which reads only while it is still
    the file that was opened, with the bytes it had then. Once another program
    has rewritten it in place, cut it short, appended to it, deleted it or put
    another file under its name, every read fails with kChanged. A change of
    its metadata alone (permissions, owner, extended attributes, access time,
    another hard link) is no change: reads go on.

    How a change is told: open reads the file's first maxBytes bytes (the
    whole of a project file) and keeps them; every read hands out bytes of
    that copy, so whatever is read comes from the file as it was opened, even
    where a change slipped past the checks below. A rewrite in place while
    open reads could leave the copy with the start of one version and the
    rest of another, and no time need tell (FAT through fusefat moves none
    with a write, exFAT through exfat-fuse keeps whole seconds): so open reads
    the kept bytes again through descriptors opened afresh on the name, each
    checked to be the same file at the same size and, through FUSE, read only
    once a write under way has finished; it keeps the copy once three reads
    in a row agree, and after eight that never did gives kChanged. A file
    that another program leaves half rewritten for the whole of those reads
    still passes for a version.

    Before each read, a new inode under the name, the file unlinked (no link
    left), another size or another modification time are a change. The change
    time moves with every write but with every change of metadata as well,
    and a program can set the modification time back after a write: so when
    the change time alone has moved, the file's kept bytes are read again
    from the descriptor and compared with the copy, all of them and not only
    those handed out so far (a rewrite of the bytes still to come would
    otherwise give the reader the first part of one file and the rest of
    another). Equal, the new change time is the one to compare with from then
    on; different, kChanged. Bytes past maxBytes are never read and count
    only through the size and times.

    Threads: one caller at a time (the copy to the device uses it on the
    "HidSequenceManager" thread alone); open, read, isUnchanged and close all
    update the descriptor, the copy and the change time to compare with, and
    the object keeps no lock. The descriptors of open's confirming reads are
    its own and closed before it returns.
*/
class PinnedFile
{
public:
    PinnedFile() = default;
    ~PinnedFile();

    /** Opens the file without blocking (a FIFO or device node named like it
        is never waited on), remembers what it is now and keeps a copy of its
        first maxBytes bytes (all of it when it is shorter). kRead when it was
        opened; kChanged when it changed while it was read, or was rewritten
        through every read; a file already open is closed first. */
    FileTools::ReadResult open (const juce::File& file, size_t maxBytes);

    bool isOpen() const noexcept { return fd >= 0; }
    const juce::File& getFile() const noexcept { return path; }

    /** The size the file had when it was opened. */
    juce::int64 getSize() const noexcept { return size; }

    /** True while the file is still the one that was opened, with the bytes
        it had then. */
    bool isUnchanged();

    /** Reads at most maxBytes from byte offset into out (emptied first); a
        read past the end, or past the bytes kept at open, gives what there
        is. kChanged when the file is no longer the one that was opened, with
        the bytes it had then. */
    FileTools::ReadResult read (juce::int64 offset, size_t maxBytes, juce::MemoryBlock& out);

    void close();

private:
    // kRead while unchanged; kChanged; kFailed when the bytes to compare
    // with the copy could not be read.
    FileTools::ReadResult check();
    // kRead once the reads after the copy's, each through a descriptor opened
    // afresh, give its bytes (kept of them) often enough in a row; kChanged
    // when they never do, or the name no longer leads to this file at its
    // size; kFailed when it could not be read.
    FileTools::ReadResult confirmCopy (size_t kept);
    // A new descriptor for reading the path, when it still leads to the file
    // held open, at its size, given once a write under way through FUSE has
    // finished; else -1, with kChanged or kFailed in result.
    int openAgain (FileTools::ReadResult& result) const;

    enum class OnDifference
    {
        kStop,
        kTakeTheNewBytes // the copy becomes what the descriptor gives
    };
    // kRead when the descriptor from gives the bytes of the copy, kChanged
    // when it gives others (which, with kTakeTheNewBytes, are the copy's
    // from then on, cut short where the descriptor's bytes end), kFailed
    // when it could not be read.
    FileTools::ReadResult compareWithCopy (int from, OnDifference onDifference);

    juce::File path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    juce::int64 size = 0;
    struct timespec modified
    {
    };
    struct timespec changed
    {
    };
    juce::MemoryBlock copy; // the file's first bytes as opened

    JUCE_DECLARE_NON_COPYABLE (PinnedFile)
};

} // namespace infra
