/*
 * Checks what the PROJECT page shows and does as a simulated device connects, sends its list and
 * disconnects. Button states are compared as one snapshot, drawn text pixel by pixel against a
 * reference image, and polling by counting the requests the simulator received. Changes that
 * arrive as messages need the message loop to run before the state is read.
 */
#include "ProjectViewFixture.h"

#include "ui/AppArrowButton.h"

using namespace velio_test;

namespace
{
class ProjectViewStateTest : public ProjectViewFixture
{
protected:
    // The page's buttons by name, the device side's text buttons left of x 400.
    juce::Button* button (const juce::String& name, bool deviceSide = true)
    {
        // RENAME and DELETE exist on both sides of the page, so a name alone is ambiguous and the
        // x position decides.
        for (auto* child : view->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child))
                if (b->getName() == name && (b->getX() < 400) == deviceSide)
                    return b;
        ADD_FAILURE() << "no button " << name;
        return nullptr;
    }

    struct Enabled
    {
        // The tests fill this by position, so the order here, in enabledNow() and in each expected
        // value must agree. {true, false, false, false, true, ...} means device table and export
        // arrow on, device rename, delete and import off.
        bool deviceTable, deviceRename, deviceDelete, importArrow, exportArrow, pcRename, pcDelete, folder;
        bool operator== (const Enabled& o) const
        {
            // A new field must be added to both ties, or a difference in it goes unnoticed.
            return std::tie (deviceTable, deviceRename, deviceDelete, importArrow, exportArrow, pcRename, pcDelete,
                             folder) == std::tie (o.deviceTable, o.deviceRename, o.deviceDelete, o.importArrow,
                                                  o.exportArrow, o.pcRename, o.pcDelete, o.folder);
        }
    };

    Enabled enabledNow()
    {
        return {view->getVelioProjectList().isEnabled(),
                button ("RENAME")->isEnabled(),
                button ("DELETE")->isEnabled(),
                button ("import_button", true)->isEnabled(),
                button ("export_button", true)->isEnabled(),
                button ("RENAME", false)->isEnabled(),
                button ("DELETE", false)->isEnabled(),
                button ("folder_select_button", false)->isEnabled()};
    }

    // The page's pixels in the area, and what the text drawn there should look like.
    juce::Image pageArea (juce::Rectangle<int> area)
    {
        // Renders afresh on each call, so a changed value shows without waiting for a repaint. The
        // area is in page coordinates.
        return view->createComponentSnapshot (view->getLocalBounds(), false).getClippedImage (area);
    }

    static juce::Image textOnPage (const juce::String& text, int width, int height, juce::Justification justification)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        // Background, font and text colour must equal the page's own, since same() allows no
        // tolerance.
        g.fillAll (juce::Colour (0xFFC8C8C8));
        g.setFont (juce::Font (11.0f, juce::Font::plain));
        g.setColour (juce::Colours::black);
        g.drawText (text, 0, 0, width, height, justification, true);
        return image;
    }

    static bool same (const juce::Image& a, const juce::Image& b)
    {
        // Images of different size are unequal at once, so the loops read matching coordinates in
        // both.
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }
};
} // namespace

