/*
 * Draws the alert boxes, text buttons and progress bars, and picks the typeface behind a font.
 * Font lookups enter at getTypefaceForFont, which turns the default sans-serif placeholder into
 * the stored name and asks findHelveticaSubstitute only for "Helvetica"; a null answer sends the
 * request on to the base class. The Nimbus Sans faces are kept as members after the first attempt
 * to load them. Painting keeps no state of its own: the moving stripes take their position from
 * the clock.
 */
#include "ui/AppLookAndFeel.h"

#include "ui/ButtonText.h"

namespace
{
constexpr int kIconSpace = 80;

// Where Debian's fonts-urw-base35 keeps the OpenType faces of Nimbus Sans,
// and where a user may have put them.
juce::Array<juce::File> nimbusSansFolders()
{
    return {juce::File ("/usr/share/fonts/opentype/urw-base35"),
            juce::File ("/usr/local/share/fonts/opentype/urw-base35"),
            juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/fonts")};
}

juce::Typeface::Ptr loadTypefaceFile (const juce::String& fileName)
{
    for (const auto& folder : nimbusSansFolders())
    {
        const auto file = folder.getChildFile (fileName);
        juce::MemoryBlock data;

        // A missing, unreadable or empty file, or data that gives no typeface, moves the search on
        // to the next folder; the first face made wins.
        if (file.existsAsFile() && file.loadFileAsData (data) && data.getSize() > 0)
            if (auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize()))
                return face;
    }

    return nullptr;
}

bool isFamilyInstalled (const juce::String& family)
{
    return juce::Font::findAllTypefaceNames().contains (family, true);
}
} // namespace

AppLookAndFeel::AppLookAndFeel() = default;

AppLookAndFeel::~AppLookAndFeel() = default;

//==============================================================================
void AppLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const juce::Font font (getTextButtonFont (button, button.getHeight()).getHeight() - 3.0f);
    g.setFont (font);
    g.setColour (button.isEnabled() ? juce::Colours::black : juce::Colour (kDisabledTextColour));

    drawFittedButtonText (g, button, font.getHeight(), juce::Justification::centred);
}

int AppLookAndFeel::alertIconSize (int windowHeight, int textAreaHeight, bool limitToTextArea)
{
    // A window 150 high gives 110 + 20 = 130, one 80 high gives 100; with the limit on and a text
    // area 40 high, the first drops to 90.
    int iconSize = juce::jmin (110, windowHeight) + 20;

    if (limitToTextArea)
        iconSize = juce::jmin (iconSize, textAreaHeight + 50);

    return iconSize;
}

void AppLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                   juce::TextLayout& textLayout)
{
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));

    const int iconSize = alertIconSize (alert.getHeight(), textArea.getHeight(),
                                        alert.containsAnyExtraComponents() || alert.getNumButtons() > 2);
    int iconSpaceUsed = 0;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // The icon hangs over the top left corner: at size 130 the square starts at -13, -13 and
        // ends at 117, so the window cuts off its top and left edges.
        const juce::Rectangle<int> iconRect (iconSize / -10, iconSize / -10, iconSize, iconSize);
        juce::Path icon;
        juce::uint32 colour;
        char character;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            colour = 0x55FF5555;
            character = '!';
            icon.addTriangle ((float) iconRect.getX() + (float) iconRect.getWidth() * 0.5f, (float) iconRect.getY(),
                              (float) iconRect.getRight(), (float) iconRect.getBottom(), (float) iconRect.getX(),
                              (float) iconRect.getBottom());
            // Round the corners before the glyph joins the path, or the exclamation mark would be
            // rounded too.
            icon = icon.createPathWithRoundedCorners (5.0f);
        }
        else
        {
            const bool isInfo = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon;
            colour = isInfo ? 0x605555FF : 0x40B69900;
            character = isInfo ? 'i' : '?';
            icon.addEllipse (iconRect.toFloat());
        }

        juce::GlyphArrangement glyph;
        glyph.addFittedText (juce::Font ((float) iconRect.getHeight() * 0.8f, juce::Font::bold),
                             juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
                             (float) iconRect.getX(), (float) iconRect.getY(), (float) iconRect.getWidth(),
                             (float) iconRect.getHeight(), juce::Justification::centredBottom, 1);
        glyph.createPath (icon);

        // Even-odd: the glyph is cut out of the shape.
        icon.setUsingNonZeroWinding (false);
        g.setColour (juce::Colour (colour));
        g.fillPath (icon);

        // Moves the text right by a fixed 80 pixels whatever the icon's size; the width below
        // shrinks by as much, so the right edge stays put.
        iconSpaceUsed = kIconSpace;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, juce::Rectangle<int> (textArea.getX() + iconSpaceUsed, textArea.getY(),
                                              textArea.getWidth() - iconSpaceUsed, textArea.getHeight())
                            .toFloat());

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight());
}

