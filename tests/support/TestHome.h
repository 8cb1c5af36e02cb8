#pragma once

#include "tests/support/TempFolder.h"

#include <juce_core/juce_core.h>

namespace velio_test
{

// Gives the test process a home of its own: HOME and XDG_CONFIG_HOME point
// into a fresh folder, so that the setting file, the temporary folder and the
// default data folder of one test process are never another's. Install it
// before anything asks for those paths (they are computed once); the home is
// removed and the old variables come back when the test program ends.
void installTestHome(const char* prefix);

} // namespace velio_test
