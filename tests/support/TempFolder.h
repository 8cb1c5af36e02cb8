#pragma once

#include <juce_core/juce_core.h>

namespace velio_test
{

// A new folder of its own under the system's temporary folder (mkdtemp: test
// processes run side by side, so a name that was free a moment ago may have
// been taken since).
juce::File makeUniqueTempFolder(const char* prefix);

// Every byte of the file; empty when it cannot be read.
juce::MemoryBlock wholeFile(const juce::File& file);

// The names of everything in the folder, hidden ones included, sorted; links
// are listed, never followed.
juce::StringArray namesIn(const juce::File& folder);

} // namespace velio_test
