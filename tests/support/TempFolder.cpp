/*
 * Helpers for tests that work on real files: they make a private folder, read a file whole and
 * list a folder in a stable order.
 */
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velio_test
{

juce::File makeUniqueTempFolder(const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile(juce::String(prefix) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    // Without a folder of its own a test would write beside strangers' files.
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        std::perror("mkdtemp");
        std::abort();
    }
    return juce::File(juce::String(pattern));
}

juce::MemoryBlock wholeFile(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data;
}

juce::StringArray namesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f :
         folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add(f.getFileName());
    // The sort respects case, so "B" comes before "a"; expected lists must follow that order.
    names.sort(false);
    return names;
}

} // namespace velio_test
