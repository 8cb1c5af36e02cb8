/*
 * Checks the page behind the ABOUT tab: its drawing, its handling of keys and of the status line,
 * and its manual button. The page is taken from a complete root component, so its bounds and the
 * switch to it are those of the application. The manual tests put a FakeOpener in place before the
 * button handler runs and read from it which path was to be opened.
 */
#include "UiTestSupport.h"

#include "device/HidDeviceManager.h"
#include "support/FakeOpener.h"
#include "ui/MainContentComponent.h"
#include "ui/ResourceManager.h"
#include "ui/about/SettingView.h"

#include <gtest/gtest.h>

namespace
{
class SettingViewTest : public ::testing::Test
{
protected:
    SettingViewTest() : root (std::make_unique<MainContentComponent>())
    {
        // The root owns the page, so this pointer is valid only as long as the root is. It is null
        // when the root has no such page.
        page = dynamic_cast<SettingView*> (root->getViewByID (SettingView::refViewID()));
    }

    ~SettingViewTest() override
    {
        root = nullptr;
        juce::DeletedAtShutdown::deleteAll();
        HidDeviceManager::deleteInstance();
    }

    juce::TextButton* manualButton() const { return velio_test::findButton (*page, "Manual"); }

    // Whether the rectangle of the page holds text (a dark pixel).
    bool holdsText (juce::Rectangle<int> area) const
    {
        const auto image = page->createComponentSnapshot (area, false, 1.0f);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.3f)
                    return true;
        return false;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MainContentComponent> root;
    SettingView* page = nullptr;
};
} // namespace

TEST_F (SettingViewTest, ShowsTheVersionBesideItsLabelAndTheManualButton)
{
    ASSERT_NE (page, nullptr);
    root->goToView (SettingView::refViewID());
    EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (10, 42, 815, 348));

    ASSERT_NE (manualButton(), nullptr);
    EXPECT_EQ (manualButton()->getName(), "Manual");
    EXPECT_EQ (manualButton()->getBounds(), juce::Rectangle<int> (40, 40, 65, 30));

    EXPECT_TRUE (holdsText ({49, 80, 90, 50}));
    EXPECT_TRUE (holdsText ({145, 80, 200, 50}));
    EXPECT_FALSE (holdsText ({360, 80, 400, 50}));

    // The border is open under the ABOUT tab only.
    EXPECT_EQ (velio_test::pixelOf (*page, 250, 0), juce::Colour (0xFFC8C8C8));
    EXPECT_EQ (velio_test::pixelOf (*page, 150, 0), juce::Colour (0xFF007DE1));
    EXPECT_EQ (velio_test::pixelOf (*page, 0, 200), juce::Colour (0xFF007DE1));
    EXPECT_EQ (velio_test::pixelOf (*page, 400, 200), juce::Colour (0xFFC8C8C8));
}

TEST_F (SettingViewTest, ShowingThePageClearsTheStatusLineAndItSwallowsEveryKey)
{
    MainContentComponent::getMainStatusMessage()->setMessage ("Get Project Info | Communication Error (0003)");
    root->goToView (SettingView::refViewID());
    EXPECT_EQ (MainContentComponent::getMainStatusMessage()->getStoredMessage(), "");

    const juce::KeyPress tabKey (juce::KeyPress::pageDownKey, juce::ModifierKeys::ctrlModifier, 0);
    // Returning true stops the key from travelling on to the parent components, so even Ctrl and
    // Page Down leaves this page shown.
    EXPECT_TRUE (page->keyPressed (tabKey));
    EXPECT_TRUE (page->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (root->getActiveView(), page);
}

TEST_F (SettingViewTest, TheManualButtonOpensTheManualWithTheDefaultViewer)
{
    velio_test::FakeOpener opener;
    const auto manual = ResourceManager::manualFile (SettingView::kManualName);

    // The test executable has no manual beside it unless a build put one there.
    const bool madeHere = ! manual.existsAsFile();
    // Has to be read before create(), which also makes missing parent folders; afterwards the
    // answer would be true in any case.
    const bool folderWasThere = ResourceManager::manualDirectory().isDirectory();
    if (madeHere)
    {
        ASSERT_TRUE (manual.create());
    }

    page->onManualButton();
    const bool opened = opener.waitForArguments (1, 5000);

    // The clean-up comes before the assertions, because a failed ASSERT leaves the test at once
    // and the created file would stay behind. It comes after the wait, so the manual exists while
    // it is being opened.
    if (madeHere)
    {
        if (folderWasThere)
            manual.deleteFile();
        else
            ResourceManager::manualDirectory().deleteRecursively();
    }

    ASSERT_TRUE (opened);
    EXPECT_EQ (opener.arguments(), juce::StringArray (manual.getFullPathName()));
}

TEST_F (SettingViewTest, AMissingManualOpensNothing)
{
    if (ResourceManager::manualFile (SettingView::kManualName).exists())
        GTEST_SKIP() << "a manual lies beside the test executable";

    velio_test::FakeOpener opener;
    page->onManualButton();
    // Nothing signals that no opening will happen, so the test has to wait out the 500 ms.
    EXPECT_FALSE (opener.waitForArguments (1, 500));
}
