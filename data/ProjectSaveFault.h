#pragma once

#include "foundation/FileTools.h"

#include <cerrno>

// Why a project copied from the device could not be saved: which folder
// refused it and whether it was full, could not be written, or could not give
// the copy its name. The PROJECT page words it for the user; the result code
// of the copy stays 1002.
enum class ProjectSaveFault
{
    kNone,
    kTempFolderFull,
    kTempFolderNotWritable,
    kDataFolderFull,
    kDataFolderNotWritable,
    kDataFolderNotPlaced // the folder may be written, but the copy did not get its name there
};

// The fault for an errno met while writing into the Temp folder or the data
// folder: no space or quota is "full", anything else "cannot be written".
inline ProjectSaveFault projectSaveFaultFor (bool inDataFolder, int errorNumber)
{
    const bool full = errorNumber == ENOSPC || errorNumber == EDQUOT;
    if (inDataFolder)
        return full ? ProjectSaveFault::kDataFolderFull : ProjectSaveFault::kDataFolderNotWritable;
    return full ? ProjectSaveFault::kTempFolderFull : ProjectSaveFault::kTempFolderNotWritable;
}

// The fault for an errno of the move of a finished copy into the data folder.
// The folder is called unwritable only where the errno says it may not be
// changed at all, or is not there (removed, or a file in its place): a
// writable folder whose file system could not give the file its name, or
// whose device failed, is kDataFolderNotPlaced.
inline ProjectSaveFault projectPlacementFaultFor (int errorNumber)
{
    const bool refused = errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == ENOENT ||
                         errorNumber == ENOTDIR || infra::FileTools::isNotWritableError (errorNumber);
    return refused ? projectSaveFaultFor (true, errorNumber) : ProjectSaveFault::kDataFolderNotPlaced;
}
