#pragma once

#include "data/ProjectItem.h"

#include <juce_core/juce_core.h>

// The rows of one project table. Not thread-safe: its owner guards it.
class ProjectItemCollector
{
public:
    enum SortMethod
    {
        kSortNone = 0,
        kSortById = 1,
        kSortByName = 2,
        kSortByNumPatterns = 3,
        kSortByDate = 4
    };

    // Comparator for juce::OwnedArray::sort. Every key is compared naturally
    // (letters without regard to case, digit runs by value); equal keys fall
    // back to the ids, so the order of ties is defined and reverses with the
    // direction.
    struct ProjectItemSorter
    {
        SortMethod method = kSortNone;
        int direction = 1; // +1 forwards, -1 backwards

        int compareElements (const ProjectItem* first, const ProjectItem* second) const;
    };

    void clear();
    int getNumItems() const;

    // The collector's own row, or null for an index out of range. The pointer
    // is valid until the rows change.
    ProjectItem* getItem (int index) const;

    // Inserts a copy as the first row: rows added one after the other stand in
    // the reverse order of their adding until they are sorted.
    void addItem (const ProjectItem& item);

    // Stable: rows that compare equal keep their order.
    void sort (SortMethod method, bool forwards);

    juce::OwnedArray<ProjectItem> items;
};
