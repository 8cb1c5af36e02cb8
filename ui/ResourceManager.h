#pragma once

#include <juce_graphics/juce_graphics.h>

// Finds what the application carries besides its code: the PNG images of the
// user interface in the folder "Resource" and the user's manual in "Manual".
// Both folders sit beside the executable in a build tree; an installed
// program finds them in "../share/velio-manager/" relative to the executable.
//
// No state: every function may run on any thread.
class ResourceManager
{
public:
    ResourceManager() = delete;

    // The image folder and the manual folder of the running executable.
    static juce::File resourceDirectory();
    static juce::File manualDirectory();

    // The manual folder with `name` appended as a relative path; the file may
    // not exist, the caller checks.
    static juce::File manualFile (const juce::String& name);

    // The image `name` from the image folder, decoded once and shared through
    // JUCE's image cache; a null image when the file is missing or is not a
    // ".png" file.
    static juce::Image pngImage (const juce::String& name);

    // The folder `folderName` beside `executable`, else the one in
    // "../share/velio-manager/" relative to it (also when neither exists, so
    // that an installed program names its real place in messages).
    static juce::File locateFolder (const juce::File& executable, const juce::String& folderName);

    // pngImage over an explicit image folder.
    static juce::Image pngImageIn (const juce::File& folder, const juce::String& name);

    static constexpr const char* resourceFolderName = "Resource";
    static constexpr const char* manualFolderName = "Manual";
    static constexpr const char* installedDataPath = "../share/velio-manager";
};
