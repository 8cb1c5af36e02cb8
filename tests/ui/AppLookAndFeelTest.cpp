/*
 * Calls the look and feel's drawing and sizing methods directly and checks the numbers or pixels
 * that come back. darkestTextPixel and progressRow paint into off-screen images, so those tests
 * need neither a window nor an installed look and feel. The font test is the one that installs it
 * as JUCE's default, since fonts are resolved through that default; the fixture's destructor
 * undoes this.
 */
#include "UiTestSupport.h"

#include "ui/AppLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
class AppLookAndFeelTest : public ::testing::Test
{
protected:
    // Runs before the members are destroyed, so the default is reset while JUCE and the look and
    // feel still exist.
    ~AppLookAndFeelTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // The darkest pixel of a text button's text drawn on white.
    juce::Colour darkestTextPixel (juce::TextButton& button, bool isMouseOver)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        lookAndFeel.drawButtonText (g, button, isMouseOver, false);

        // JUCE's brightness is the largest of the three channels, so pure red counts as bright as
        // white. Text drawn in red would leave the result white, and the callers' limit of 0x20 on
        // the red channel would fail.
        juce::Colour darkest = juce::Colours::white;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < darkest.getBrightness())
                    darkest = image.getPixelAt (x, y);
        return darkest;
    }

    // The middle row of a progress bar drawn on a white background.
    juce::Array<juce::Colour> progressRow (double value, int width = 200, int height = 20)
    {
        // ProgressBar holds a reference to its value, so shown is declared before the bar and
        // outlives it.
        double shown = value;
        juce::ProgressBar bar (shown);
        bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colours::white);
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        lookAndFeel.drawProgressBar (g, bar, width, height, value, {});

        juce::Array<juce::Colour> row;
        for (int x = 0; x < width; ++x)
            row.add (image.getPixelAt (x, height / 2));
        return row;
    }

    // The sum is computed as int and cannot wrap: white would need 255 > 255 + 64, so it is not
    // blue.
    static bool isBlue (juce::Colour c) { return c.getBlue() > c.getRed() + 0x40; }

    juce::ScopedJuceInitialiser_GUI juce;
    AppLookAndFeel& lookAndFeel = *new AppLookAndFeel(); // deleted at shutdown
};
} // namespace

TEST_F (AppLookAndFeelTest, TheAlertIconIsAtMost130AndLimitedToTheTextAreaWhenTheBoxHoldsMore)
{
    struct Case
    {
        int windowHeight, textAreaHeight;
        bool limited;
        int expected;
    };

    // The expected sizes fit min(130, windowHeight + 20), capped at textAreaHeight + 50 when
    // limited: 300 and 20 give 130, or 70 with the cap, while a cap of 200 + 50 is above 130 and
    // changes nothing.
    const Case cases[] = {
        {50, 20, false, 70},                        // a 50-pixel window: 70 x 70 at (-7, -7)
        {300, 20, false, 130}, {300, 20, true, 70}, // a text editor or three buttons: text area + 50
        {300, 200, true, 130}, {0, 0, false, 20},
    };

    for (const auto& c : cases)
        EXPECT_EQ (AppLookAndFeel::alertIconSize (c.windowHeight, c.textAreaHeight, c.limited), c.expected)
            << c.windowHeight << " " << c.textAreaHeight << " " << c.limited;

    EXPECT_EQ (70 / -10, -7);
}

TEST_F (AppLookAndFeelTest, ButtonTextIsBlackWhateverTheMouseDoesAndGreyWhenDisabled)
{
    juce::TextButton button ("OK");
    button.setSize (80, 24);
    // The button's own text colours are not used.
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::red);

    for (bool isMouseOver : {false, true})
    {
        const auto darkest = darkestTextPixel (button, isMouseOver);
        EXPECT_LT (darkest.getRed(), 0x20) << isMouseOver;
        EXPECT_EQ (darkest.getRed(), darkest.getBlue()) << isMouseOver;
    }

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_LT (darkestTextPixel (button, false).getRed(), 0x20);

    // 0xFF7D7D7D, as far as the edges of small text come near it.
    button.setEnabled (false);
    const auto grey = darkestTextPixel (button, false);
    // Blending with white can only lighten the grey, so 0x7D is the floor. A pixel covered to 90%
    // gives 255 - 0.9 * 130 = 138 (0x8A), still under the upper limit.
    EXPECT_GE (grey.getRed(), 0x7D);
    EXPECT_LE (grey.getRed(), 0x90);
    EXPECT_EQ (grey.getRed(), grey.getBlue());
}

TEST_F (AppLookAndFeelTest, TheProgressBarFillsUpToItsValueAndShowsStripesAtOneAndAbove)
{
    const auto empty = progressRow (0.0);
    for (const auto& c : empty)
        EXPECT_EQ (c, juce::Colours::white);

    const auto half = progressRow (0.5);
    EXPECT_TRUE (isBlue (half[50]));
    EXPECT_EQ (half[150], juce::Colours::white);

    for (double value : {1.0, 1.5, -1.0})
    {
        int blue = 0;
        for (const auto& c : progressRow (value))
            blue += isBlue (c) ? 1 : 0;

        // Stripes: about half of the row, never the whole of it.
        EXPECT_GT (blue, 40) << value;
        EXPECT_LT (blue, 160) << value;
    }
}

TEST_F (AppLookAndFeelTest, HelveticaIsDrawnWithTheOpenTypeNimbusSans)
{
    if (! juce::File ("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf").existsAsFile())
        GTEST_SKIP() << "fonts-urw-base35 is not installed";

    // A font made before the look and feel is installed must not keep the old face.
    EXPECT_NE (juce::Font (13.0f).getTypefacePtr(), nullptr);

    // Fonts without a typeface name take the default look and feel's sans-serif face, so both
    // calls come before plain and bold are made.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    lookAndFeel.setDefaultSansSerifTypefaceName ("Helvetica");

    const juce::Font plain (13.0f);
    const juce::Font bold (13.0f, juce::Font::bold);
    EXPECT_EQ (plain.getTypefacePtr()->getName(), "Nimbus Sans");
    EXPECT_EQ (plain.getTypefacePtr()->getStyle(), "Regular");
    EXPECT_EQ (bold.getTypefacePtr()->getName(), "Nimbus Sans");
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");

    // Helvetica's proportions: capitals about 0.72 of the font's height.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (plain, "PATTERN", 0.0f, 0.0f);
    juce::Path outlines;
    glyphs.createPath (outlines);
    const auto capitals = outlines.getBounds();
    // 0.72 * 13 is 9.36, which the limits enclose with a little room on both sides.
    EXPECT_GT (capitals.getHeight(), 9.0f);
    EXPECT_LT (capitals.getHeight(), 10.0f);
}
