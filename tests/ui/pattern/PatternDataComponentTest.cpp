/*
 * Exercises the PatternDataComponent body without a window: its length boxes, the drag states from
 * first movement to release, and the track and pattern numbers it paints. The fixture plays both
 * the mouse and the sequence manager: drag() and release() call the mouse handlers, answer() hands
 * back a rendering, and takeRequestedBars() reads and clears the length that the component left in
 * the PatternDataManager singleton. That singleton outlives each test, so tests drain an old
 * length before counting requests and reset the numbers they store.
 */
#include "data/PatternDataManager.h"
#include "ui/pattern/ConvertingBar.h"
#include "ui/pattern/PatternDataComponent.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using DragState = PatternDataComponent::DragState;

// A body laid out as the page lays it out, with its children found in the tree.
class PatternDataComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        component = std::make_unique<PatternDataComponent>();
        component->setBounds (0, 0, 735, 268);

        // The boxes are collected in child order, so importBox() and exportBox() rely on the
        // component adding the import box before the export box.
        for (auto* child : component->getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                boxes.push_back (box);
            if (auto* found = dynamic_cast<PatternDataComponent::ConvertingBar*> (child))
                bar = found;
        }
        // A fatal failure in SetUp keeps the test body from running, so the accessors below do not
        // index a missing box.
        ASSERT_EQ (boxes.size(), 2u);
        ASSERT_NE (bar, nullptr);
    }

    void TearDown() override
    {
        // Destroyed while JUCE is still running; the raw pointers in boxes and bar dangle from
        // here on.
        component.reset();
        // Tasks that a test posted and did not wait for die with the queue.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    juce::ComboBox& importBox() { return *boxes[0]; }
    juce::ComboBox& exportBox() { return *boxes[1]; }

    // The press point defaults to (100, 120) and drag() reports (110, 125), about 11 pixels away.
    // The last two arguments stand for a single click and a mouse that has been dragged.
    juce::MouseEvent event (juce::Point<float> position, juce::Point<float> downAt = {100.0f, 120.0f})
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, component.get(), component.get(), now, downAt, now, 1, true);
    }

    // Calls the handler directly with no mouseDown before it, so in these tests a press begins
    // with its first movement.
    void drag() { component->mouseDrag (event ({110.0f, 125.0f})); }
    void release() { component->mouseUp (event ({110.0f, 125.0f})); }

    // The rendering that the sequence manager hands back.
    void answer (int result, const juce::String& path = "/tmp/velio-render/TRK03_PTN12.mid")
    {
        // Called on the message thread, this is expected to change the state before it returns;
        // called from another thread, only once the message loop runs.
        component->importPatternDataResponsed (juce::File (path), result);
    }

    // The last request's length, cleared so that the next request shows.
    int takeRequestedBars() { return PatternDataManager::getInstance()->importLengthBars.exchange (0); }

    bool waitFor (const std::function<bool()>& condition)
    {
        // Gives up after about 3 s (300 steps of 10 ms). The condition is tested once more at the
        // end, for a change made by the last step.
        for (int i = 0; i < 300 && ! condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return condition();
    }

    // Members are destroyed in reverse order, so JUCE has to stay the first of them and outlive
    // the component.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<PatternDataComponent> component;
    std::vector<juce::ComboBox*> boxes;
    PatternDataComponent::ConvertingBar* bar = nullptr;
};

//==============================================================================
struct LengthCase
{
    int itemId;
    const char* text;
    int bars;
};

TEST_F (PatternDataComponentTest, ImportLengthBoxOffersSixLengthsAndStartsAtFourBars)
{
    const LengthCase cases[] = {{1, "1 bar", 1}, {2, "2 bar", 2},   {3, "4 bar", 4},
                                {4, "8 bar", 8}, {5, "16 bar", 16}, {6, "32 bar", 32}};

    EXPECT_EQ (importBox().getNumItems(), 6);
    EXPECT_EQ (component->getIntImportLength(), 4);

    for (const auto& c : cases)
    {
        importBox().setSelectedId (c.itemId, juce::dontSendNotification);
        EXPECT_EQ (importBox().getText(), c.text);
        EXPECT_EQ (component->getIntImportLength(), c.bars) << c.text;
    }
}

