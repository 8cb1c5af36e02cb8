/*
 * Tests the PATTERN page inside a real MainContentComponent: how it handles a connection change
 * reported from another thread, what it resets when shown, and which file it offers to a drag that
 * leaves the window. The fixture builds the root and fetches the page from it by view ID. The
 * track and pattern numbers live in the PatternDataManager singleton, so the tests of resetting
 * first store known ones and then look for the return to -1.
 */
#include "data/PatternDataManager.h"
#include "device/HidSequenceManager.h"
#include "ui/MainContentComponent.h"
#include "ui/pattern/PatternDataComponent.h"
#include "ui/pattern/PatternView.h"

#include <gtest/gtest.h>

#include <future>

namespace
{
// The root with its three pages, off-screen, and the PATTERN page in it.
class PatternViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = std::make_unique<MainContentComponent>();
        page = dynamic_cast<PatternView*> (root->getViewByID (PatternView::refViewID()));
        ASSERT_NE (page, nullptr);
    }

    void TearDown() override
    {
        // The page pointer was obtained from the root and must not be used after this.
        root.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    bool waitFor (const std::function<bool()>& condition)
    {
        // Waits about 3 s at most (300 steps of 10 ms), running the message loop so that posted
        // work can take effect.
        for (int i = 0; i < 300 && ! condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return condition();
    }

    static bool numbersForgotten()
    {
        auto* data = PatternDataManager::getInstance();
        return data->trackNumber.load() == -1 && data->patternNumber.load() == -1;
    }

    static void pretendNumbersKnown()
    {
        auto* data = PatternDataManager::getInstance();
        data->trackNumber.store (3);
        data->patternNumber.store (12);
    }

    // Declared before the root so that JUCE is set up first and shut down last.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MainContentComponent> root;
    PatternView* page = nullptr;
};

TEST_F (PatternViewTest, ConnectionChangeOnTheSequencerThreadReturnsAtOnceAndTakesEffectOnTheMessageThread)
{
    ASSERT_FALSE (HidSequenceManager::getInstance()->connected.load());
    // Without a connected device the page should end up disabled and without numbers. Starting
    // from the opposite state makes the final check prove that the change was handled.
    page->getPatternDataComponent()->setEnabled (true);
    pretendNumbersKnown();

    // The message thread does not run its loop meanwhile: a call that waited
    // for it would never return.
    auto call = std::async (std::launch::async, [this] { page->connectionChanged(); });
    const bool returned = call.wait_for (std::chrono::seconds (3)) == std::future_status::ready;
    // The future of std::async blocks in its destructor until the call ends. If the call is stuck
    // waiting for the message thread, running the loop here lets it finish, so the test can fail
    // instead of hanging.
    if (! returned)
        waitFor ([&] { return call.wait_for (std::chrono::seconds (0)) == std::future_status::ready; });
    ASSERT_TRUE (returned) << "connectionChanged waited for the message thread";

    EXPECT_FALSE (numbersForgotten()) << "nothing changed on the calling thread";
    EXPECT_TRUE (waitFor ([this] { return numbersForgotten() && ! page->getPatternDataComponent()->isEnabled(); }));
}

TEST_F (PatternViewTest, ShowingThePageForgetsTheNumbersClearsTheStatusLineAndConsumesEveryKey)
{
    MainContentComponent::getMainStatusMessage()->setMessage ("Get Pattern Info | Communication Error (0009)");
    pretendNumbersKnown();

    ASSERT_TRUE (root->goToView (PatternView::refViewID()));
    EXPECT_TRUE (numbersForgotten());
    EXPECT_TRUE (MainContentComponent::getMainStatusMessage()->getStoredMessage().isEmpty());
    EXPECT_FALSE (page->getPatternDataComponent()->isEnabled()) << "no device is connected";
    // Returning true tells JUCE that the key is used up, so it is not passed on to parent
    // components.
    EXPECT_TRUE (page->keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey, juce::ModifierKeys::ctrlModifier, 0)));
}

TEST_F (PatternViewTest, DragLeavingTheWindowCarriesTheRenderedFileAsAnEncodedUri)
{
    const juce::TemporaryFile folder;
    // TemporaryFile only picks an unused name; create() below makes the missing folders along with
    // the file.
    const auto file = folder.getFile().getChildFile ("VELIO Manager").getChildFile ("TRK03_PTN12 #1.mid");
    ASSERT_TRUE (file.create().wasOk());

    juce::StringArray files;
    bool canMoveFiles = false;
    const juce::DragAndDropTarget::SourceDetails details (file.getFullPathName(), page, {});
    ASSERT_TRUE (page->shouldDropFilesWhenDraggedExternally (details, files, canMoveFiles));
    EXPECT_TRUE (canMoveFiles);
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].startsWith ("file:///")) << files[0];
    // The space becomes %20 and the # becomes %23. An unescaped # would start the URI's fragment
    // and cut the file name short.
    EXPECT_TRUE (files[0].endsWith ("/VELIO%20Manager/TRK03_PTN12%20%231.mid")) << files[0];
    EXPECT_EQ (juce::URL (files[0]).getLocalFile(), file);

    // The destructor of TemporaryFile cannot delete a folder that still has contents, so the tree
    // is removed first.
    folder.getFile().deleteRecursively();
}

TEST_F (PatternViewTest, DragOfAVanishedFileLeavesNothing)
{
    // Both output arguments start out empty or false and must still be so after the refusal.
    juce::StringArray files;
    bool canMoveFiles = false;
    const auto missing =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velio-gone-4711.mid");
    const juce::DragAndDropTarget::SourceDetails details (missing.getFullPathName(), page, {});

    EXPECT_FALSE (page->shouldDropFilesWhenDraggedExternally (details, files, canMoveFiles));
    EXPECT_TRUE (files.isEmpty());
    EXPECT_FALSE (canMoveFiles);
}
} // namespace
