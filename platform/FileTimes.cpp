/*
 * Asks statx for a file's birth time and gives it in whole milliseconds.
 */
#include "platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform
{

std::optional<juce::Time> getBirthTime(const juce::File& file)
{
    struct statx info
    {
    };
    if (statx(AT_FDCWD, file.getFullPathName().toRawUTF8(), 0, STATX_BTIME, &info) != 0 ||
        (info.stx_mask & STATX_BTIME) == 0)
        return std::nullopt;
    // 5 s and 250,000,000 ns become 5000 + 250 = 5250 ms.
    return juce::Time(static_cast<juce::int64>(info.stx_btime.tv_sec) * 1000 + info.stx_btime.tv_nsec / 1000000);
}

} // namespace platform
