// The sequence manager's tests write project files, MIDI files and the
// temporary project file under the home folder; each test process gets its own.
#include "tests/support/TestHome.h"

namespace
{
[[maybe_unused]] const bool installed = (velio_test::installTestHome("velio-device-home"), true);
} // namespace
