#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <string>
#include <vector>

namespace velio_test
{

// A small FAT or exFAT file system in an image file of its own, made with
// mkfs and mounted on a folder through FUSE for the life of the object: a
// file system with neither renameat2's flags nor hard links, as USB sticks
// and network shares are often reached. Mounting needs root, /dev/fuse and
// Debian's dosfstools and fusefat (FAT), or exfatprogs and exfat-fuse
// (exFAT, mounted from a loop device); where any of them is missing,
// isMounted() is false and the test skips with whyNot().
class ScopedFuseFat
{
  public:
    enum class Kind
    {
        kFat,
        kExfat
    };

    // The folder is created when missing and must be empty.
    ScopedFuseFat(const juce::File& folder, Kind kind);
    ~ScopedFuseFat();

    bool isMounted() const noexcept { return m_mounted; }
    const std::string& whyNot() const noexcept { return m_reason; }

    void unmount();

  private:
    bool mount(Kind kind);
    // Runs a program with its output in a log beside the image; false, with
    // the reason, when it could not be started or did not exit with 0.
    bool run(const std::vector<std::string>& arguments);

    juce::File m_where;
    juce::File m_imageFolder;
    std::string m_loopDevice;
    bool m_mounted = false;
    std::string m_reason;

    JUCE_DECLARE_NON_COPYABLE(ScopedFuseFat)
};

// "FAT" or "exFAT", for the names of parameterised cases.
const char* nameOf(ScopedFuseFat::Kind kind);

inline void PrintTo(ScopedFuseFat::Kind kind, std::ostream* os)
{
    *os << nameOf(kind);
}

} // namespace velio_test
