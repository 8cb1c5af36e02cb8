#include "foundation/PinnedFile.h"

#include "foundation/KzxLog.h"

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
}

FileTools::ReadResult PinnedFile::open (const juce::File& file)
{
    close();
    path = file;

    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, and a device node may wait for its device.
    const int opened = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
    return FileTools::ReadResult::kRead;
}

bool PinnedFile::isUnchanged() const
{
    if (fd < 0)
        return false;

    // A rewrite in place moves the change time (and usually the size); a
    // rename over the name leaves this descriptor on the old file, which
    // loses a link (a new change time) while the name shows another inode.
    struct stat now
    {
    };
    if (::fstat (fd, &now) != 0 || now.st_size != (off_t) size || ! sameTime (now.st_mtim, modified) ||
        ! sameTime (now.st_ctim, changed) || now.st_nlink == 0)
        return false;

    struct stat named
    {
    };
    return ::stat (path.getFullPathName().toRawUTF8(), &named) == 0 && named.st_dev == device && named.st_ino == inode;
}

FileTools::ReadResult PinnedFile::read (juce::int64 offset, size_t maxBytes, juce::MemoryBlock& out) const
{
    out.reset();
    if (fd < 0 || offset < 0)
        return FileTools::ReadResult::kFailed;

    if (! isUnchanged())
        return FileTools::ReadResult::kChanged;

    const int readError = FileTools::readFromDescriptor (fd, offset, maxBytes, out);

    if (readError != 0)
    {
        KzxLog::fprint ("Could not read " + path.getFullPathName() + ": " + FileTools::describeError (readError));
        return FileTools::ReadResult::kFailed;
    }

    // A write that landed while the bytes were read.
    if (! isUnchanged())
    {
        out.reset();
        return FileTools::ReadResult::kChanged;
    }
    return FileTools::ReadResult::kRead;
}

} // namespace infra
