#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The modal dialog that edits a project name, with a live character
    counter. Its OK button checks the name before the dialog closes; a
    refused name keeps the dialog open with the text as typed.

    Message thread only.
*/
class RenameAlertWindow : public juce::AlertWindow, public juce::TextEditor::Listener
{
public:
    static constexpr int kMaxNameLength = 32;

    RenameAlertWindow (const juce::String& name, bool isDeviceProject);
    ~RenameAlertWindow() override;

    void textEditorTextChanged (juce::TextEditor& editor) override;

    /** The OK and Cancel buttons' click: Cancel closes with 0; OK runs the
        name checks and closes with 1 only when they pass. */
    void buttonClicked (juce::Button* button);

    juce::String getEnteredName() const;
    juce::String getCounterText() const { return counter.getText(); }

private:
    juce::Component counterHolder;
    juce::Label counter;
    const juce::String oldName;
    const bool isDeviceProject;

    JUCE_DECLARE_NON_COPYABLE (RenameAlertWindow)
};