TEST_F (PatternDataComponentTest, ExportLengthBoxOffersThreeLengthsAndStartsAtFourBars)
{
    const LengthCase cases[] = {{1, "1 bar", 1}, {2, "2 bar", 2}, {3, "4 bar", 4}};

    EXPECT_EQ (exportBox().getNumItems(), 3);
    EXPECT_EQ (component->getIntExportLength(), 4);

    for (const auto& c : cases)
    {
        exportBox().setSelectedId (c.itemId, juce::dontSendNotification);
        EXPECT_EQ (exportBox().getText(), c.text);
        EXPECT_EQ (component->getIntExportLength(), c.bars) << c.text;
    }
}

TEST_F (PatternDataComponentTest, LengthIsReadFromTheShownTextNotFromTheItemId)
{
    // Item 3 read "4 bar" before. A getter that mapped ids to lengths would still give 4 here
    // instead of 16.
    importBox().changeItemText (3, "16 bar");
    importBox().setSelectedId (3, juce::dontSendNotification);
    EXPECT_EQ (component->getIntImportLength(), 16);

    exportBox().changeItemText (1, "2 bar");
    exportBox().setSelectedId (1, juce::dontSendNotification);
    EXPECT_EQ (component->getIntExportLength(), 2);
}

TEST (PatternDataComponentText, BarsAreTheNumberBeforeTheTrailingBarsWord)
{
    // Spacing and the exact spelling of the suffix do not matter ("8bar" gives 8, "4 rab" gives
    // 4), and a text without digits gives 0 instead of failing.
    const std::pair<const char*, int> cases[] = {{"16 bar", 16}, {"1 bar", 1}, {"32 bar  ", 32}, {"8bar", 8},
                                                 {"4 rab", 4},   {"bar", 0},   {"", 0},          {"2 bars", 2}};
    for (const auto& [text, bars] : cases)
        EXPECT_EQ (PatternDataComponent::barsFromText (text), bars) << '"' << text << '"';
}

//==============================================================================
TEST_F (PatternDataComponentTest, FirstMovementAsksOnceWithTheChosenLengthAndShowsTheBar)
{
    importBox().setSelectedId (5, juce::dontSendNotification); // 16 bar
    // Drains a length that an earlier test may have left in the shared manager, so the 16 below
    // can only come from this drag.
    takeRequestedBars();

    EXPECT_EQ (component->getDragState(), DragState::kIdle);
    EXPECT_FALSE (bar->isVisible());

    drag();
    EXPECT_EQ (component->getDragState(), DragState::kWaiting);
    EXPECT_TRUE (bar->isVisible());
    EXPECT_EQ (takeRequestedBars(), 16);

    // Changing the box while the rendering runs changes nothing, and further
    // movements of the same press ask nothing more.
    importBox().setSelectedId (1, juce::dontSendNotification);
    // The state is already kWaiting, so neither movement may write a request: 0 is expected, not
    // the 1 of the newly chosen length.
    drag();
    drag();
    EXPECT_EQ (takeRequestedBars(), 0);
    EXPECT_EQ (component->getDragState(), DragState::kWaiting);
}

TEST_F (PatternDataComponentTest, AnswerWhileHeldMakesThePressReadyAndAnotherAnswerReplacesTheFile)
{
    drag();
    answer (1000, "/tmp/velio-render/first.mid");
    EXPECT_EQ (component->getDragState(), DragState::kReady);
    EXPECT_TRUE (bar->isVisible()) << "the bar stays until the drag starts";

    answer (1000, "/tmp/velio-render/second.mid");
    EXPECT_EQ (component->getDragState(), DragState::kReady);

    // A release in kReady, with no drag started, also has to return to kIdle and hide the bar.
    release();
    EXPECT_EQ (component->getDragState(), DragState::kIdle);
    EXPECT_FALSE (bar->isVisible());
}

