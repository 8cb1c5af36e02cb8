/*
 * Renders the arrow button into transparent images and judges it by pixel alpha: where the head
 * lies, how far a press moves it and how strongly each state draws it. drawArrow calls paintButton
 * directly, so hover and press are plain arguments and no window or mouse is needed, while the
 * enabled state is set on the button itself. The image button is checked through its getters
 * alone.
 */
#include "UiTestSupport.h"

#include "ui/AppArrowButton.h"
#include "ui/AppImageButton.h"

#include <gtest/gtest.h>

namespace
{
// The arrow drawn on a transparent image: alpha of each pixel.
juce::Image drawArrow (AppArrowButton& button, bool isMouseOver, bool isButtonDown)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    button.paintButton (g, isMouseOver, isButtonDown);
    return image;
}

// The alpha-weighted mean position, so uniform fading does not move it. The image needs at least
// one visible pixel: a blank one gives 0 / 0, a NaN that makes EXPECT_NEAR fail.
juce::Point<double> alphaCentroid (const juce::Image& image)
{
    double sum = 0, x = 0, y = 0;
    for (int py = 0; py < image.getHeight(); ++py)
        for (int px = 0; px < image.getWidth(); ++px)
        {
            const double a = image.getPixelAt (px, py).getFloatAlpha();
            sum += a;
            x += a * px;
            y += a * py;
        }
    return {x / sum, y / sum};
}

int maxAlpha (const juce::Image& image)
{
    int best = 0;
    for (int py = 0; py < image.getHeight(); ++py)
        for (int px = 0; px < image.getWidth(); ++px)
            best = juce::jmax (best, (int) image.getPixelAt (px, py).getAlpha());
    return best;
}

class AppButtonsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F (AppButtonsTest, TheArrowPointsWhereItsDirectionTurnsIt)
{
    struct Case
    {
        float direction;
        juce::Point<int> tip;      // covered by the arrow's head
        juce::Point<int> opposite; // where the head would be pointing the other way
    };

    // In a 20 x 20 button the arrow fills 17 x 17.
    const Case cases[] = {
        {0.0f, {15, 8}, {1, 1}},   // right
        {0.25f, {8, 15}, {15, 5}}, // down
        {0.5f, {1, 8}, {15, 2}},   // left
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.direction);
        AppArrowButton button ("import_button", c.direction, juce::Colour (0xFF323232));
        button.setSize (20, 20);
        const auto image = drawArrow (button, false, false);
        EXPECT_GT (image.getPixelAt (c.tip.x, c.tip.y).getAlpha(), 0x40);
        EXPECT_EQ (image.getPixelAt (c.opposite.x, c.opposite.y).getAlpha(), 0);
    }
}

TEST_F (AppButtonsTest, APressedArrowShiftsByHalfAPixelAndTheStateSetsItsOpacity)
{
    AppArrowButton button ("export_button", 0.5f, juce::Colour (0xFF323232));
    button.setSize (30, 24);

    // The half pixel shows up as changed weights at the antialiased edges, which the centroid
    // picks up; the tolerance accepts 0.35 to 0.65 on each axis.
    const auto up = alphaCentroid (drawArrow (button, false, false));
    const auto down = alphaCentroid (drawArrow (button, false, true));
    EXPECT_NEAR (down.x - up.x, 0.5, 0.15);
    EXPECT_NEAR (down.y - up.y, 0.5, 0.15);

    EXPECT_EQ (maxAlpha (drawArrow (button, false, false)), 0xFF);
    EXPECT_NEAR (maxAlpha (drawArrow (button, true, false)), 0xCC, 2);
    button.setEnabled (false);
    // Hover is still passed as true, so disabled takes precedence: 0x4C is 76, about 0.3 of 255,
    // whereas dimming the hover alpha 0xCC (204) by 0.3 would give about 61.
    EXPECT_NEAR (maxAlpha (drawArrow (button, true, false)), 0x4C, 2);
}

TEST_F (AppButtonsTest, AnImageButtonWithoutItsPictureIsEmptyButUsable)
{
    AppImageButton button ("folder_select_button", "no_such_picture.png");
    EXPECT_EQ (button.getName(), "folder_select_button");
    EXPECT_FALSE (button.getNormalImage().isValid());
}
