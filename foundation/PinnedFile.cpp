#include "foundation/PinnedFile.h"

#include "foundation/KzxLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace infra
{

namespace
{
bool sameTime (const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The kept bytes are compared in pieces of this size, so that a comparison
// needs no second copy of the whole file.
constexpr size_t kCompareBytes = 64 * 1024;

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer,
// and a device node may wait for its device.
int openForReading (const juce::File& file)
{
    return ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}
} // namespace

PinnedFile::~PinnedFile()
{
    close();
}

void PinnedFile::close()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    copy.reset();
}

FileTools::ReadResult PinnedFile::open (const juce::File& file, size_t maxBytes)
{
    close();
    path = file;

    const int opened = openForReading (file);
    if (opened < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileTools::ReadResult::kMissing : FileTools::ReadResult::kFailed;

    struct stat st
    {
    };
    if (::fstat (opened, &st) != 0)
    {
        ::close (opened);
        return FileTools::ReadResult::kFailed;
    }
    if (! S_ISREG (st.st_mode))
    {
        ::close (opened);
        KzxLog::fprint ("Not a regular file, skipped: " + file.getFullPathName());
        return FileTools::ReadResult::kNotRegular;
    }

    fd = opened;
    device = st.st_dev;
    inode = st.st_ino;
    size = (juce::int64) st.st_size;
    modified = st.st_mtim;
    changed = st.st_ctim;

    const auto kept = (juce::uint64) size < (juce::uint64) maxBytes ? (size_t) size : maxBytes;
    const int readError = FileTools::readFromDescriptor (fd, 0, kept, copy);
    if (readError != 0)
    {
        KzxLog::fprint ("Could not read " + path.getFullPathName() + ": " + FileTools::describeError (readError));
        close();
        return FileTools::ReadResult::kFailed;
    }

    // What was read must be the file as it is after the read: a write that
    // landed meanwhile would otherwise be in the copy.
    const auto result = copy.getSize() == kept ? check() : FileTools::ReadResult::kChanged;
    if (result != FileTools::ReadResult::kRead)
    {
        if (result == FileTools::ReadResult::kChanged)
            KzxLog::fprint ("Changed by another program while it was opened: " + path.getFullPathName());
        close();
    }
    return result;
}

bool PinnedFile::isUnchanged()
{
    return check() == FileTools::ReadResult::kRead;
}

FileTools::ReadResult PinnedFile::check()
{
    if (fd < 0)
        return FileTools::ReadResult::kFailed;

    // A rename over the name leaves this descriptor on the old file, which
    // may have lost its last link while the name shows another inode. A new
    // hard link raises the count, which is no change.
    struct stat now
    {
    };
    if (::fstat (fd, &now) != 0 || now.st_nlink == 0 || now.st_size != (off_t) size ||
        ! sameTime (now.st_mtim, modified))
        return FileTools::ReadResult::kChanged;

    struct stat named
    {
    };
    if (::stat (path.getFullPathName().toRawUTF8(), &named) != 0 || named.st_dev != device || named.st_ino != inode)
        return FileTools::ReadResult::kChanged;

    if (sameTime (now.st_ctim, changed))
        return FileTools::ReadResult::kRead;

    // The change time alone moved: a change of metadata, or a write whose
    // modification time was set back. Only the bytes tell which.
    const auto compared = compareWithCopy (fd);
    if (compared == FileTools::ReadResult::kRead)
        changed = now.st_ctim;
    return compared;
}

FileTools::ReadResult PinnedFile::compareWithCopy (int from) const
{
    const auto* kept = static_cast<const char*> (copy.getData());
    juce::MemoryBlock piece;
    for (size_t at = 0; at < copy.getSize(); at += kCompareBytes)
    {
        const auto bytes = std::min (kCompareBytes, copy.getSize() - at);
        const int readError = FileTools::readFromDescriptor (from, (juce::int64) at, bytes, piece);
        if (readError != 0)
        {
            KzxLog::fprint ("Could not read " + path.getFullPathName() + ": " + FileTools::describeError (readError));
            return FileTools::ReadResult::kFailed;
        }
        if (piece.getSize() != bytes || std::memcmp (piece.getData(), kept + at, bytes) != 0)
            return FileTools::ReadResult::kChanged;
    }
    return FileTools::ReadResult::kRead;
}

FileTools::ReadResult PinnedFile::read (juce::int64 offset, size_t maxBytes, juce::MemoryBlock& out)
{
    out.reset();
    if (fd < 0 || offset < 0)
        return FileTools::ReadResult::kFailed;

    const auto result = check();
    if (result != FileTools::ReadResult::kRead)
        return result;

    // From the copy: what the file held when it was opened, and holds still.
    if (offset < (juce::int64) copy.getSize())
        out.append (static_cast<const char*> (copy.getData()) + offset,
                    std::min (maxBytes, copy.getSize() - (size_t) offset));
    return FileTools::ReadResult::kRead;
}

} // namespace infra
