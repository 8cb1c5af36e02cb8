#pragma once

#include <juce_core/juce_core.h>

namespace velio_test
{

// A new folder of its own under the system's temporary folder (mkdtemp: test
// processes run side by side, so a name that was free a moment ago may have
// been taken since).
juce::File makeUniqueTempFolder(const char* prefix);

} // namespace velio_test
