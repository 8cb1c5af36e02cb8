/*
 * Checks the main window's fixed frame, its content size and the default look and feel, and how a
 * suffix reaches its title. The window is built anew for each test, after JUCE is initialised and
 * before the test body runs. A title set from another thread appears only once the message loop
 * has run.
 */
#include "UiTestSupport.h"

#include "device/HidDeviceManager.h"
#include "ui/AppLookAndFeel.h"
#include "ui/MainContentComponent.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <thread>

using velio_test::runUntil;

namespace
{
class MainWindowTest : public ::testing::Test
{
protected:
    ~MainWindowTest() override
    {
        // The window goes before the singletons, while the juce member still keeps JUCE alive.
        window = nullptr;
        juce::DeletedAtShutdown::deleteAll();
        HidDeviceManager::deleteInstance();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow> ("VELIO Manager");
};
} // namespace

TEST_F (MainWindowTest, IsAFixedWindowAroundTheRootWithTheApplicationsLookAndFeel)
{
    EXPECT_EQ (window->getName(), "VELIO Manager");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_NE (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_NE (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton, 0);

    ASSERT_NE (window->getContent(), nullptr);
    EXPECT_EQ (window->getContentComponent(), window->getContent());
    EXPECT_EQ (window->getContent()->getWidth(), 835);
    EXPECT_EQ (window->getContent()->getHeight(), 410);
    EXPECT_NE (dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (MainWindowTest, ASuffixFollowsTheNameAtOnceOnTheMessageThreadAndSoonFromAnother)
{
    window->setAppName (" (1)");
    EXPECT_EQ (window->getName(), "VELIO Manager (1)");

    std::thread worker ([this] { window->setAppName (" - busy"); });
    worker.join();
    // The worker has finished, but no message has been dispatched since, so the old title still
    // stands.
    EXPECT_EQ (window->getName(), "VELIO Manager (1)");
    // The new suffix replaces " (1)" instead of following it, so it is joined to the original
    // name.
    EXPECT_TRUE (runUntil ([this] { return window->getName() == "VELIO Manager - busy"; }));
}
