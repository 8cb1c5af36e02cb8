/*
 * Exercises the root component of the interface: its layout and pages, the two places where a
 * failed device transfer is reported, the firmware warning, and the connection lamp. Each test
 * gets its own root and calls its methods directly, or reaches it through the sequence manager's
 * connect and disconnect calls. Message boxes block the caller, so the script that closes them has
 * to be running before the call that opens them. Changes that arrive through the message loop are
 * awaited with runUntil, which keeps that loop running.
 */
#include "UiTestSupport.h"

#include "device/HidDeviceManager.h"
#include "device/HidSequenceManager.h"
#include "support/LogCapture.h"
#include "ui/MainContentComponent.h"
#include "ui/TabBar.h"

#include <gtest/gtest.h>

using velio_test::ModalScript;
using velio_test::runUntil;
using velio_test::topmostAlert;

namespace
{
class MainContentComponentTest : public ::testing::Test
{
protected:
    MainContentComponentTest() : root (std::make_unique<MainContentComponent>()) {}

    ~MainContentComponentTest() override
    {
        // This body runs before the members are destroyed, so JUCE is still initialised while the
        // root and then the singletons go.
        root = nullptr;
        // The sequence manager's pump may still hand a request to the HID
        // device manager: the manager goes first.
        juce::DeletedAtShutdown::deleteAll();
        HidDeviceManager::deleteInstance();
    }

    // Runs the call and closes every message box it opens; returns each box's
    // title and message.
    juce::StringArray boxesShownBy (const std::function<void()>& call)
    {
        juce::StringArray shown;
        // The timer starts here, before the call, because the call does not return while a box is
        // open and only a timer can act inside its modal loop.
        ModalScript script (
            {
                [&]
                {
                    // Null means that no alert is on top yet; the next tick, 10 ms later, looks
                    // again.
                    if (auto* box = topmostAlert())
                    {
                        shown.add (box->getDescription());
                        icons.add ((int) box->getAlertType());
                        // Ends the box's modal loop, so the blocked call can go on.
                        box->exitModalState (1);
                    }
                    // Returning false keeps the script on this one step, so a second box opened by
                    // the same call is recorded and closed as well.
                    return false;
                },
            },
            3000);
        call();
        return shown;
    }

    // The brightest pixel of the connection label's rectangle.
    juce::Colour brightestLabelPixel()
    {
        // The lamp covers x 730 to 739 and this area starts at 745, so a lit lamp cannot be taken
        // for the brightest pixel of the label.
        const auto image = root->createComponentSnapshot ({745, 16, 80, 20}, false, 1.0f);
        juce::Colour brightest (0xFF000000);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                    brightest = image.getPixelAt (x, y);

        return brightest;
    }

    // Declared first, so it is constructed before the root and destroyed after it.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MainContentComponent> root;
    // Alert types in the order the boxes appeared. boxesShownBy only appends, so a test that calls
    // it repeatedly must clear the array to see the last call alone.
    juce::Array<int> icons;
};
} // namespace

TEST_F (MainContentComponentTest, HostsThreePagesUnderTheTabBarWithTheLampInTheTopRightCorner)
{
    // The numbers below fit together: the bar ends at 10 + 32 = 42, where the page begins, and the
    // page is 835 - 2 * 10 = 815 wide and 410 - 42 - 20 = 348 high.
    EXPECT_EQ (root->getBounds(), juce::Rectangle<int> (0, 0, 835, 410));
    EXPECT_EQ (root->getActiveViewID().toString(), "ProjectView");
    ASSERT_EQ (root->getNumViews(), 3);
    EXPECT_EQ (root->getView (1)->getViewID().toString(), "PatternView");
    EXPECT_EQ (root->getView (2)->getViewID().toString(), "SettingView");

    auto* bar = dynamic_cast<TabBar*> (root->getTransitionCtrlBar());
    // Fatal on failure, because the lines below dereference the pointer.
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (10, 10, 300, 32));
    EXPECT_EQ (bar->getButton (0)->getButtonText(), "PROJECT");
    EXPECT_EQ (bar->getButton (1)->getButtonText(), "PATTERN");
    EXPECT_EQ (bar->getButton (2)->getButtonText(), "ABOUT");
    EXPECT_EQ (root->getActiveView()->getBounds(), juce::Rectangle<int> (10, 42, 815, 348));

    ASSERT_NE (root->getLed(), nullptr);
    EXPECT_EQ (root->getLed()->getName(), "activeIndicator");
    EXPECT_EQ (root->getLed()->getBounds(), juce::Rectangle<int> (730, 21, 10, 10));
    EXPECT_EQ (root->getLed()->offColour, juce::Colour (0xFF450000));
}

