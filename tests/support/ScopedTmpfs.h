#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace velio_test
{

// A small tmpfs mounted on a folder for the life of the object, for a disk
// that fills up or cannot be written. Mounting needs root (the tests run as
// root here and in CI); where it fails, isMounted() is false and the test
// skips with whyNot().
class ScopedTmpfs
{
  public:
    // size as mount(8) takes it ("64k"); readOnly mounts it read-only.
    ScopedTmpfs(const juce::File& folder, const char* size, bool readOnly = false) : where(folder)
    {
        where.createDirectory();
        const juce::String options = juce::String("size=") + size + ",mode=0755";
        mounted = ::mount("tmpfs", where.getFullPathName().toRawUTF8(), "tmpfs", readOnly ? MS_RDONLY : 0,
                          options.toRawUTF8()) == 0;
        if (!mounted)
            reason = "cannot mount a tmpfs on " + where.getFullPathName().toStdString() + " (" + std::strerror(errno) +
                     "); this needs root";
    }

    ~ScopedTmpfs() { unmount(); }

    bool isMounted() const noexcept { return mounted; }
    const std::string& whyNot() const noexcept { return reason; }

    // Makes the mounted file system read-only, keeping what it holds.
    bool remountReadOnly()
    {
        return mounted &&
               ::mount(nullptr, where.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    void unmount()
    {
        if (mounted)
            ::umount2(where.getFullPathName().toRawUTF8(), MNT_DETACH);
        mounted = false;
    }

  private:
    juce::File where;
    bool mounted = false;
    std::string reason;

    JUCE_DECLARE_NON_COPYABLE(ScopedTmpfs)
};

} // namespace velio_test
