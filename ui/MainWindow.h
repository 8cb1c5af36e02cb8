#pragma once

#include "foundation/MessageThreadTaskBox.h"
#include "ui/ITitleBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainContentComponent;

namespace platform
{
class WindowSizeHints;
}

/**
    The one window: a fixed-size document window with the native title bar,
    minimise and close buttons, holding MainContentComponent. Window managers
    are told its one size, so that none offers maximise or a resize border. Building it
    installs AppLookAndFeel as the default look and feel.

    Message thread only, except setAppName (any thread).
*/
class MainWindow : public juce::DocumentWindow, public ITitleBar
{
public:
    explicit MainWindow (const juce::String& name);
    ~MainWindow() override;

    void closeButtonPressed() override;
    void resized() override;

    /** The title becomes the application name followed directly by the suffix. */
    void setAppName (const juce::String& suffix) override;

    MainContentComponent* getContent() const noexcept { return content; }

private:
    // Tells window managers the window's one size, in the display's pixels.
    void holdFixedSize();

    const juce::String appName;
    MainContentComponent* content = nullptr;
    infra::MessageThreadTaskBox taskBox;
    std::unique_ptr<platform::WindowSizeHints> sizeHints;
    juce::Point<int> fixedSize; // width and height, logical pixels

    JUCE_DECLARE_NON_COPYABLE (MainWindow)
};
