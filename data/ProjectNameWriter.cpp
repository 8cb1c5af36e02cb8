#include "data/ProjectNameWriter.h"

#include "data/ProjectDataManager.h"
#include "foundation/FileTools.h"
#include "foundation/KzxLog.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Closes the descriptor on every way out; the explicit close() reports
// whether the kernel accepted the last of the data.
class ScopedFd
{
public:
    explicit ScopedFd (int fdToOwn) : fd (fdToOwn) {}
    ~ScopedFd()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int get() const { return fd; }

    bool close()
    {
        const auto result = ::close (fd);
        fd = -1;
        return result == 0;
    }

private:
    int fd;
    JUCE_DECLARE_NON_COPYABLE (ScopedFd)
};

bool readWhole (int fd, void* data, size_t size, off_t offset)
{
    auto* p = static_cast<char*> (data);
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::pread (fd, p + done, size - done, offset + (off_t) done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}

bool writeWhole (int fd, const void* data, size_t size, off_t offset)
{
    const auto* p = static_cast<const char*> (data);
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::pwrite (fd, p + done, size - done, offset + (off_t) done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}
} // namespace

ProjectNameWriter::Result ProjectNameWriter::rename (const juce::File& file, const juce::String& expectedOldName,
                                                     const juce::String& newName)
{
    const auto* utf8 = newName.toRawUTF8();
    const auto nameBytes = std::strlen (utf8);
    if (nameBytes > (size_t) ProjectDataManager::kMaxNameBytes)
    {
        KZX_LOG_FAILED_CONDITION ("nameBytes <= ProjectDataManager::kMaxNameBytes");
        return Result::kWriteFailed;
    }

    // No O_CREAT: a file deleted since it was listed must stay deleted, and
    // no O_TRUNC: every byte but the name field is kept.
    ScopedFd fd (::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0)
    {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == EISDIR)
            return Result::kNotThatProject;
        infra::KzxLog::fprint ("Could not open " + file.getFullPathName() +
                               " for writing: " + infra::FileTools::describeError (error));
        // A file that may not be written at all (a read-only data folder) is
        // not one that another program holds.
        return infra::FileTools::isNotWritableError (error) ? Result::kWriteFailed : Result::kCannotOpen;
    }

    // The checks are made on the open file itself, so that a file swapped in
    // under the same name between the listing and now is not written.
    struct stat info
    {
    };
    if (::fstat (fd.get(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < ProjectDataManager::kBlockBytes)
        return Result::kNotThatProject;

    juce::MemoryBlock block ((size_t) ProjectDataManager::kBlockBytes, true);
    if (! readWhole (fd.get(), block.getData(), block.getSize(), 0) ||
        ! ProjectDataManager::isMatchProjectInfoSignature (block) ||
        ProjectDataManager::extractNameFromProjectInfo (block.getData(), block.getSize()) != expectedOldName)
        return Result::kNotThatProject;

    // The name, its NUL, then zeros to the end of the 33-byte field.
    juce::uint8 field[ProjectDataManager::kNameFieldBytes] = {};
    std::memcpy (field, utf8, nameBytes);

    if (! writeWhole (fd.get(), field, sizeof (field), ProjectDataManager::kNameOffset))
    {
        const int error = errno;
        KZX_LOG_FAILED_CONDITION ("writeWhole (fd, field, 33, 4)");
        infra::KzxLog::fprint ("Could not write " + file.getFullPathName() + ": " +
                               infra::FileTools::describeError (error));
        return Result::kWriteFailed;
    }

    if (::fsync (fd.get()) != 0 || ! fd.close())
    {
        const int error = errno;
        KZX_LOG_FAILED_CONDITION ("fsync (fd) == 0 && close (fd) == 0");
        infra::KzxLog::fprint ("Could not write " + file.getFullPathName() + ": " +
                               infra::FileTools::describeError (error));
        return Result::kWriteFailed;
    }

    return Result::kRenamed;
}
