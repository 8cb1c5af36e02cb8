#include "ui/pattern/FileDropArea.h"

#include "data/PatternDataManager.h"

bool PatternDataComponent::FileDropArea::acceptsFile (const juce::String& fullPath, const juce::File& temporaryFolder)
{
    // The text after the last '.', or the whole path when it has none: a
    // file "mid" in a folder "a.b" thus has the extension "b/mid".
    const auto extension = fullPath.fromLastOccurrenceOf (".", false, false).toLowerCase();
    if (extension != "mid")
        return false;

    const auto grandparent = juce::File (fullPath).getParentDirectory().getParentDirectory();
    return grandparent.getFullPathName() != temporaryFolder.getFullPathName();
}

bool PatternDataComponent::FileDropArea::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (! isEnabled() || files.isEmpty())
        return false;

    return acceptsFile (files[0], PatternDataManager::dirTemp());
}

void PatternDataComponent::FileDropArea::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.isEmpty())
        return;

    sendActionMessage (files[0]);
}
