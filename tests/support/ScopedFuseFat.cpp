/*
 * Builds a small FAT or exFAT image in a temporary folder and mounts it through FUSE, or records
 * why that was impossible. The constructor checks for root and /dev/fuse, then mount() creates the
 * image, formats it and attaches it, running each outside program through run(). Whichever step
 * fails first leaves its text in m_reason. Teardown goes the other way: the mount, the loop
 * device, then the image folder, which must last longest because run() keeps its log there.
 */
#include "tests/support/ScopedFuseFat.h"

#include "tests/support/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velio_test
{

namespace
{
constexpr juce::int64 kImageBytes = 8 * 1024 * 1024;

// The program's full path: the search path first, then the folders where
// Debian puts tools for root, which a user's search path may lack.
std::string findProgram(const std::string& name)
{
    juce::StringArray folders;
    folders.addTokens(juce::String(std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""), ":", "");
    folders.addArray({"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    for (const auto& folder : folders)
    {
        const auto candidate = folder + "/" + juce::String(name);
        // An empty search path entry is skipped; joined with the name it would point into the root
        // folder, as in "/losetup".
        if (folder.isNotEmpty() && ::access(candidate.toRawUTF8(), X_OK) == 0)
            return candidate.toStdString();
    }
    return {};
}

const char* packageOf(const std::string& program)
{
    if (program == "fusefat")
        return "fusefat";
    if (program == "mkfs.fat")
        return "dosfstools";
    if (program == "mkfs.exfat")
        return "exfatprogs";
    if (program == "mount.exfat-fuse")
        return "exfat-fuse";
    // Whatever is not named above falls through to here, which for this file's calls means
    // losetup. A new program from another package needs its own case.
    return "util-linux";
}

dev_t deviceOf(const juce::File& file)
{
    struct stat st
    {
    };
    // 0 stands for a folder whose status cannot be read.
    return ::stat(file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_dev : 0;
}
} // namespace

ScopedFuseFat::ScopedFuseFat(const juce::File& folder, Kind kind) : m_where(folder)
{
    if (::geteuid() != 0)
        m_reason = "mounting a FUSE file system here needs root";
    else if (::access("/dev/fuse", R_OK | W_OK) != 0)
        m_reason = std::string("no usable /dev/fuse (") + std::strerror(errno) + ")";
    else
        m_mounted = mount(kind);

    if (!m_mounted && m_reason.empty())
        m_reason = "the FUSE file system could not be mounted";
}

ScopedFuseFat::~ScopedFuseFat()
{
    unmount();
    // The folder is still unset when the constructor stopped at its root or /dev/fuse check.
    if (m_imageFolder != juce::File())
        m_imageFolder.deleteRecursively();
}

bool ScopedFuseFat::mount(Kind kind)
{
    m_where.createDirectory();
    m_imageFolder = makeUniqueTempFolder("velio-fuse-image");
    const auto image = m_imageFolder.getChildFile("disk.img").getFullPathName().toStdString();
    const auto where = m_where.getFullPathName().toStdString();

    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // ftruncate extends the new file to its full size with zeros, without writing 8 MiB of data.
    const bool sized = fd >= 0 && ::ftruncate(fd, kImageBytes) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!sized)
    {
        m_reason = "cannot make the image " + image + " (" + std::strerror(errno) + ")";
        return false;
    }

    // Taken once the folder exists and before anything is mounted, as the reference for the
    // comparison at the end.
    const auto before = deviceOf(m_where);
    if (kind == Kind::kFat)
    {
        if (!run({"mkfs.fat", image}) || !run({"fusefat", "-o", "rw+", image, where}))
            return false;
    }
    else
    {
        if (!run({"mkfs.exfat", image}))
            return false;
        // As root, exfat-fuse mounts block devices only.
        const auto log = m_imageFolder.getChildFile("output.log");
        if (!run({"losetup", "--find", "--show", image}))
            return false;
        // Standard error shares this log, so only the last line counts: "a warning\n/dev/loop3"
        // gives "/dev/loop3". It has to be read before the next run() truncates the log.
        m_loopDevice = log.loadFileAsString().trim().fromLastOccurrenceOf("\n", false, false).toStdString();
        if (m_loopDevice.rfind("/dev/loop", 0) != 0)
        {
            m_reason = "losetup named no loop device: " + m_loopDevice;
            // Cleared so that unmount() does not try to detach something that is no loop device.
            m_loopDevice.clear();
            return false;
        }
        if (!run({"mount.exfat-fuse", m_loopDevice, where}))
            return false;
    }

    // A mounted file system has its own device number, so an unchanged one means the program
    // exited with 0 but left the folder as it was.
    if (deviceOf(m_where) == before)
    {
        m_reason = "nothing was mounted on " + where;
        return false;
    }
    return true;
}

bool ScopedFuseFat::run(const std::vector<std::string>& arguments)
{
    const auto program = findProgram(arguments[0]);
    if (program.empty())
    {
        m_reason = arguments[0] + " is not installed (Debian package " + packageOf(arguments[0]) + ")";
        return false;
    }

    // The output goes to a file, not a pipe: a FUSE program that goes on in
    // the background keeps what it was given.
    const auto log = m_imageFolder.getChildFile("output.log").getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the opening of descriptor 1, as the actions run in the order they were added.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawnError = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawnError != 0)
    {
        m_reason = "cannot start " + program + " (" + std::strerror(spawnError) + ")";
        return false;
    }

    int status = 0;
    // A signal may interrupt the wait, which is then simply repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;

    const auto output = juce::File(log).loadFileAsString().trim();
    m_reason = program + " failed: " + output.fromLastOccurrenceOf("\n", false, false).toStdString();
    return false;
}

void ScopedFuseFat::unmount()
{
    if (m_mounted)
    {
        const auto where = m_where.getFullPathName();
        // The FUSE program writes what it holds back to the image and ends.
        if (::umount2(where.toRawUTF8(), 0) != 0)
            ::umount2(where.toRawUTF8(), MNT_DETACH);
        m_mounted = false;
    }
    // Checked apart from m_mounted, since a failed exFAT mount can leave a loop device attached
    // with nothing mounted.
    if (!m_loopDevice.empty())
    {
        run({"losetup", "--detach", m_loopDevice});
        m_loopDevice.clear();
    }
}

const char* nameOf(ScopedFuseFat::Kind kind)
{
    return kind == ScopedFuseFat::Kind::kFat ? "FAT" : "exFAT";
}

} // namespace velio_test
