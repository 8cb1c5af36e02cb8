/*
 * Replaces the base class's two tests with one wildcard match on the bare file name, without its
 * folder.
 */
#include "ui/project/AppFileFilter.h"

AppFileFilter::AppFileFilter() : juce::WildcardFileFilter (kFilePattern, kDirectoryPattern, "prj files") {}

bool AppFileFilter::matches (const juce::File& file, const char* pattern)
{
    // Where case counts, "A.PRJ" fails "*.prj"; elsewhere it passes.
    return file.getFileName().matchesWildcard (pattern, ! juce::File::areFileNamesCaseSensitive());
}

bool AppFileFilter::isFileSuitable (const juce::File& file) const
{
    return matches (file, kFilePattern);
}

bool AppFileFilter::isDirectorySuitable (const juce::File& file) const
{
    return matches (file, kDirectoryPattern);
}
