/*
 * Builds an image button that uses one PNG for its normal, hover and pressed states, told apart by
 * opacities of 1.0, 0.8 and 0.5.
 */
#include "ui/AppImageButton.h"

#include "ui/ResourceManager.h"

AppImageButton::AppImageButton (const juce::String& name, const juce::String& imageFileName) : juce::ImageButton (name)
{
    const auto image = ResourceManager::pngImage (imageFileName);
    const juce::Colour overlay (0x0FFFFFFF);

    setImages (true, true, true, image, 1.0f, overlay, image, 0.8f, overlay, image, 0.5f, overlay, 0.0f);
}
