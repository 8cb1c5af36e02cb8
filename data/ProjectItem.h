#pragma once

#include <juce_core/juce_core.h>

// One row of a project table: a plain value, copied in and out of the models.
struct ProjectItem
{
    // Device row: the project's id on the device. PC row: the index of the
    // file in the array the row was read from.
    int id = 0;
    juce::String name;
    // Number of patterns in use in the project.
    int numPatterns = 0;
    // PC row: the file's creation time as "%Y/%m/%d %H:%M:%S". Device row: empty.
    juce::String date;
    // PC row: the file the row was read from. A rescan may give the same index
    // to another file, so actions on a PC row go to this file, never to
    // whatever the listing now holds at index id. Device row: a default File.
    juce::File file;
};
