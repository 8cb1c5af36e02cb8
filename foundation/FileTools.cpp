#include "foundation/FileTools.h"

#include "foundation/KzxLog.h"
#include "foundation/NamePlaceholder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace infra
{

namespace
{
// A copy between file systems is written under "." + the destination's name +
// kPartMark + up to 8 lowercase hex digits until it is complete.
constexpr const char* kPartMark = ".part-";

// Whether a name ends in extension and has more before it.
bool hasExtension (const std::string& name, const std::string& extension)
{
    return name.size() > extension.size() &&
           name.compare (name.size() - extension.size(), extension.size(), extension) == 0;
}

// Whether a name is exactly one that copyIntoNewFile gives the copy of a file
// whose name ends in extension (and has more before it). Bytes, not
// characters: a name in a folder need not be valid UTF-8.
bool isPartFileName (const std::string& name, const std::string& extension)
{
    const std::string mark (kPartMark);
    const auto at = name.rfind (mark);
    if (name.empty() || name[0] != '.' || at == std::string::npos || at == 0)
        return false;
    const auto digits = name.substr (at + mark.size());
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of ("0123456789abcdef") != std::string::npos)
        return false;
    return hasExtension (name.substr (1, at - 1), extension);
}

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

int openFolder (const juce::File& dir)
{
    return ::open (dir.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void setError (int* errorNumber, int value)
{
    if (errorNumber != nullptr)
        *errorNumber = value;
}

// Syncs a descriptor just opened (fd < 0: the open failed, errno says why)
// and closes it.
bool syncAndClose (int fd, int* errorNumber)
{
    if (fd < 0)
    {
        setError (errorNumber, errno);
        return false;
    }
    const bool ok = ::fsync (fd) == 0;
    if (! ok)
        setError (errorNumber, errno);
    ::close (fd);
    return ok;
}

// Claims the name with a placeholder of our own (O_EXCL never replaces),
// then renames the complete file over it: for file systems that have neither
// the renameat2 flag nor hard links (FAT and exFAT through FUSE, many network
// bridges). The rename replaces nothing but that placeholder, shown by its
// marker to be still ours just before; a placeholder that is no longer ours
// means another program took the name, and its file is kept.
FileTools::MoveResult renameOverPlaceholder (const char* from, const char* to, int& error)
{
    NamePlaceholder placeholder;
    switch (placeholder.claim (juce::String::fromUTF8 (to), error))
    {
    case NamePlaceholder::Claim::kClaimed:
        return placeholder.renameOver (from, error);
    case NamePlaceholder::Claim::kExists:
        return FileTools::MoveResult::kExists;
    case NamePlaceholder::Claim::kFailed:
        break;
    }
    return FileTools::MoveResult::kFailed;
}

// Gives a complete file its final name, never replacing: the renameat2 flag
// where the file system has it, else a hard link (made only where no name
// exists) and the removal of the old name, else a placeholder claimed first.
// On kFailed, error gets the errno.
FileTools::MoveResult linkIntoPlace (const char* from, const char* to, int& error)
{
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return FileTools::MoveResult::kMoved;
    if (errno == EEXIST)
        return FileTools::MoveResult::kExists;

    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
    {
        if (::link (from, to) == 0)
        {
            ::unlink (from);
            return FileTools::MoveResult::kMoved;
        }
        if (errno == EEXIST)
            return FileTools::MoveResult::kExists;
        // No hard links either (FUSE's FAT and exFAT say EPERM, others
        // ENOSYS or EOPNOTSUPP): what the link's errno says of the folder is
        // not to be trusted, the placeholder's own steps tell. A source or
        // folder that is not there is not worth a placeholder.
        if (errno != ENOENT && errno != ENOTDIR && errno != EXDEV)
            return renameOverPlaceholder (from, to, error);
    }
    error = errno;
    return FileTools::MoveResult::kFailed;
}

// For moves between file systems: the source is copied to a hidden name in
// the destination's folder, put on the disk, and only then given the
// destination's name. Whatever happens in between, even the end of the
// program, nothing partial ever stands under that name, and a destination
// that exists already is left alone.
FileTools::MoveResult copyIntoNewFile (const juce::File& destination, const juce::File& source, int& error)
{
    const int in = FileTools::openForReading (source);
    if (in < 0)
    {
        error = errno;
        return FileTools::MoveResult::kFailed;
    }
    struct stat st
    {
    };
    if (::fstat (in, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        error = S_ISREG (st.st_mode) ? errno : EINVAL;
        ::close (in);
        return FileTools::MoveResult::kFailed;
    }

    // Hidden, and not named like a project file, so no listing shows it.
    juce::String partPath;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt)
    {
        partPath = destination.getParentDirectory().getFullPathName() + "/." + destination.getFileName() + kPartMark +
                   juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
        out = ::open (partPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0)
    {
        error = errno;
        ::close (in);
        return FileTools::MoveResult::kFailed;
    }

    error = 0;
    char buffer[65536];
    for (;;)
    {
        const auto n = ::read (in, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        error = FileTools::writeToDescriptor (out, buffer, (size_t) n);
        if (error != 0)
            break;
    }
    if (error == 0 && ::fsync (out) != 0)
        error = errno;
    if (::close (out) != 0 && error == 0)
        error = errno;
    ::close (in);

    auto result = FileTools::MoveResult::kFailed;
    if (error == 0)
        result = linkIntoPlace (partPath.toRawUTF8(), destination.getFullPathName().toRawUTF8(), error);

    if (result == FileTools::MoveResult::kMoved)
        ::unlink (source.getFullPathName().toRawUTF8());
    else
        ::unlink (partPath.toRawUTF8());
    return result;
}
} // namespace

FileTools::MoveResult FileTools::moveWithoutReplacing (const juce::File& destination, const juce::File& source,
                                                       Sync sync, int* errorNumber)
{
    const auto from = source.getFullPathName();
    const auto to = destination.getFullPathName();

    int error = 0;
    auto result = linkIntoPlace (from.toRawUTF8(), to.toRawUTF8(), error);
    if (result == MoveResult::kFailed && error == EXDEV)
        result = copyIntoNewFile (destination, source, error);
    if (result == MoveResult::kFailed)
    {
        setError (errorNumber, error);
        return result;
    }

    if (result == MoveResult::kMoved && sync == Sync::kYes)
    {
        // The file is whole under its name; a folder entry that did not reach
        // the disk is logged, not undone.
        int folderError = 0;
        if (! syncFolder (destination.getParentDirectory(), &folderError))
            KzxLog::fprint ("Could not sync the folder " + destination.getParentDirectory().getFullPathName() + ": " +
                            describeError (folderError));
    }
    return result;
}

int FileTools::removeLeftoversOfInterruptedMoves (const juce::File& folder, const juce::String& extension,
                                                  juce::RelativeTime minimumAge)
{
    const int fd = openFolder (folder);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir (fd);
    if (dir == nullptr)
    {
        if (fd >= 0)
            ::close (fd);
        return 0;
    }

    // Named first and looked at after the listing, which a removal would
    // disturb. A placeholder stands under the final name itself.
    std::vector<std::string> names;
    const auto wanted = extension.toStdString();
    while (const auto* entry = ::readdir (dir))
        if (isPartFileName (entry->d_name, wanted) || hasExtension (entry->d_name, wanted))
            names.emplace_back (entry->d_name);

    int removed = 0;
    const auto now = std::time (nullptr);
    const auto oldEnough = [&] (time_t modified) { return (double) (now - modified) >= minimumAge.inSeconds(); };
    for (const auto& name : names)
    {
        struct stat st
        {
        };
        // Never through a link, and never a folder or a device node so named;
        // a move still under way (here or on another computer sharing the
        // folder) is young and stays.
        if (::fstatat (::dirfd (dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (st.st_mode) ||
            ! oldEnough (st.st_mtime))
            continue;

        const bool partFile = isPartFileName (name, wanted);
        if (! partFile)
        {
            // Only a file that holds nothing but a placeholder's marker: a
            // user's file of that name, empty or not, stays.
            time_t modified = 0;
            if (st.st_size != (off_t) NamePlaceholder::kMarkerBytes ||
                ! NamePlaceholder::isPlaceholderAt (::dirfd (dir), name.c_str(), modified) || ! oldEnough (modified))
                continue;
        }

        const auto path = folder.getFullPathName() + "/" + juce::String::fromUTF8 (name.c_str());
        const auto what = juce::String (partFile ? "the unfinished copy" : "the placeholder");
        if (::unlinkat (::dirfd (dir), name.c_str(), 0) == 0)
        {
            ++removed;
            KzxLog::fprint ("Removed " + path + ", " + what + " of an interrupted move");
        }
        else
        {
            KzxLog::fprint ("Could not remove " + what + " " + path + ": " + describeError (errno));
        }
    }
    ::closedir (dir);
    return removed;
}

bool FileTools::isOnSameFileSystem (const juce::File& a, const juce::File& b)
{
    struct stat first
    {
    };
    struct stat second
    {
    };
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 &&
           ::stat (b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev;
}

bool FileTools::syncFile (const juce::File& file, int* errorNumber)
{
    return syncAndClose (openForReading (file), errorNumber);
}

bool FileTools::syncFolder (const juce::File& dir, int* errorNumber)
{
    return syncAndClose (openFolder (dir), errorNumber);
}

FileTools::ReadResult FileTools::readRegularFile (const juce::File& file, juce::int64 offset, size_t maxBytes,
                                                  juce::MemoryBlock& out, juce::int64* fileSize)
{
    out.reset();
    if (fileSize != nullptr)
        *fileSize = 0;

    const int fd = openForReading (file);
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

    const bool failed = readFromDescriptor (fd, offset, maxBytes, out) != 0;
    ::close (fd);
    return failed ? ReadResult::kFailed : ReadResult::kRead;
}

int FileTools::openForReading (const juce::File& file)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, and a device node may wait for its device.
    return ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

int FileTools::writeToDescriptor (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    for (size_t done = 0; done < size;)
    {
        const auto w = ::write (fd, bytes + done, size - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return errno;
        if (w == 0)
            return EIO;
        done += (size_t) w;
    }
    return 0;
}

int FileTools::readFromDescriptor (int fd, juce::int64 offset, size_t maxBytes, juce::MemoryBlock& out)
{
    out.setSize (maxBytes, false);
    size_t total = 0;
    int readError = 0;
    while (total < maxBytes)
    {
        const auto n = ::pread (fd, static_cast<char*> (out.getData()) + total, maxBytes - total,
                                (off_t) (offset + (juce::int64) total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = errno;
        if (n <= 0)
            break;
        total += (size_t) n;
    }
    out.setSize (total, false);
    return readError;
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

bool FileTools::deleteWithSync (const juce::File& file, int* errorNumber)
{
    // remove() unlinks a file or a link and removes an empty folder; its
    // errno tells a file that may not be changed from one held elsewhere.
    if (std::remove (file.getFullPathName().toRawUTF8()) != 0 && errno != ENOENT)
    {
        setError (errorNumber, errno);
        return false;
    }
    return ! file.exists() && ! file.isSymbolicLink();
}

juce::String FileTools::describeError (int errorNumber)
{
    return juce::String (std::strerror (errorNumber));
}

bool FileTools::isNotWritableError (int errorNumber)
{
    return errorNumber == EROFS || errorNumber == EACCES || errorNumber == EPERM;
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
