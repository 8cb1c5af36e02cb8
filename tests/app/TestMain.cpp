// The rig's tests put real windows on the test display.
#include "XSupport.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    velio_test::xsupport::prepareProcess();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
