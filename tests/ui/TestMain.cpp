#include "XErrorHandling.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    velio_test::prepareXForTests();

    // Each test process gets a home of its own: the pages' data managers
    // create and clean folders in the application-data folder (JUCE finds it
    // below HOME), which the data library's tests use at the same time.
    // The X server's cookie stays where it was.
    if (std::getenv ("XAUTHORITY") == nullptr && std::getenv ("HOME") != nullptr)
        setenv ("XAUTHORITY", (juce::String (std::getenv ("HOME")) + "/.Xauthority").toRawUTF8(), 1);

    // A death test's child (this program run again by the test framework for
    // one statement) keeps the home it was given, its parent's: the parent
    // looks there for what the child left. It never returns from the tests.
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        deathTestChild = deathTestChild || juce::String (argv[i]).startsWith ("--gtest_internal_run_death_test");

    juce::File home;
    if (! deathTestChild)
    {
        home = juce::File::createTempFile ("velio-ui-home");
        home.getChildFile (".config").createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    if (home != juce::File())
        home.deleteRecursively();
    return result;
}
