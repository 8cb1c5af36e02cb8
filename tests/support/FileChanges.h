#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <vector>

namespace velio_test
{

// What another program (a sync client, a backup tool, a user in a shell) may
// do to a file's metadata while it is read, leaving every byte as it was. Each
// moves the file's change time and nothing else that a reader could take for
// a change of its bytes.
struct MetadataChange
{
    const char* name;
    // Makes the change: 0, or the errno of the call that failed (ENOTSUP
    // where the file system cannot take the change at all).
    int (*make)(const juce::File& file);
};

// chmod, chown, a user.* extended attribute, the access time alone and a new
// hard link beside the file.
const std::vector<MetadataChange>& metadataChanges();

inline void PrintTo(const MetadataChange& c, std::ostream* os)
{
    *os << c.name;
}

// The file's status now, through its name; st_ino 0 when there is none.
struct stat statusOf(const juce::File& file);

// True when from before to after only the change time moved: the same inode
// under the name, the same size and modification time, a link left.
bool onlyTheChangeTimeMoved(const struct stat& before, const struct stat& after);

// Runs change, then sets the file's access and modification times back to
// what they were before it: a rewrite that a look at the times alone would
// take for a change of metadata.
void withTimesSetBack(const juce::File& file, const std::function<void()>& change);

} // namespace velio_test
