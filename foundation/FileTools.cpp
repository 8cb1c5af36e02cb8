#include "foundation/FileTools.h"

#include "foundation/KzxLog.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace infra
{

namespace
{
// Removes a folder tree without ever leaving it through a symbolic link: a
// link is unlinked itself, whatever it points to.
bool deleteTreeWithoutFollowingLinks (const juce::File& item)
{
    if (item.isSymbolicLink())
        return std::remove (item.getFullPathName().toRawUTF8()) == 0 || ! item.isSymbolicLink();

    bool worked = true;

    if (item.isDirectory())
        for (const auto& child : item.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                      juce::File::FollowSymlinks::no))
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
} // namespace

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

bool FileTools::deleteWithSync (const juce::File& file)
{
    file.deleteFile();
    return ! file.exists() && ! file.isSymbolicLink();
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
