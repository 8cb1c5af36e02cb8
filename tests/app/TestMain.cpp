// The rig's tests put real windows on the test display.
#include "XSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // The rig moves the pointer and presses keys for real: given a display of
    // its own (scripts/test starts one), no window of another test that runs
    // at the same time can come between a drag and its drop target. The
    // programs it starts (drop targets, file managers) inherit it.
    if (const char* display = std::getenv ("VELIO_RIG_DISPLAY"); display != nullptr && *display != 0)
        ::setenv ("DISPLAY", display, 1);

    velio_test::xsupport::prepareProcess();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
