#include "XErrorHandling.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    velio_test::prepareXForTests();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
