#pragma once

#include "foundation/FileTools.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace infra
{

/**
    A regular file held open for reading, which reads only while it is still
    the file that was opened and unchanged: the same file under its name, of
    the same size, with the same modification and change times. Whatever is
    read from it therefore comes from the file as it was when it was opened;
    once another program has rewritten it in place, cut it short or put
    another file under its name, every read fails with kChanged.

    Each read is checked before and after, so a write that lands while the
    bytes are being read is caught as well.

    Threads: one caller at a time; the object itself keeps no lock.
*/
class PinnedFile
{
public:
    PinnedFile() = default;
    ~PinnedFile();

    /** Opens the file without blocking (a FIFO or device node named like it
        is never waited on) and remembers what it is now. kRead when it was
        opened; a file already open is closed first. */
    FileTools::ReadResult open (const juce::File& file);

    bool isOpen() const noexcept { return fd >= 0; }
    const juce::File& getFile() const noexcept { return path; }

    /** The size the file had when it was opened. */
    juce::int64 getSize() const noexcept { return size; }

    /** True while the file is still the one that was opened, unchanged. */
    bool isUnchanged() const;

    /** Reads at most maxBytes from byte offset into out (emptied first).
        kChanged when the file is no longer the one that was opened. */
    FileTools::ReadResult read (juce::int64 offset, size_t maxBytes, juce::MemoryBlock& out) const;

    void close();

private:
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

    JUCE_DECLARE_NON_COPYABLE (PinnedFile)
};

} // namespace infra
