/*
 * Raises real signals in the test process and checks that the installed handler gets them through
 * the JUCE message loop, and that uninstalling restores the earlier handling. The fixture owns the
 * message manager, and runUntil() pumps it by hand so that a pending signal can be delivered.
 */
#include "platform/desktop/TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <csignal>

namespace
{
class TerminationSignalsTest : public ::testing::Test
{
  protected:
    void TearDown() override { platform::TerminationSignals::uninstall(); }

    // Dispatches in slices of 10 ms, at most 300 of them, and stops early once the condition
    // holds.
    bool runUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 300 && !condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return condition();
    }

    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F(TerminationSignalsTest, SigtermAndSigintReachTheHandlerOnTheMessageThread)
{
    juce::Array<int> received;
    bool onMessageThread = true;
    ASSERT_TRUE(platform::TerminationSignals::install(
        [&](int signalNumber)
        {
            received.add(signalNumber);
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }));

    // Raised after install() succeeded, since SIGTERM by default ends the process. Waiting for it
    // before raising SIGINT fixes the expected order.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));

    EXPECT_EQ(received, juce::Array<int>({SIGTERM, SIGINT}));
    EXPECT_TRUE(onMessageThread);
}

TEST_F(TerminationSignalsTest, UninstallRestoresThePreviousHandling)
{
    struct sigaction before = {};
    ::sigaction(SIGTERM, nullptr, &before);

    ASSERT_TRUE(platform::TerminationSignals::install([](int) {}));
    EXPECT_TRUE(platform::TerminationSignals::isInstalled());
    platform::TerminationSignals::uninstall();
    EXPECT_FALSE(platform::TerminationSignals::isInstalled());

    struct sigaction after = {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
