#pragma once

#include "device/HidSequenceManagerListener.h"
#include "foundation/MessageThreadTaskBox.h"
#include "ui/View.h"
#include "ui/pattern/PatternViewLookAndFeel.h"

class PatternDataComponent;

/**
    The PATTERN page: the frame around PatternDataComponent, the container
    of its file drag, and the once-a-second poll of the device's current
    pattern while the page is shown and a device is connected.

    Threads: message thread, but for connectionChanged, which arrives on the
    "HidSequenceManager" thread and re-posts itself through taskBox (the
    sequence manager may be waiting on the message thread while it calls us,
    so the page never takes the message-manager lock there).
*/
class PatternView : public View,
                    public juce::DragAndDropContainer,
                    private juce::Timer,
                    public HidSequenceManagerListener
{
public:
    static constexpr int kPollIntervalMs = 1000;

    PatternView();
    ~PatternView() override;

    static const juce::Identifier& refViewID();

    /** Forgets the track and pattern shown, enables the body exactly while a
        device is connected, repaints. */
    void changeVisuals();

    void paint (juce::Graphics& g) override;
    /** Every key stops here. */
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void onTransitioned (bool shown) override;

    /** The drag leaves the window: the rendered file goes with it as a
        file:// URI, as long as it still exists. */
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    void connectionChanged() override;

    PatternDataComponent* getPatternDataComponent() const noexcept { return patternDataComponent; }

private:
    void timerCallback() override;

    infra::MessageThreadTaskBox taskBox;
    PatternViewLookAndFeel lookAndFeel;
    PatternDataComponent* patternDataComponent = nullptr; // child, deleted with the children

    JUCE_DECLARE_NON_COPYABLE (PatternView)
};
