/*
 * Supplies metadata edits that leave a file's contents alone, and the stat comparison that
 * recognises them. A caller takes a status, applies a change and takes another status to compare.
 * Edits report 0 or an errno value, so a file system's refusal can be told from success.
 */
#include "tests/support/FileChanges.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velio_test
{

namespace
{
const char* pathOf(const juce::File& file)
{
    // The pointer belongs to the File's own path string, so it is valid only while that File lives
    // unchanged.
    return file.getFullPathName().toRawUTF8();
}

int errorOf(int status)
{
    return status == 0 ? 0 : errno;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
} // namespace

const std::vector<MetadataChange>& metadataChanges()
{
    static const std::vector<MetadataChange> changes = {
        {"Chmod", [](const juce::File& f) { return errorOf(::chmod(pathOf(f), 0600)); }},
        {"Chown",
         [](const juce::File& f)
         {
             // Root gives the file away; anyone else can only name its owner
             // again, which moves the change time all the same.
             const bool root = ::geteuid() == 0;
             return errorOf(::chown(pathOf(f), root ? 1 : ::geteuid(), root ? 1 : ::getegid()));
         }},
        {"UserExtendedAttribute",
         [](const juce::File& f)
         {
             // Six bytes are stored: sizeof counts seven with the terminator, which is left out.
             const char value[] = "synced";
             return errorOf(::setxattr(pathOf(f), "user.velio.test", value, sizeof value - 1, 0));
         }},
        {"AccessTimeAlone",
         [](const juce::File& f)
         {
             const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
             return errorOf(::utimensat(AT_FDCWD, pathOf(f), times, 0));
         }},
        {"NewHardLink",
         [](const juce::File& f)
         {
             // The link stays behind, so a second run on the same file returns EEXIST.
             const auto link = f.getSiblingFile(f.getFileName() + ".link");
             return errorOf(::link(pathOf(f), link.getFullPathName().toRawUTF8()));
         }},
    };
    return changes;
}

struct stat statusOf(const juce::File& file)
{
    struct stat st
    {
    };
    // Inode 0 marks a failed stat; onlyTheChangeTimeMoved then answers false, whichever side
    // failed.
    if (::stat(pathOf(file), &st) != 0)
        st.st_ino = 0;
    return st;
}

bool onlyTheChangeTimeMoved(const struct stat& before, const struct stat& after)
{
    return before.st_ino != 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino &&
           after.st_size == before.st_size && sameTime(after.st_mtim, before.st_mtim) && after.st_nlink > 0 &&
           !sameTime(after.st_ctim, before.st_ctim);
}

void withTimesSetBack(const juce::File& file, const std::function<void()>& change)
{
    const auto before = statusOf(file);
    change();
    // Access and modification times are restored, but utimensat itself moves the change time,
    // which cannot be set back.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (::utimensat(AT_FDCWD, pathOf(file), times, 0) != 0)
        std::perror("utimensat");
}

} // namespace velio_test
