/*
 * Listens to the blinking line and compares what it shows at each announcement with the expected
 * on-off sequence. The recorder reads the line back inside the callback, which pairs each
 * announcement with the text of that moment. The tests wait in runUntil until enough announcements
 * have come in.
 */
#include "UiTestSupport.h"

#include "ui/FlashingMessage.h"

#include <gtest/gtest.h>

using velio_test::runUntil;

namespace
{
class Recorder : public juce::ActionListener
{
public:
    void actionListenerCallback (const juce::String& message) override
    {
        // Both lists grow together, so one index describes one announcement. source must be set
        // before the recorder is registered, as the fixture does.
        messages.add (message);
        shown.add (source->getMessage());
    }

    FlashingMessage* source = nullptr;
    juce::StringArray messages;
    juce::StringArray shown;
};

class FlashingMessageTest : public ::testing::Test
{
protected:
    FlashingMessageTest()
    {
        recorder.source = &line;
        line.addActionListener (&recorder);
    }
    // The recorder was registered by address and is destroyed ahead of line, so it is taken off
    // the list first.
    ~FlashingMessageTest() override { line.removeActionListener (&recorder); }

    juce::ScopedJuceInitialiser_GUI juce;
    FlashingMessage line;
    Recorder recorder;
};
} // namespace

TEST_F (FlashingMessageTest, ATextShowsAndHidesInTurnEveryQuarterSecond)
{
    line.setMessage ("Get Pattern Info | Communication Error (0009)");
    EXPECT_TRUE (line.isBlinking());
    // The phase is not changed by setting the text: it starts hidden.
    EXPECT_EQ (line.getMessage(), "");

    ASSERT_TRUE (runUntil ([this] { return recorder.messages.size() >= 5; }));
    EXPECT_EQ (recorder.messages[0], "FlashingMessage");
    EXPECT_EQ (recorder.shown[0], "");
    EXPECT_EQ (recorder.shown[1], "Get Pattern Info | Communication Error (0009)");
    EXPECT_EQ (recorder.shown[2], "");
    EXPECT_EQ (recorder.shown[3], "Get Pattern Info | Communication Error (0009)");
}

TEST_F (FlashingMessageTest, AnEmptyTextStopsTheBlinkingAtOnceWhateverThePhase)
{
    line.setMessage ("Get Project Info | Communication Error (0003)");
    // Waits for the visible phase, so the clearing has a text to remove at that moment.
    ASSERT_TRUE (runUntil ([this] { return line.getMessage().isNotEmpty(); }));

    line.setMessage ({});
    EXPECT_FALSE (line.isBlinking());
    EXPECT_EQ (line.getMessage(), "");
    EXPECT_EQ (line.getStoredMessage(), "");

    // The clearing is announced once, and no blink follows it.
    ASSERT_TRUE (runUntil ([this] { return recorder.messages.size() >= 3; }));
    // 600 ms would hold two more quarter-second blinks, so here the timeout is the wanted result.
    EXPECT_FALSE (runUntil ([this] { return recorder.messages.size() > 3; }, 600));
    EXPECT_EQ (recorder.shown[2], "");
}
