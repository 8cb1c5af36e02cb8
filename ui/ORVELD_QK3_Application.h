#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainWindow;

/**
    The application object: start-up and shutdown of the device link, the
    data-folder setting and the window.

    Shutdown is orderly also in the middle of a transfer: a progress window
    and any modal box are closed first, a running transfer is cancelled and
    given a moment to end on the device, and the sequence manager's thread
    stops before the HID device manager closes the device. When that thread
    does not stop in time, the process ends at the end of shutdown, with the
    application's status and the data-folder setting saved, before the
    framework deletes the singletons that the thread still uses.

    SIGTERM and SIGINT quit like the close button.

    Message thread only.
*/
class ORVELD_QK3_Application : public juce::JUCEApplication
{
public:
    /** How long shutdown waits for a running request to end. */
    static constexpr int kRequestEndWaitMs = 2000;
    /** How long shutdown waits for the sequence manager's thread to stop. */
    static constexpr int kManagerStopWaitMs = 3000;

    ORVELD_QK3_Application();
    ~ORVELD_QK3_Application() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    /** Begins the quit: closes the progress window and any modal box, stops
        the sequence manager from making new requests, cancels a running
        transfer and waits (bounded) until the request has ended. True when
        nothing was left in flight. */
    static bool settleRunningRequest (int timeoutMs);

private:
    /** Ends the process with the given status, without the framework's
        deletion of the singletons, after saving the data-folder setting.
        For a quit whose sequence-manager thread did not stop. */
    [[noreturn]] static void endBeforeTheSingletonsGo (int status);

    std::unique_ptr<MainWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE (ORVELD_QK3_Application)
};