TEST_F (MainContentComponentTest, FailedTransfersGoToTheStatusLineForThePollsAndToAWarningForTheRest)
{
    struct Case
    {
        juce::uint8 dataType;
        HidDeviceManager::eResult result;
        juce::String statusLine; // what the status line holds afterwards
        juce::String box;        // the box's title and message; empty: no box
    };

    // The data type picks the place and the title, the result picks the number in brackets. A box
    // text that starts with ". " belongs to a box with an empty title, since title and message are
    // joined by that separator. The rows reach each number from 0001 to 0011 at least once.
    const Case cases[] = {
        {0x00, HidDeviceManager::kStartAckTimeout, "Get Project Info | Communication Error (0003)", {}},
        {0x30, HidDeviceManager::kDataReportTimeout, "Get Pattern Info | Communication Error (0009)", {}},
        {0x01, HidDeviceManager::kCanceled, {}, "Delete Project. Communication Error (0001)"},
        {0x02, HidDeviceManager::kDataErrorAck, {}, "Rename Project. Communication Error (0005)"},
        {0x03, HidDeviceManager::kDataAckTimeout, {}, ". Communication Error (0006)"},
        {0x04, HidDeviceManager::kStartReportWriteError, {}, ". Communication Error (0002)"},
        {0x05, HidDeviceManager::kCrcMismatch, {}, ". Communication Error (0011)"},
        {0x31, HidDeviceManager::kInvalidStartReport, {}, ". Communication Error (0007)"},
        {0x32, HidDeviceManager::kStartAckWriteError, {}, ". Communication Error (0008)"},
        {0x33, HidDeviceManager::kDataAckWriteError, {}, ". Communication Error (0010)"},
        {0x80, HidDeviceManager::kDataReportWriteError, {}, ". Communication Error (0004)"},
        // The version ping, and a data type the device link does not know.
        {0x81, HidDeviceManager::kDataReportTimeout, {}, {}},
        {0x42, HidDeviceManager::kCrcMismatch, {}, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.dataType));
        // Both are reset for each row; otherwise a status line left by an earlier row would fail
        // the rows that expect it to be empty.
        MainContentComponent::getMainStatusMessage()->setMessage ({});
        icons.clear();

        const auto shown = boxesShownBy ([&] { root->showErrorMessage (c.dataType, c.result); });

        EXPECT_EQ (MainContentComponent::getMainStatusMessage()->getStoredMessage(), c.statusLine);
        EXPECT_EQ (MainContentComponent::getMainStatusMessage()->isBlinking(), c.statusLine.isNotEmpty());

        if (c.box.isEmpty())
        {
            EXPECT_TRUE (shown.isEmpty()) << shown.joinIntoString ("|");
        }
        else
        {
            // Comparing whole arrays also checks the count: one box, not two.
            EXPECT_EQ (shown, juce::StringArray (c.box));
            EXPECT_EQ (icons, juce::Array<int> ({(int) juce::MessageBoxIconType::WarningIcon}));
        }
    }
}

TEST_F (MainContentComponentTest, AnErrorFromTheManagersThreadIsShownOnTheMessageThread)
{
    // The join holds the message thread, so receiveErrorOccurred must return without waiting for
    // that thread, or the test would hang here. The status line is then awaited with the message
    // loop running.
    std::thread worker ([this] { root->receiveErrorOccurred (0x30, HidDeviceManager::kDataReportTimeout); });
    worker.join();

    EXPECT_TRUE (runUntil (
        []
        {
            return MainContentComponent::getMainStatusMessage()->getStoredMessage() ==
                   "Get Pattern Info | Communication Error (0009)";
        }));
}

TEST_F (MainContentComponentTest, OnlyTheVersionTimeOutAsksForAFirmwareUpgrade)
{
    EXPECT_TRUE (boxesShownBy ([&] { root->getVersionInfoResponsed (1000); }).isEmpty());

    EXPECT_EQ (boxesShownBy ([&] { root->getVersionInfoResponsed (2004); }),
               juce::StringArray (". Please upgrade the firmware of VELIO."));
    // Nothing clears the array between the two calls, so the single entry also shows that 1000
    // opened no box.
    EXPECT_EQ (icons, juce::Array<int> ({(int) juce::MessageBoxIconType::WarningIcon}));
}

TEST_F (MainContentComponentTest, TheLampAndItsLabelFollowTheConnectionAndClearTheStatusLine)
{
    auto* manager = HidSequenceManager::getInstance();
    auto* led = root->getLed();
    // Puts a text on the line, so that its clearing by the connection can be seen.
    MainContentComponent::getMainStatusMessage()->setMessage ("Get Project Info | Communication Error (0003)");

    juce::StringArray devices ("velio");
    // Created before the connection is reported, so the ping's log line cannot come too early to
    // be captured.
    velio_test::LogCapture log;
    manager->onHidConnected (devices);
    ASSERT_TRUE (runUntil ([led] { return led->on; }));
    // A connection sends the version ping.
    EXPECT_TRUE (log.waitFor ("dataType => 0x81", 2000));
    EXPECT_EQ (MainContentComponent::getMainStatusMessage()->getStoredMessage(), "");
    EXPECT_EQ (velio_test::pixelOf (*led, 5, 5).getRed() > 0x80, true);
    EXPECT_EQ (brightestLabelPixel().getRed(), 0xFF);

    manager->onHidDisconnected (devices);
    ASSERT_TRUE (runUntil ([led] { return ! led->on; }));
    EXPECT_LT (velio_test::pixelOf (*led, 5, 5).getRed(), 0x80);
    // Small glyphs are blended with the background, so their brightest pixel may miss the text
    // colour; a range from 0x70 to 0x96 is accepted instead of one value.
    const auto grey = brightestLabelPixel();
    EXPECT_LE (grey.getRed(), 0x96);
    EXPECT_GE (grey.getRed(), 0x70);
}
