#pragma once

#include <juce_core/juce_core.h>

// Writes a new project name into a project file on the computer, in place.
// A renamed project file keeps its file name, its length and its creation
// time: only the 33 bytes of the name field of its project info block change.
//
// Any thread; the caller makes sure no one else writes the file meanwhile.
class ProjectNameWriter
{
public:
    enum class Result
    {
        kRenamed,
        // Missing, not a regular file, shorter than one block, without the
        // project signature, or no longer holding the name it was listed with.
        // Nothing was written.
        kNotThatProject,
        // The file exists but cannot be opened for writing (another program
        // holds it).
        kCannotOpen,
        // The file may not be written at all (a read-only file system, no
        // permission; nothing was written), or it was opened but the write or
        // the flush to disk failed (the name field may hold the old or the
        // new name).
        kWriteFailed
    };

    // Replaces the name field (bytes 4 to 36) with newName, a NUL and zeros.
    // The file must still begin with a project info block named
    // expectedOldName. newName must fit the field: at most 32 bytes of UTF-8.
    static Result rename (const juce::File& file, const juce::String& expectedOldName, const juce::String& newName);
};
