#pragma once

#include "device/HidSequenceManagerListener.h"
#include "foundation/MessageThreadTaskBox.h"
#include "ui/FlashingMessage.h"
#include "ui/Led.h"
#include "ui/ViewDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The window's root: the view dispatcher that hosts the PROJECT, PATTERN and
    ABOUT pages under their tab bar, the connection lamp with its label, and
    the status line along the bottom edge.

    It shows, once for the whole application, the transfers that failed and
    the version time-out that asks for a firmware upgrade.

    Threads: the listener callbacks arrive on the "HidSequenceManager" thread
    and re-post themselves to the message thread through taskBox; everything
    else, the status line included, is message thread only.
*/
class MainContentComponent : public ViewDispatcher, public juce::ActionListener, public HidSequenceManagerListener
{
public:
    static constexpr int kWidth = 835;
    static constexpr int kHeight = 410;

    MainContentComponent();
    ~MainContentComponent() override;

    /** The one status line of the application, created on first use. */
    static FlashingMessage* getMainStatusMessage();

    void actionListenerCallback (const juce::String& message) override;

    void connectionChanged() override;
    void sendErrorOccurred (juce::uint8 dataType, HidDeviceManager::eResult result) override;
    void receiveErrorOccurred (juce::uint8 dataType, HidDeviceManager::eResult result) override;
    void getVersionInfoResponsed (int result) override;

    /** A failed transfer: on the status line for the one-second polls, in a
        warning box for the other requests, nothing for the version ping. */
    void showErrorMessage (juce::uint8 dataType, HidDeviceManager::eResult result);

    /** The text showErrorMessage shows for the code ("Communication Error (0009)"). */
    static juce::String communicationErrorText (int code);

    void paint (juce::Graphics& g) override;
    void resized() override;

    Led* getLed() const noexcept { return led.get(); }

private:
    infra::MessageThreadTaskBox taskBox;
    std::unique_ptr<Led> led;

    static FlashingMessage* flashingMessage;

    JUCE_DECLARE_NON_COPYABLE (MainContentComponent)
};
