#include "ui/pattern/ConvertingBar.h"

PatternDataComponent::ConvertingBar::ConvertingBar()
{
    startTimer (kRepaintIntervalMs);
}

PatternDataComponent::ConvertingBar::~ConvertingBar()
{
    stopTimer();
}

int PatternDataComponent::ConvertingBar::stripeOffset (juce::uint32 millisecondCounter, int stripe)
{
    if (stripe <= 0)
        return 0;
    return (int) ((millisecondCounter / kMsPerPixel) % (juce::uint32) stripe);
}

void PatternDataComponent::ConvertingBar::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    const juce::Colour colour (0xFF3264FF);
    const auto stripe = 2 * h;
    const auto position = stripeOffset (juce::Time::getMillisecondCounter(), stripe);

    // Slanted quadrilaterals, one stripe apart, from just left of the bar to
    // just beyond its right end.
    juce::Path stripes;
    for (auto x = -position; x < w + stripe; x += stripe)
    {
        stripes.startNewSubPath ((float) x, 0.0f);
        stripes.lineTo ((float) (x + stripe / 2), 0.0f);
        stripes.lineTo ((float) x, (float) h);
        stripes.lineTo ((float) (x - stripe / 2), (float) h);
        stripes.closeSubPath();
    }

    // The stripes are filled with a glass lozenge the size of the bar, so
    // they pick up its shading.
    juce::Image glass (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics glassContext (glass);
        juce::LookAndFeel_V2::drawGlassLozenge (glassContext, 1.0f, 1.0f, (float) (w - 2), (float) (h - 2), colour,
                                                0.5f, 0.0f, true, true, true, true);
    }

    g.setTiledImageFill (glass, 0, 0, 0.85f);
    g.fillPath (stripes);
}

void PatternDataComponent::ConvertingBar::timerCallback()
{
    repaint();
}
