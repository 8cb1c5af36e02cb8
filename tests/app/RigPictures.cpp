/*
 * Makes reference pictures off screen and compares pictures pixel by pixel. The two drawing
 * functions fill a fresh RGB image with the background and paint one item on it. Both counting
 * functions go through the same per-channel closeness test, so a tolerance means the same in each.
 * No state is kept between calls.
 */
#include "RigPictures.h"

#include <cstdlib>

namespace velio_test
{

juce::Image drawnText (juce::Rectangle<int> area, juce::Colour background, const juce::String& text, float fontHeight,
                       juce::Colour colour, juce::Justification justification)
{
    // Only the size of area counts: the picture starts at (0, 0), so callers can pass the
    // rectangle by which they place the item.
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.setColour (colour);
    g.setFont (fontHeight);
    g.drawText (text, image.getBounds(), justification, true);
    return image;
}

juce::Image drawnGlassSphere (int diameter, juce::Colour background, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, diameter, diameter, true);
    juce::Graphics g (image);
    g.fillAll (background);
    juce::LookAndFeel_V2::drawGlassSphere (g, 0.0f, 0.0f, static_cast<float> (diameter), colour, 0.5f);
    return image;
}

namespace
{
// Alpha is left out and the limit is inclusive: with tolerance 24, red 100 is close to 124 but not
// to 125.
bool close (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (int (a.getRed()) - int (b.getRed())) <= tolerance &&
           std::abs (int (a.getGreen()) - int (b.getGreen())) <= tolerance &&
           std::abs (int (a.getBlue()) - int (b.getBlue())) <= tolerance;
}
} // namespace

int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Null pictures end here, before their pixels are opened: two of them give 0.
    if (a.getBounds() != b.getBounds() || a.isNull())
        return std::max (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
    // Read through bitmap data: a screen sample must stay quick in a debug build.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! close (da.getPixelColour (x, y), db.getPixelColour (x, y), tolerance))
                ++count;
    return count;
}

int pixelsOfColour (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (close (image.getPixelAt (x, y), colour, tolerance))
                ++count;
    return count;
}

} // namespace velio_test
