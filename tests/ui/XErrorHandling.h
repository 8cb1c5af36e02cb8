#pragma once

namespace velio_test
{
// Before any other X call of the process: Xlib thread support and an X error
// handler that goes on. Without a window manager the first requests of a
// window put on the desktop end in errors (BadAtom), and a test executable
// does not get the forgiving handler a JUCE application installs.
void prepareXForTests();
} // namespace velio_test
