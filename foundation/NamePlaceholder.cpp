#include "foundation/NamePlaceholder.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace infra
{

namespace
{
constexpr const char* kMarkerText = "VELIO Manager placeholder ";
constexpr size_t kMarkerTextBytes = 26;
constexpr size_t kIdDigits = 16;
static_assert (kMarkerTextBytes + kIdDigits + 1 == NamePlaceholder::kMarkerBytes, "marker text, id, newline");

std::string makeMarker()
{
    auto& random = juce::Random::getSystemRandom();
    const auto id = ((std::uint64_t) (std::uint32_t) random.nextInt() << 32) | (std::uint32_t) random.nextInt();
    char digits[kIdDigits + 1] = {};
    std::snprintf (digits, sizeof (digits), "%016" PRIx64, id);
    return std::string (kMarkerText) + digits + "\n";
}

bool isMarkerBytes (const char* bytes, size_t size)
{
    if (size != NamePlaceholder::kMarkerBytes || std::memcmp (bytes, kMarkerText, kMarkerTextBytes) != 0 ||
        bytes[size - 1] != '\n')
        return false;
    for (size_t i = kMarkerTextBytes; i < kMarkerTextBytes + kIdDigits; ++i)
        if (! ((bytes[i] >= '0' && bytes[i] <= '9') || (bytes[i] >= 'a' && bytes[i] <= 'f')))
            return false;
    return true;
}

// Reads the file named name (relative to atFd) when it is a regular file, not
// reached through a link, of a marker's size; opened without blocking, so a
// FIFO or device node of that name is never waited on. False otherwise.
bool readMarkerSized (int atFd, const char* name, juce::MemoryBlock& bytes, time_t* modified)
{
    const int fd = ::openat (atFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // One byte more than a marker: a file that grew meanwhile is no marker.
    const bool read = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) &&
                      st.st_size == (off_t) NamePlaceholder::kMarkerBytes &&
                      FileTools::readFromDescriptor (fd, 0, NamePlaceholder::kMarkerBytes + 1, bytes) == 0;
    ::close (fd);
    if (read && modified != nullptr)
        *modified = st.st_mtime;
    return read;
}
} // namespace

NamePlaceholder::Claim NamePlaceholder::claim (const juce::String& name, int& error)
{
    path = name.toStdString();
    marker.clear();

    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
    {
        if (errno == EEXIST)
            return Claim::kExists;
        error = errno;
        return Claim::kFailed;
    }

    const auto made = makeMarker();
    error = FileTools::writeToDescriptor (fd, made.data(), made.size());
    // Closed at once: FUSE keeps a file that is replaced while open under a
    // hidden name of its own. A close can report a write that failed late.
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
    {
        // Made a moment ago and never complete: nobody else's.
        ::unlink (path.c_str());
        return Claim::kFailed;
    }
    marker = made;
    return Claim::kClaimed;
}

bool NamePlaceholder::isStillOurs() const
{
    juce::MemoryBlock bytes;
    return ! marker.empty() && readMarkerSized (AT_FDCWD, path.c_str(), bytes, nullptr) &&
           bytes.getSize() == marker.size() && std::memcmp (bytes.getData(), marker.data(), marker.size()) == 0;
}

FileTools::MoveResult NamePlaceholder::renameOver (const char* from, int& error)
{
    if (! isStillOurs())
        return FileTools::MoveResult::kExists;
    if (::rename (from, path.c_str()) == 0)
    {
        marker.clear();
        return FileTools::MoveResult::kMoved;
    }
    error = errno;
    removeIfOurs();
    return FileTools::MoveResult::kFailed;
}

bool NamePlaceholder::removeIfOurs()
{
    if (! isStillOurs() || ::unlink (path.c_str()) != 0)
        return false;
    marker.clear();
    return true;
}

bool NamePlaceholder::isPlaceholderAt (int folderFd, const char* name, time_t& modified)
{
    juce::MemoryBlock bytes;
    return readMarkerSized (folderFd, name, bytes, &modified) &&
           isMarkerBytes (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

} // namespace infra
