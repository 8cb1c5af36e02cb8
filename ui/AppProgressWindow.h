#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/**
    The modal progress window of a delete, rename or project transfer. Its
    thread polls the sequence manager's progress and finished flag every
    100 ms; 500 ms after the finish the window closes and deletes itself.
    A window closed early (Cancel, or another modal box opened over it) asks
    the sequence manager to cancel.

    Create with new and start with launchThread (juce::Thread::Priority::normal,
    the program's priority 5); threadComplete deletes the object.

    Threads: run() on the window's own thread reads progress and finished and
    clears finished; everything else on the message thread.
*/
class AppProgressWindow : public juce::ThreadWithProgressWindow
{
public:
    static constexpr int kCancellingTimeOutMs = 10000;
    static constexpr int kPollIntervalMs = 100;
    static constexpr int kEndDelayMs = 500;

    AppProgressWindow (const juce::String& title, const juce::String& message, bool hasProgressBar,
                       bool hasCancelButton, std::atomic<double>& progress, std::atomic<bool>& finished);
    ~AppProgressWindow() override;

    void run() override;
    void threadComplete (bool cancelled) override;

    /** The live window, if one is open (at most one at a time); for an orderly shutdown. */
    static AppProgressWindow* getOpenWindow() noexcept;

    /** Closes and deletes the open window without asking for a cancel (shutdown). */
    static void closeOpenWindow();

private:
    class TopmostWatch;

    const juce::String message;
    std::atomic<double>& progress;
    std::atomic<bool>& finished;
    std::unique_ptr<TopmostWatch> topmostWatch;
    bool closingForShutdown = false;

    JUCE_DECLARE_NON_COPYABLE (AppProgressWindow)
};
