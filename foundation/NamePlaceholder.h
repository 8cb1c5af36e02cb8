#pragma once

#include "foundation/FileTools.h"

#include <juce_core/juce_core.h>

#include <string>

namespace infra
{

/**
    A file name claimed in a folder with a small file of this program's own,
    for file systems that can give a complete file a name neither by a rename
    that refuses to replace nor by a hard link (FAT and exFAT through FUSE):
    the name is taken with O_EXCL, which never replaces, and the complete file
    is later renamed over the placeholder, which replaces nothing else.

    The placeholder holds a marker, a fixed text and a random id, and that is
    how it is known as this claim's own: FUSE gives a file another node
    number once the kernel has dropped it from its cache, so the number seen
    at the claim says nothing later. A placeholder left by a program that
    ended between the claim and the rename (killed, the computer off) holds a
    marker too, which is how removeLeftoversOfInterruptedMoves tells it from
    a user's file of that name.

    Threads: one caller at a time; the object keeps no lock.
*/
class NamePlaceholder
{
public:
    NamePlaceholder() = default;

    /** What claim did. */
    enum class Claim
    {
        kClaimed, // the name holds this placeholder
        kExists,  // something of that name exists; nothing was made
        kFailed   // nothing was made for another reason
    };

    /** Makes the placeholder under path, a name that must not exist yet. On
        kFailed, error gets the errno and nothing of ours is left. */
    Claim claim (const juce::String& path, int& error);

    /** True while the name holds this placeholder: a regular file, not a
        link, with exactly its marker. The file is opened afresh, so what is
        read comes from the file system and not from pages the kernel cached
        for a descriptor opened earlier. */
    bool isStillOurs() const;

    /** Renames from over the placeholder once it is shown to be still ours.
        kExists when another program took the name meanwhile (its file is
        kept, from stays); kFailed, with the errno in error, when the rename
        failed, and then the placeholder is removed while it is still ours. */
    FileTools::MoveResult renameOver (const char* from, int& error);

    /** Removes the placeholder while the name still holds it; another
        program's file is kept. True when it was removed. */
    bool removeIfOurs();

    /** Whether the folder entry name (in the folder open as folderFd) is a
        placeholder of this program's, of any claim: a regular file, not a
        link, that holds nothing but a marker. modified gets its modification
        time. */
    static bool isPlaceholderAt (int folderFd, const char* name, time_t& modified);

    /** The marker's length in bytes: "VELIO Manager placeholder ", 16
        lowercase hex digits, a newline. */
    static constexpr size_t kMarkerBytes = 43;

private:
    std::string path;
    std::string marker; // empty until claimed

    JUCE_DECLARE_NON_COPYABLE (NamePlaceholder)
};

} // namespace infra
