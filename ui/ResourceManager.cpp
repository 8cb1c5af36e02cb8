/*
 * Resolves the image and manual folders from the running executable's place, afresh on each call,
 * and loads PNG images from there through JUCE's shared cache.
 */
#include "ui/ResourceManager.h"

namespace
{
juce::File runningExecutable()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}
} // namespace

juce::File ResourceManager::locateFolder (const juce::File& executable, const juce::String& folderName)
{
    const auto beside = executable.getParentDirectory().getChildFile (folderName);
    if (beside.isDirectory())
        return beside;
    // getChildFile resolves the "..": /usr/bin/app with no /usr/bin/Resource directory gives
    // /usr/share/velio-manager/Resource.
    return executable.getParentDirectory().getChildFile (installedDataPath).getChildFile (folderName);
}

juce::File ResourceManager::resourceDirectory()
{
    return locateFolder (runningExecutable(), resourceFolderName);
}

juce::File ResourceManager::manualDirectory()
{
    return locateFolder (runningExecutable(), manualFolderName);
}

juce::File ResourceManager::manualFile (const juce::String& name)
{
    return manualDirectory().getChildFile (name);
}

juce::Image ResourceManager::pngImage (const juce::String& name)
{
    return pngImageIn (resourceDirectory(), name);
}

juce::Image ResourceManager::pngImageIn (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    // The extension test ignores case, so "logo.PNG" passes; a file that cannot be decoded still
    // ends as a null image.
    if (! file.existsAsFile() || ! file.getFileExtension().equalsIgnoreCase (".png"))
        return {};
    return juce::ImageCache::getFromFile (file);
}
