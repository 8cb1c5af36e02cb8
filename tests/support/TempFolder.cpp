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

} // namespace velio_test
