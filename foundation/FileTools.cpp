#include "foundation/FileTools.h"

#include "foundation/KzxLog.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace infra
{

namespace
{
// Removes a folder tree without ever leaving it through a symbolic link: a
// link is unlinked itself, whatever it points to.
bool deleteTreeWithoutFollowingLinks (const juce::File& item)
{
    if (item.isSymbolicLink())
        return std::remove (item.getFullPathName().toRawUTF8()) == 0 || ! item.isSymbolicLink();

    bool worked = true;

    if (item.isDirectory())
        for (const auto& child :
             item.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            worked = deleteTreeWithoutFollowingLinks (child) && worked;

    return item.deleteFile() && worked;
}

// Replaces the destination by a copy made beside it, for moves between file
// systems: the old destination stays until the copy is complete.
bool copyIntoPlaceThenRemoveSource (const juce::File& destination, const juce::File& source)
{
    juce::TemporaryFile temp (destination, juce::TemporaryFile::useHiddenFile);

    if (! source.copyFileTo (temp.getFile()))
        return false;

    if (std::rename (temp.getFile().getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        return false;

    source.deleteFile();
    return destination.existsAsFile();
}

// Copies source into a destination that this call creates (O_EXCL), for moves
// between file systems. A destination that exists already is left alone.
FileTools::MoveResult copyIntoNewFile (const juce::File& destination, const juce::File& source)
{
    juce::MemoryBlock bytes;
    const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return FileTools::MoveResult::kFailed;
    struct stat st
    {
    };
    if (::fstat (in, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        ::close (in);
        return FileTools::MoveResult::kFailed;
    }

    const auto destinationPath = destination.getFullPathName().toRawUTF8();
    const int out = ::open (destinationPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0)
    {
        const int err = errno;
        ::close (in);
        return err == EEXIST ? FileTools::MoveResult::kExists : FileTools::MoveResult::kFailed;
    }

    bool ok = true;
    char buffer[65536];
    for (;;)
    {
        const auto n = ::read (in, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;)
        {
            const auto w = ::write (out, buffer + done, (size_t) (n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (! ok)
            break;
    }
    ok = ::fsync (out) == 0 && ok;
    ok = ::close (out) == 0 && ok;
    ::close (in);

    // A copy that is not whole never stands where the file should be.
    if (! ok)
    {
        ::unlink (destinationPath);
        return FileTools::MoveResult::kFailed;
    }
    ::unlink (source.getFullPathName().toRawUTF8());
    return FileTools::MoveResult::kMoved;
}
} // namespace

FileTools::MoveResult FileTools::moveWithoutReplacing (const juce::File& destination, const juce::File& source)
{
    const auto from = source.getFullPathName().toRawUTF8();
    const auto to = destination.getFullPathName().toRawUTF8();

    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return MoveResult::kMoved;
    if (errno == EEXIST)
        return MoveResult::kExists;
    if (errno == EXDEV)
        return copyIntoNewFile (destination, source);

    // File systems without the flag: a hard link is made only where no name
    // exists, and then the old name goes.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
    {
        if (::link (from, to) == 0)
        {
            ::unlink (from);
            return MoveResult::kMoved;
        }
        if (errno == EEXIST)
            return MoveResult::kExists;
        if (errno == EXDEV)
            return copyIntoNewFile (destination, source);
    }
    return MoveResult::kFailed;
}

FileTools::ReadResult FileTools::readRegularFile (const juce::File& file, juce::int64 offset, size_t maxBytes,
                                                  juce::MemoryBlock& out, juce::int64* fileSize)
{
    out.reset();
    if (fileSize != nullptr)
        *fileSize = 0;

    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, and a device node may wait for its device.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::kMissing : ReadResult::kFailed;

    struct stat st
    {
    };
    if (::fstat (fd, &st) != 0)
    {
        ::close (fd);
        return ReadResult::kFailed;
    }
    if (! S_ISREG (st.st_mode))
    {
        ::close (fd);
        KzxLog::fprint ("Not a regular file, skipped: " + file.getFullPathName());
        return ReadResult::kNotRegular;
    }
    if (fileSize != nullptr)
        *fileSize = (juce::int64) st.st_size;

    if (offset < 0)
    {
        ::close (fd);
        return ReadResult::kFailed;
    }

    out.setSize (maxBytes, false);
    size_t total = 0;
    bool failed = false;
    while (total < maxBytes)
    {
        const auto n = ::pread (fd, static_cast<char*> (out.getData()) + total, maxBytes - total,
                                (off_t) (offset + (juce::int64) total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        total += (size_t) n;
    }
    ::close (fd);
    out.setSize (total, false);
    return failed ? ReadResult::kFailed : ReadResult::kRead;
}

bool FileTools::createParents (const juce::File& dir, bool)
{
    // A path ending in ":" names a volume root only on the original platform;
    // on Linux it is an ordinary folder name and is created like any other.
    if (dir.getFullPathName().isEmpty())
    {
        KZX_LOG_FAILED_CONDITION ("dir.getFullPathName().isNotEmpty()");
        return false;
    }

    const auto parent = dir.getParentDirectory();

    if (parent != dir && ! parent.exists())
        createParents (parent, false);

    return dir.createDirectory().wasOk() && dir.isDirectory();
}

bool FileTools::createAnyhow (const juce::File& target, bool)
{
    const auto parent = target.getParentDirectory();

    if (! parent.exists() && ! createParents (parent, false))
        return false;

    if (target.getFileExtension().isNotEmpty())
    {
        if (target.existsAsFile())
            target.deleteFile();

        // File::create() also counts an existing folder of that name as
        // success; only a file that is really there is.
        target.create();
        return target.existsAsFile();
    }

    target.createDirectory();
    return target.isDirectory();
}

bool FileTools::moveAnyhow (const juce::File& destination, const juce::File& source, bool)
{
    const auto parent = destination.getParentDirectory();

    if (! parent.exists() && ! createParents (parent, false))
        return false;

    if (destination == source)
        return source.exists();

    // A file onto a file (or onto nothing): rename() replaces the destination
    // in one step, so a move that fails never loses the file that was there.
    if (source.existsAsFile() && (destination.existsAsFile() || ! destination.exists()))
    {
        if (std::rename (source.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) == 0)
            return true;

        if (errno == EXDEV)
            return copyIntoPlaceThenRemoveSource (destination, source);

        return false;
    }

    return source.moveFileTo (destination);
}

bool FileTools::deleteWithSync (const juce::File& file)
{
    file.deleteFile();
    return ! file.exists() && ! file.isSymbolicLink();
}

void FileTools::deleteAllWithSync (const juce::File& dir)
{
    if (dir.getFullPathName().isEmpty())
        return;

    deleteTreeWithoutFollowingLinks (dir);
}

void FileTools::sync()
{
    ::sync();
}

} // namespace infra
