#pragma once

#include <cerrno>

// Why a project copied from the device could not be saved: which folder
// refused it and whether it was full or could not be written. The PROJECT
// page words it for the user; the result code of the copy stays 1002.
enum class ProjectSaveFault
{
    kNone,
    kTempFolderFull,
    kTempFolderNotWritable,
    kDataFolderFull,
    kDataFolderNotWritable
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
