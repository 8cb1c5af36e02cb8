#pragma once

#include "ui/pattern/PatternDataComponent.h"

/**
    The invisible drop target over the right half of the PATTERN page. It
    takes a MIDI file dragged in from outside and passes its full path on as
    an action message, which arrives asynchronously on the message thread.
    A press on it does nothing; the drop-area picture is painted by its
    parent.

    Message thread only.
*/
class PatternDataComponent::FileDropArea : public juce::Component,
                                           public juce::FileDragAndDropTarget,
                                           public juce::ActionBroadcaster
{
public:
    FileDropArea() = default;
    ~FileDropArea() override = default;

    /** Only the first file counts: it must have the extension "mid" in any
        letter case, and must not be one that this page rendered, that is lie
        in a folder directly inside the temporary folder. Refuses everything
        while disabled. */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;

    /** Sends the first file's path; the others are ignored. */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The rule of isInterestedInFileDrag for one path, with the temporary
        folder given. Linux file names are case-sensitive, so the folder is
        compared exactly. */
    static bool acceptsFile (const juce::String& fullPath, const juce::File& temporaryFolder);

private:
    JUCE_DECLARE_NON_COPYABLE (FileDropArea)
};
