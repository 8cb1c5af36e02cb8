/*
 * Holds table rows as heap copies owned by one array and sorts them by handing that array a
 * comparator, which it calls back on pairs of rows.
 */
#include "data/ProjectItemCollector.h"

int ProjectItemCollector::ProjectItemSorter::compareElements (const ProjectItem* first, const ProjectItem* second) const
{
    int result = 0;

    switch (method)
    {
    case kSortById:
        result = juce::String (first->id).compareNatural (juce::String (second->id));
        break;
    case kSortByName:
        result = first->name.compareNatural (second->name);
        break;
    case kSortByNumPatterns:
        result = juce::String (first->numPatterns).compareNatural (juce::String (second->numPatterns));
        break;
    case kSortByDate:
        // Year-first, zero-padded text sorts chronologically; device rows, whose dates are empty,
        // tie here and fall to the ids.
        result = first->date.compareNatural (second->date);
        break;
    case kSortNone:
    default:
        break;
    }

    if (result != 0)
        return result * direction;

    return juce::String (first->id).compareNatural (juce::String (second->id)) * direction;
}

void ProjectItemCollector::clear()
{
    items.clear();
}

int ProjectItemCollector::getNumItems() const
{
    return items.size();
}

ProjectItem* ProjectItemCollector::getItem (int index) const
{
    if (index < 0 || index >= items.size())
        return nullptr;

    return items.getUnchecked (index);
}

void ProjectItemCollector::addItem (const ProjectItem& item)
{
    items.insert (0, new ProjectItem (item));
}

void ProjectItemCollector::sort (SortMethod method, bool forwards)
{
    // Without this return the comparator would find no key and order the rows by id instead of
    // leaving them as they stand.
    if (method == kSortNone)
        return;

    ProjectItemSorter sorter{method, forwards ? 1 : -1};
    items.sort (sorter, true);
}
