#include "ui/AppProgressWindow.h"

#include "device/HidSequenceManager.h"
#include "foundation/KzxLog.h"

namespace
{
// The live windows, message thread only. The program opens one at a time.
juce::Array<AppProgressWindow*>& liveWindows()
{
    static juce::Array<AppProgressWindow*> windows;
    return windows;
}
} // namespace

// The framework's window ends only when the Cancel button takes it out of
// its modal state; a box opened over it must count as a cancel too. This
// watch takes the window out of its modal state once it is no longer the
// topmost modal component, and the framework's own check then closes it.
class AppProgressWindow::TopmostWatch : public juce::Timer
{
public:
    explicit TopmostWatch (AppProgressWindow& ownerToWatch) : owner (ownerToWatch) {}

    void timerCallback() override
    {
        auto* alert = owner.getAlertWindow();

        if (alert == nullptr || ! owner.isThreadRunning())
            return;

        if (alert->isCurrentlyModal (false) && ! alert->isCurrentlyModal (true))
        {
            stopTimer();
            alert->exitModalState (0);
        }
    }

private:
    AppProgressWindow& owner;
};

AppProgressWindow::AppProgressWindow (const juce::String& title, const juce::String& messageToShow, bool hasProgressBar,
                                      bool hasCancelButton, std::atomic<double>& progressToShow,
                                      std::atomic<bool>& finishedFlag)
    : juce::ThreadWithProgressWindow (title, hasProgressBar, hasCancelButton, kCancellingTimeOutMs, "Cancel", nullptr),
      message (messageToShow), progress (progressToShow), finished (finishedFlag),
      topmostWatch (std::make_unique<TopmostWatch> (*this))
{
    setStatusMessage (message);
    liveWindows().add (this);
    topmostWatch->startTimer (kPollIntervalMs);
}

AppProgressWindow::~AppProgressWindow()
{
    topmostWatch = nullptr;
    liveWindows().removeFirstMatchingValue (this);
    stopThread (kCancellingTimeOutMs);
}

void AppProgressWindow::run()
{
    // Negative: the bar shows its moving stripes.
    setProgress (-1.0);

    while (! finished.load())
    {
        if (threadShouldExit())
            return;

        setProgress (progress.load());
        wait (kPollIntervalMs);
    }

    finished.store (false);
    setProgress (-1.0);
    wait (kEndDelayMs);
}

void AppProgressWindow::threadComplete (bool cancelled)
{
    if (cancelled && ! closingForShutdown)
    {
        infra::KzxLog::print ("Pressed Cancel Of ProgressWindow");
        HidSequenceManager::getInstance()->requestCancel();
    }

    delete this;
}

AppProgressWindow* AppProgressWindow::getOpenWindow() noexcept
{
    return liveWindows().getFirst();
}

void AppProgressWindow::closeOpenWindow()
{
    while (auto* window = getOpenWindow())
    {
        window->closingForShutdown = true;
        window->topmostWatch = nullptr;
        window->stopThread (kCancellingTimeOutMs);

        if (auto* alert = window->getAlertWindow())
        {
            alert->exitModalState (0);
            alert->setVisible (false);
        }

        delete window;
    }
}
