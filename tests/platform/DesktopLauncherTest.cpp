/*
 * Checks that opening a document passes its full path as a single untouched argument to the opener
 * program, and that the launch reports failure when PATH leads to no opener.
 */
#include "platform/desktop/DesktopLauncher.h"
#include "support/FakeOpener.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(DesktopLauncher, HandsThePathOverAsOneArgumentThatNoShellReads)
{
    velio_test::FakeOpener opener;
    // Blanks, an apostrophe and what a shell would run.
    auto manual = opener.folder().getChildFile("English/VELIO Manager User's Manual_EN $(touch pwned); true.pdf");
    ASSERT_TRUE(manual.create());

    ASSERT_TRUE(platform::DesktopLauncher::openWithDefaultApplication(manual));
    ASSERT_TRUE(opener.waitForArguments(1, 5000));

    EXPECT_EQ(opener.arguments(), juce::StringArray(manual.getFullPathName()));
    // A shell that expanded the name would create the file in its working directory, so both
    // candidate folders are checked.
    EXPECT_FALSE(opener.folder().getChildFile("pwned").exists());
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned").exists());
}

TEST(DesktopLauncher, ReportsFailureWhenNoOpenerIsOnThePath)
{
    const auto oldPath = juce::SystemStats::getEnvironmentVariable("PATH", "");
    setenv("PATH", "/nonexistent-velio-folder", 1);
    const bool started = platform::DesktopLauncher::openWithDefaultApplication(juce::File("/tmp/a.pdf"));
    // PATH belongs to the whole process, so it is restored before the check.
    setenv("PATH", oldPath.toRawUTF8(), 1);
    EXPECT_FALSE(started);
}
