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

// Reads at open that must give the same bytes in a row, and the most it
// makes: a file rewritten now and then passes, one rewritten all the time is
// refused. A rewrite reaches the file in pieces (FUSE requests of 128 KiB on
// exFAT); where nothing holds a read back until the write under way is done
// (see openAgain), two reads in a row can both find the file between two
// pieces, three rarely do.
constexpr int kReadsToAgree = 3;
constexpr int kMostReads = 8;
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

    const int opened = FileTools::openForReading (file);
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

    // What was read must be one version of the file, and the file as it is
    // after the read: a write that landed meanwhile would otherwise be in the
    // copy.
    auto result = confirmCopy (kept);
    if (result == FileTools::ReadResult::kRead)
        result = check();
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
    const auto compared = compareWithCopy (fd, OnDifference::kStop);
    if (compared == FileTools::ReadResult::kRead)
        changed = now.st_ctim;
    return compared;
}

FileTools::ReadResult PinnedFile::confirmCopy (size_t kept)
{
    // A read that a rewrite in place overtakes holds the start of one version
    // and the rest of another, and where the times stand still through a write
    // (fusefat) or move in whole seconds (exfat-fuse) nothing else gives that
    // away. So the copy stands only once the reads after it give the same
    // bytes; when one differs, it is the one to confirm. Each goes through a
    // descriptor opened afresh: on fusefat one that is already open gives the
    // kernel's cached pages, and so the same torn read again.
    int agreeing = 1;
    for (int reads = 1; agreeing < kReadsToAgree; ++reads)
    {
        if (copy.getSize() != kept || reads == kMostReads)
            return FileTools::ReadResult::kChanged;

        auto opened = FileTools::ReadResult::kRead;
        const int again = openAgain (opened);
        if (again < 0)
            return opened;
        const auto compared = compareWithCopy (again, OnDifference::kTakeTheNewBytes);
        ::close (again);
        if (compared == FileTools::ReadResult::kFailed)
            return compared;
        agreeing = compared == FileTools::ReadResult::kRead ? agreeing + 1 : 1;
    }
    return FileTools::ReadResult::kRead;
}

int PinnedFile::openAgain (FileTools::ReadResult& result) const
{
    const int again = FileTools::openForReading (path);
    if (again < 0)
    {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
        {
            result = FileTools::ReadResult::kChanged; // gone from its name meanwhile
            return -1;
        }
        KzxLog::fprint ("Could not read " + path.getFullPathName() + ": " + FileTools::describeError (error));
        result = FileTools::ReadResult::kFailed;
        return -1;
    }

    // While the held descriptor is open, FUSE keeps the file's node number:
    // another number is another file. Its end is asked for as well: through
    // FUSE that waits for a write under way to finish (both take the file's
    // lock, which a write holds until it is done), so the read that follows
    // never finds the file still half rewritten by a write that the read
    // before it saw under way.
    struct stat st
    {
    };
    if (::fstat (again, &st) != 0)
        result = FileTools::ReadResult::kFailed;
    else if (! S_ISREG (st.st_mode) || st.st_dev != device || st.st_ino != inode || st.st_size != (off_t) size)
        result = FileTools::ReadResult::kChanged;
    else if (const auto end = ::lseek (again, 0, SEEK_END); end == (off_t) size)
        return again;
    else
        result = end < 0 ? FileTools::ReadResult::kFailed : FileTools::ReadResult::kChanged;
    ::close (again);
    return -1;
}

FileTools::ReadResult PinnedFile::compareWithCopy (int from, OnDifference onDifference)
{
    auto* kept = static_cast<char*> (copy.getData());
    const auto keptBytes = copy.getSize();
    bool differs = false;
    juce::MemoryBlock piece;
    for (size_t at = 0; at < keptBytes; at += kCompareBytes)
    {
        const auto bytes = std::min (kCompareBytes, keptBytes - at);
        const int readError = FileTools::readFromDescriptor (from, (juce::int64) at, bytes, piece);
        if (readError != 0)
        {
            KzxLog::fprint ("Could not read " + path.getFullPathName() + ": " + FileTools::describeError (readError));
            return FileTools::ReadResult::kFailed;
        }
        differs = differs || piece.getSize() != bytes || std::memcmp (piece.getData(), kept + at, bytes) != 0;
        if (! differs)
            continue;
        if (onDifference == OnDifference::kStop)
            return FileTools::ReadResult::kChanged;

        // The pieces before this one were equal: from here on the copy takes
        // what this read gives, and so holds all of it.
        std::memcpy (kept + at, piece.getData(), piece.getSize());
        if (piece.getSize() != bytes)
        {
            copy.setSize (at + piece.getSize());
            break;
        }
    }
    return differs ? FileTools::ReadResult::kChanged : FileTools::ReadResult::kRead;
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