juce::Font AppLookAndFeel::getAlertWindowMessageFont()
{
    return juce::Font (12.0f);
}

juce::Font AppLookAndFeel::getAlertWindowFont()
{
    return juce::Font (9.0f);
}

juce::Font AppLookAndFeel::getPopupMenuFont()
{
    return juce::Font (12.0f);
}

//==============================================================================
void AppLookAndFeel::drawProgressStripes (juce::Graphics& g, int width, int height, juce::Colour colour)
{
    // A height of zero would make the stripe width zero and the remainder below a division by
    // zero.
    if (width <= 0 || height <= 0)
        return;

    g.setColour (colour);

    const int stripeWidth = height * 2;
    // Moves one pixel to the left per 15 ms. At height 20 the period is 40 pixels, so the position
    // runs from 0 to 39 in 600 ms, and its wrap is a jump of one whole period, which the eye can't
    // see.
    const int position = (int) (juce::Time::getMillisecondCounter() / 15) % stripeWidth;

    juce::Path stripes;

    // Each stripe's foot lies half a period left of its top, so the loop runs one period past the
    // width to fill the bottom right corner.
    for (float x = (float) -position; x < (float) (width + stripeWidth); x += (float) stripeWidth)
        stripes.addQuadrilateral (x, 0.0f, x + (float) stripeWidth * 0.5f, 0.0f, x, (float) height,
                                  x - (float) stripeWidth * 0.5f, (float) height);

    juce::Image lozenge (juce::Image::ARGB, width, height, true);

    {
        // The inner scope ends this context before the image serves as a fill.
        juce::Graphics g2 (lozenge);
        juce::LookAndFeel_V2::drawGlassLozenge (g2, 1.0f, 1.0f, (float) (width - 2), (float) (height - 2), colour, 0.5f,
                                                0.0f, true, true, true, true);
    }

    g.setTiledImageFill (lozenge, 0, 0, 0.85f);
    g.fillPath (stripes);
}

void AppLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                      const juce::String& text)
{
    const juce::Colour foreground (kProgressColour);

    g.fillAll (bar.findColour (juce::ProgressBar::backgroundColourId));

    // Only values from 0 up to but not including 1 draw a bar: width 202 at 0.5 gives 100 pixels.
    // A negative value or a finished 1.0 shows the stripes.
    if (progress >= 0.0 && progress < 1.0)
        drawGlassLozenge (g, 1.0f, 1.0f, (float) juce::jlimit (0.0, width - 2.0, progress * (width - 2.0)),
                          (float) (height - 2), foreground, 0.5f, 0.0f, true, true, true, true);
    else
        drawProgressStripes (g, width, height, foreground);

    if (text.isNotEmpty())
    {
        g.setColour (juce::Colours::black);
        g.setFont ((float) height * 0.6f);
        g.drawText (text, 0, 0, width, height, juce::Justification::centred, false);
    }
}

//==============================================================================
juce::Typeface::Ptr AppLookAndFeel::findHelveticaSubstitute (const juce::Font& font)
{
    // Null here leaves it to the base class to find the installed family by its name.
    if (isFamilyInstalled ("Helvetica"))
        return nullptr;

    if (! nimbusSansLoaded)
    {
        // Set before loading, so that a failed search of the folders is not repeated for each font
        // request.
        nimbusSansLoaded = true;
        nimbusSans[0] = loadTypefaceFile ("NimbusSans-Regular.otf");
        nimbusSans[1] = loadTypefaceFile ("NimbusSans-Bold.otf");
    }

    // A missing bold face is not replaced by the regular one; the request goes on to Liberation
    // Sans.
    if (auto face = nimbusSans[font.isBold() ? 1 : 0])
        return face;

    if (isFamilyInstalled ("Liberation Sans"))
    {
        // Copying the font keeps its bold or italic style; only the family changes.
        juce::Font liberation (font);
        liberation.setTypefaceName ("Liberation Sans");
        return juce::Typeface::createSystemTypefaceFor (liberation);
    }

    return nullptr;
}

void AppLookAndFeel::setDefaultSansSerifTypefaceName (const juce::String& newName)
{
    defaultSansName = newName;
    LookAndFeel_V3::setDefaultSansSerifTypefaceName (newName);
}

juce::Typeface::Ptr AppLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    juce::String family = font.getTypefaceName();

    if (family == juce::Font::getDefaultSansSerifFontName())
        family = defaultSansName;

    if (family == "Helvetica")
        if (auto face = findHelveticaSubstitute (font))
            return face;

    // Passes the font as it came, not the family name worked out above.
    return LookAndFeel_V3::getTypefaceForFont (font);
}