TEST_F (ProjectViewStateTest, TheDeviceSideFollowsTheConnectionAndTheLoadedProjectsRow)
{
    EXPECT_EQ (enabledNow(), (Enabled{false, false, false, false, false, true, true, true})) << "disconnected";

    ASSERT_TRUE (connect());
    // The last argument, 2, is the id of "Loaded", which makes that row the loaded project. The 10
    // and 200 are the remaining capacities.
    ASSERT_TRUE (deviceHas (deviceList ({{1, 3, "Alpha"}, {2, 1, "Loaded"}}, 10, 200, 2), 2));
    EXPECT_EQ (enabledNow(), (Enabled{true, true, true, true, true, true, true, true})) << "connected";

    ASSERT_TRUE (selectDeviceProject (2));
    deliverPendingMessages(); // the row message arrives asynchronously
    // The loaded project can still be exported to from the page's arrow, but not renamed, deleted
    // or imported.
    EXPECT_EQ (enabledNow(), (Enabled{true, false, false, false, true, true, true, true})) << "the loaded project";

    // Clearing the selection sends nothing: the buttons stay off.
    view->getVelioProjectList().getTable().deselectAllRows();
    deliverPendingMessages();
    EXPECT_EQ (enabledNow(), (Enabled{true, false, false, false, true, true, true, true}));

    // Selecting a row that is not the loaded one brings the three buttons back.
    ASSERT_TRUE (selectDeviceProject (1));
    deliverPendingMessages();
    EXPECT_EQ (enabledNow(), (Enabled{true, true, true, true, true, true, true, true})) << "another project";

    ASSERT_TRUE (disconnect());
    EXPECT_EQ (enabledNow(), (Enabled{false, false, false, false, false, true, true, true})) << "unplugged";
    // The list model is a shared singleton, so its rows must go with the connection.
    EXPECT_EQ (VelioProjectListModel::getInstance()->getNumRows(), 0);
}

TEST_F (ProjectViewStateTest, TheCapacityLinesShowBothNumbersOnlyWhileConnectedAndBothKnown)
{
    // labels spans both 20-pixel lines, y 303 to 343; values starts where labels ends, at x 315,
    // and covers the first line alone.
    const juce::Rectangle<int> labels (115, 303, 200, 40), values (315, 303, 40, 20);
    // True when each pixel has the background colour, so a single drawn pixel counts as text.
    auto noText = [] (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != juce::Colour (0xFFC8C8C8))
                    return false;
        return true;
    };

    EXPECT_TRUE (noText (pageArea (labels))) << "no lines while disconnected";

    ASSERT_TRUE (connect());
    EXPECT_TRUE (same (pageArea (values), textOnPage ("--", 40, 20, juce::Justification::centredLeft)))
        << "connected, nothing received yet";

    ASSERT_TRUE (deviceHas (deviceList ({{1, 3, "Alpha"}}, 10, 200, 9), 1));
    EXPECT_TRUE (same (pageArea (values), textOnPage ("10", 40, 20, juce::Justification::centredLeft)));
    EXPECT_TRUE (same (pageArea ({315, 323, 40, 20}), textOnPage ("200", 40, 20, juce::Justification::centredLeft)));
    EXPECT_TRUE (same (pageArea ({115, 303, 200, 20}),
                       textOnPage ("Remaining project capacity: ", 200, 20, juce::Justification::centredRight)));

    // One of the two unknown: both show "--".
    ProjectDataManager::getInstance()->remainingPatternCapacity = -1;
    // The project number is still 10, yet its line falls back to "--" because the pattern number
    // is unknown.
    EXPECT_TRUE (same (pageArea (values), textOnPage ("--", 40, 20, juce::Justification::centredLeft)));

    ASSERT_TRUE (disconnect());
    EXPECT_TRUE (noText (pageArea (labels)));
}

TEST_F (ProjectViewStateTest, ThePageAsksForTheListEverySecondOnlyWhileShownAndConnected)
{
    ASSERT_TRUE (connect());
    ASSERT_TRUE (deviceHas (deviceList ({{1, 3, "Alpha"}}, 10, 200, 9), 1));
    // A running total since the test began, so the checks below compare it with a baseline.
    auto polls = [this] { return requestsOf (HidSequenceManager::kGetProjectInfo).size(); };

    view->onTransitioned (true);
    // Taken after the page is shown, so two further requests must follow.
    const auto start = polls();
    EXPECT_TRUE (waitUntil ([&] { return polls() >= start + 2; }, 4000)) << "two polls in about two seconds";

    view->onTransitioned (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200); // a poll under way ends
    const auto hidden = polls();
    // Longer than two polling periods, and it keeps dispatching messages, so a timer left running
    // would get its chance to fire.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2200);
    EXPECT_EQ (polls(), hidden) << "no poll while hidden";
}
