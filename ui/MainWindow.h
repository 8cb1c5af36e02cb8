#pragma once

#include "foundation/MessageThreadTaskBox.h"
#include "ui/ITitleBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainContentComponent;

/**
    The one window: a fixed-size document window with the native title bar,
    minimise and close buttons, holding MainContentComponent. Not resizable:
    window managers are told its one size (minimum = maximum, through JUCE's
    size hints as cmake/juce-patches mends them), so none offers maximise or
    a resize border. Building it
    installs AppLookAndFeel as the default look and feel.

    Message thread only, except setAppName (any thread).
*/
class MainWindow : public juce::DocumentWindow, public ITitleBar
{
public:
    explicit MainWindow (const juce::String& name);
    ~MainWindow() override;

    void closeButtonPressed() override;

    /** The title becomes the application name followed directly by the suffix. */
    void setAppName (const juce::String& suffix) override;

    MainContentComponent* getContent() const noexcept { return content; }

private:
    const juce::String appName;
    MainContentComponent* content = nullptr;
    infra::MessageThreadTaskBox taskBox;

    JUCE_DECLARE_NON_COPYABLE (MainWindow)
};
