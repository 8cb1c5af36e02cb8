#include "UiTestSupport.h"

#include "ui/AppLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
class AppLookAndFeelTest : public ::testing::Test
{
protected:
    ~AppLookAndFeelTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // The darkest pixel of a text button's text drawn on white.
    juce::Colour darkestTextPixel (juce::TextButton& button, bool isMouseOver)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        lookAndFeel.drawButtonText (g, button, isMouseOver, false);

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
    EXPECT_GT (capitals.getHeight(), 9.0f);
    EXPECT_LT (capitals.getHeight(), 10.0f);
}

TEST_F (AppLookAndFeelTest, TheAlertIconSitsBeyondTheTopLeftCornerInItsShapeAndColourAndPushesTheTextRight)
{
    // A 300 x 150 box: the icon is 130 x 130 at (-13, -13). The triangle's
    // apex is at (52, -13), its base along y 117; the circles are centred at
    // (52, 52) with radius 65. Both sample points lie clear of the glyph.
    const juce::Point<int> nearCorner (10, 10); // in the circles, outside the triangle
    const juce::Point<int> lowLeft (20, 110);   // in the triangle and in neither circle

    struct Case
    {
        juce::MessageBoxIconType type;
        juce::uint32 nearCorner, lowLeft; // 0: the background shows
        bool textPushedRight;
    };

    const Case cases[] = {
        {juce::MessageBoxIconType::WarningIcon, 0, 0x55FF5555, true},
        {juce::MessageBoxIconType::InfoIcon, 0x605555FF, 0, true},
        {juce::MessageBoxIconType::QuestionIcon, 0x40B69900, 0, true},
        {juce::MessageBoxIconType::NoIcon, 0, 0, false},
    };

    const juce::Colour background (juce::Colours::white);
    const juce::Colour outline (0xFF00FF00);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        juce::AlertWindow alert ("", "", c.type);
        alert.setLookAndFeel (&lookAndFeel);
        alert.setColour (juce::AlertWindow::backgroundColourId, background);
        alert.setColour (juce::AlertWindow::outlineColourId, outline);
        alert.setColour (juce::AlertWindow::textColourId, juce::Colours::black);
        alert.setSize (300, 150);

        juce::AttributedString text;
        text.append ("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", juce::Font (20.0f), juce::Colours::black);
        juce::TextLayout layout;
        layout.createLayout (text, 1000.0f);

        juce::Image image (juce::Image::ARGB, 300, 150, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawAlertBox (g, alert, {0, 120, 300, 30}, layout);
        }

        const auto expected = [&background] (juce::uint32 icon)
        { return icon == 0 ? background : background.overlaidWith (juce::Colour (icon)); };

        const auto near = [] (juce::Colour a, juce::Colour b)
        {
            return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 &&
                   std::abs (a.getBlue() - b.getBlue()) <= 2;
        };

        EXPECT_PRED2 (near, image.getPixelAt (nearCorner.x, nearCorner.y), expected (c.nearCorner));
        EXPECT_PRED2 (near, image.getPixelAt (lowLeft.x, lowLeft.y), expected (c.lowLeft));

        // The 1-pixel outline around the whole box.
        EXPECT_EQ (image.getPixelAt (299, 75), outline);
        EXPECT_EQ (image.getPixelAt (150, 0), outline);

        // The text starts 80 pixels further right when there is an icon.
        int leftmostText = -1;
        for (int x = 1; x < 299 && leftmostText < 0; ++x)
            for (int y = 121; y < 149; ++y)
                if (image.getPixelAt (x, y).getBrightness() < 0.3f)
                {
                    leftmostText = x;
                    break;
                }

        ASSERT_GE (leftmostText, 0);
        if (c.textPushedRight)
        {
            EXPECT_GE (leftmostText, 80);
            EXPECT_LT (leftmostText, 85);
        }
        else
        {
            EXPECT_LT (leftmostText, 5);
        }

        if (c.type != juce::MessageBoxIconType::NoIcon)
        {
            // The glyph is cut out of the shape and stands on the icon's
            // bottom: along the icon's middle column the background shows,
            // and the lowest stretch of it ends low in the icon (a glyph centred
            // in the icon would end about ten pixels higher).
            int glyphBottom = -1;
            for (int y = 0; y < 117; ++y)
                if (near (image.getPixelAt (52, y), background) && ! near (image.getPixelAt (52, y + 1), background))
                    glyphBottom = y;

            EXPECT_GE (glyphBottom, 90);
            EXPECT_LT (glyphBottom, 117);
        }
    }
}

TEST_F (AppLookAndFeelTest, DialogsAndMenusUseTheirOwnSmallPlainFonts)
{
    struct Case
    {
        const char* what;
        juce::Font font;
        float height;
    };

    const Case cases[] = {
        {"message", lookAndFeel.getAlertWindowMessageFont(), 12.0f},
        {"label above a text field", lookAndFeel.getAlertWindowFont(), 9.0f},
        {"pop-up menu", lookAndFeel.getPopupMenuFont(), 12.0f},
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.what;
        EXPECT_EQ (c.font.getStyleFlags(), juce::Font::plain) << c.what;
    }
}

TEST_F (AppLookAndFeelTest, ButtonTextIsThreeUnitsBelowTheFrameworksSizeAndCentred)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // The rows and columns that hold ink, drawn on white.
    struct Ink
    {
        int top = -1, bottom = -1, left = -1, right = -1;
    };
    const auto inkOf = [] (const juce::Image& image)
    {
        Ink ink;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                {
                    ink.top = ink.top < 0 ? y : ink.top;
                    ink.bottom = y;
                    ink.left = ink.left < 0 ? x : juce::jmin (ink.left, x);
                    ink.right = juce::jmax (ink.right, x);
                }
        return ink;
    };

    struct Case
    {
        int width, height;
        float fontHeight; // min (15, 0.6 x height) - 3
    };

    const Case cases[] = {{80, 24, 11.4f}, {120, 40, 12.0f}, {60, 20, 9.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        juce::TextButton button ("H");
        button.setSize (c.width, c.height);

        juce::Image drawn (juce::Image::ARGB, c.width, c.height, true);
        {
            juce::Graphics g (drawn);
            g.fillAll (juce::Colours::white);
            lookAndFeel.drawButtonText (g, button, false, false);
        }

        juce::Image reference (juce::Image::ARGB, c.width, c.height, true);
        {
            juce::Graphics g (reference);
            g.fillAll (juce::Colours::white);
            g.setColour (juce::Colours::black);
            g.setFont (juce::Font (c.fontHeight));
            g.drawText ("H", 0, 0, c.width, c.height, juce::Justification::centred, false);
        }

        const auto ink = inkOf (drawn);
        const auto expected = inkOf (reference);
        ASSERT_GE (ink.top, 0);
        EXPECT_NEAR (ink.bottom - ink.top, expected.bottom - expected.top, 1);
        // Centred both ways.
        EXPECT_LE (std::abs (ink.left + ink.right - (c.width - 1)), 2) << ink.left << " " << ink.right;
        EXPECT_LE (std::abs (ink.top + ink.bottom - (c.height - 1)), 3) << ink.top << " " << ink.bottom;
    }
}