TEST_F (PatternDataComponentTest, ReleasingBeforeTheAnswerIgnoresItAndTheNextPressAsksAgain)
{
    drag();
    takeRequestedBars();
    release();
    EXPECT_EQ (component->getDragState(), DragState::kIdle);
    EXPECT_FALSE (bar->isVisible());

    // This rendering arrives after its press has ended, so it must not turn kIdle into kReady.
    answer (1000);
    EXPECT_EQ (component->getDragState(), DragState::kIdle);

    drag();
    EXPECT_EQ (component->getDragState(), DragState::kWaiting);
    // The first request was drained above, so the default length of 4 proves that a second one was
    // made.
    EXPECT_EQ (takeRequestedBars(), 4);
}

TEST_F (PatternDataComponentTest, PressAndDragWhileDisabledAsksNothing)
{
    component->setEnabled (false);
    takeRequestedBars();

    // The handler is called directly, so it must check the enabled state itself.
    drag();
    EXPECT_EQ (component->getDragState(), DragState::kIdle);
    EXPECT_FALSE (bar->isVisible());
    EXPECT_EQ (takeRequestedBars(), 0);
}

TEST_F (PatternDataComponentTest, AnswerFromAnotherThreadArrivesOnTheMessageThread)
{
    drag();
    std::thread sequencer ([this] { answer (1000); });
    // Once joined, the call is known to have returned, yet this thread has not run its message
    // loop, so the state may not have moved.
    sequencer.join();
    EXPECT_EQ (component->getDragState(), DragState::kWaiting) << "the answer waits in the message queue";

    EXPECT_TRUE (waitFor ([this] { return component->getDragState() == DragState::kReady; }));
}

//==============================================================================
// What the body shows in a number's field, against that text drawn alone.
juce::Image numberField (juce::Component& c, int y)
{
    // Passing false turns off clipping to the component's bounds, so the image keeps the 30 by 20
    // size that samePixels requires. The tests read the track at y 80 and the pattern at y 100.
    return c.createComponentSnapshot ({295, y, 30, 20}, false);
}

// Has to repeat the font, colours, alignment and field size that the body paints with, because the
// comparison is exact. A change to the body's look needs the same change here.
juce::Image expectedField (const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 30, 20, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText (text, 0, 0, 30, 20, juce::Justification::centredLeft, true);
    return image;
}

// There is no tolerance: one pixel that differs, even in alpha only, makes the images unequal.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;
    return true;
}

TEST_F (PatternDataComponentTest, ShowsTrackAndPatternPaddedToTwoDigitsOnlyWhenBothAreKnown)
{
    struct Case
    {
        int track, pattern;
        const char* trackText;
        const char* patternText;
    };
    // Here -1 means unknown, and one unknown number turns both fields into "--", as with {3, -1}.
    // Zero is a known number shown as "00", and 123 shows that padding must not cut longer
    // numbers.
    const Case cases[] = {{-1, -1, "--", "--"}, {3, 12, "03", "12"}, {3, -1, "--", "--"},
                          {-1, 12, "--", "--"}, {0, 7, "00", "07"},  {15, 123, "15", "123"}};

    auto* data = PatternDataManager::getInstance();
    for (const auto& c : cases)
    {
        data->trackNumber.store (c.track);
        data->patternNumber.store (c.pattern);
        // A snapshot paints the body at once, so the stored numbers can be checked without running
        // the message loop.
        EXPECT_TRUE (samePixels (numberField (*component, 80), expectedField (c.trackText)))
            << c.track << "/" << c.pattern << ": track field is not " << c.trackText;
        EXPECT_TRUE (samePixels (numberField (*component, 100), expectedField (c.patternText)))
            << c.track << "/" << c.pattern << ": pattern field is not " << c.patternText;
    }
    data->resetNumber();
}

TEST_F (PatternDataComponentTest, DisabledBodyShowsNoNumbers)
{
    auto* data = PatternDataManager::getInstance();
    data->trackNumber.store (3);
    data->patternNumber.store (12);
    component->setEnabled (false);

    // A disabled body shows neither the digits nor the "--" of unknown numbers, so the field must
    // match one drawn with no text.
    EXPECT_TRUE (samePixels (numberField (*component, 80), expectedField ({})));
    data->resetNumber();
}
} // namespace
