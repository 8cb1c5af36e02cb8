#pragma once

#include "device/HidSequenceManagerListener.h"
#include "foundation/MessageThreadTaskBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The body of the PATTERN page. It shows the track and pattern current on
    the device and carries the two transfers of a pattern:

    - drag out: a press and drag on the left half asks the device for its
      current pattern, which the sequence manager renders into a MIDI file of
      the chosen length; once the file is there and the button is still held,
      the next movement drags the file out of the window;
    - drop in: a MIDI file dropped on the right half is checked against the
      device's pattern-data version and sent as a pattern of the chosen length.

    Drag out, one press at a time (requestArmed, dragFilePath):
      idle      true,  empty  -> a drag while enabled asks for the rendering
      waiting   false, empty  -> the answer 1000 gives the file's path
      ready     false, path   -> the next drag starts the file drag
      dragging  false, path   (a drag is running; further drags do nothing)
    Releasing the button returns to idle from every state.

    Threads: everything runs on the message thread. The listener callbacks
    arrive on the "HidSequenceManager" thread and re-post themselves through
    taskBox; their bodies run on the message thread.
*/
class PatternDataComponent : public juce::Component, public juce::ActionListener, public HidSequenceManagerListener
{
public:
    class ConvertingBar;
    class FileDropArea;

    /** The drag-out states of the table above. */
    enum class DragState
    {
        kIdle,
        kWaiting,
        kReady,
        kDragging
    };

    PatternDataComponent();
    ~PatternDataComponent() override;

    /** Bars of the rendered MIDI file (1, 2, 4, 8, 16 or 32), read from the
        shown text of its box. */
    int getIntImportLength();
    /** Bars of the pattern made of a dropped file (1, 2 or 4), likewise. */
    int getIntExportLength();

    /** A box's text as a number of bars: trailing ' ', 'b', 'a' and 'r'
        removed, the rest read as a decimal number ("16 bar" gives 16). */
    static int barsFromText (const juce::String& text);

    /** Where the current press stands; for the page's tests. */
    DragState getDragState() const;

    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The drop area's message: the full path of the dropped file. */
    void actionListenerCallback (const juce::String& message) override;

    void getPatternInfoResponsed (int result) override;
    void importPatternDataResponsed (juce::File smfFile, int result) override;
    void queryExportPatternResponsed (int result) override;
    void exportPatternDataResponsed (int result) override;
    void readSmfErrorOccurred() override;

private:
    bool isOnMessageThread() const;
    void postToMessageThread (infra::IAsyncTask* task);
    static juce::String managerPatternDataOldText();
    static juce::String devicePatternDataOldText();
    static void showWarning (const juce::String& message);
    static juce::String communicationErrorText (int result);
    static juce::String numberText (int number);

    infra::MessageThreadTaskBox taskBox;

    juce::Image velioImage;
    juce::Image velioImageDisabled;
    juce::Image smfIcon;
    juce::Image smfDragImage;
    juce::Image dropAreaImage;

    // Children, deleted with the component's children.
    ConvertingBar* convertingBar = nullptr;
    FileDropArea* fileDropArea = nullptr;

    juce::String dragFilePath;
    bool requestArmed = true;

    juce::ComboBox* importLengthBox = nullptr;
    juce::ComboBox* exportLengthBox = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PatternDataComponent)
};
