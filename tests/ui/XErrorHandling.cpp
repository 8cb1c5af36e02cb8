// Kept apart from JUCE: Xlib's macros clash with JUCE's names.
#include "XErrorHandling.h"

#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void velio_test::prepareXForTests()
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);
}
