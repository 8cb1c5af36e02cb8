#include "ui/ORVELD_QK3_Application.h"

#include "data/DirectorySettingManager.h"
#include "device/HidDeviceManager.h"
#include "device/HidSequenceManager.h"
#include "foundation/KzxLog.h"
#include "platform/desktop/TerminationSignals.h"
#include "ui/AppProgressWindow.h"
#include "ui/MainWindow.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

ORVELD_QK3_Application::ORVELD_QK3_Application() = default;

ORVELD_QK3_Application::~ORVELD_QK3_Application()
{
    mainWindow = nullptr;
}

const juce::String ORVELD_QK3_Application::getApplicationName()
{
    return "VELIO Manager";
}

const juce::String ORVELD_QK3_Application::getApplicationVersion()
{
    return "1.0.2";
}

bool ORVELD_QK3_Application::moreThanOneInstanceAllowed()
{
    return false;
}

void ORVELD_QK3_Application::initialise (const juce::String&)
{
    auto* deviceManager = HidDeviceManager::getInstance();
    auto* sequenceManager = HidSequenceManager::getInstance();
    deviceManager->initialize (sequenceManager);

    DirectorySettingManager::getInstance()->directorySettingChanged();

    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    platform::TerminationSignals::install ([this] (int) { systemRequestedQuit(); });
}

bool ORVELD_QK3_Application::settleRunningRequest (int timeoutMs)
{
    // The progress window's thread reads the sequence manager's fields, and a
    // modal box's loop would run on into a torn-down window: both go first.
    AppProgressWindow::closeOpenWindow();

    if (auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating())
        modal->cancelAllModalComponents();

    // Quitting begins here: from now on no new request reaches the device,
    // and an answer that comes during the wait below leads to none.
    auto* manager = HidSequenceManager::getInstance();
    manager->beginQuit();

    auto* requestor = manager->getRequestor();

    if (requestor == nullptr)
        return true;

    const auto inFlight = [requestor]
    {
        const auto type = requestor->currentDataType.load();
        // The version ping changes nothing on the device and may stay silent.
        return type != HidSequenceManager::kNone && type != HidSequenceManager::kGetVersionInfo;
    };

    if (! inFlight())
        return true;

    // A project copy in either direction sends its abort with the next block
    // or answer; the other requests end by themselves.
    manager->requestCancel();

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (inFlight() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    return ! inFlight();
}

void ORVELD_QK3_Application::shutdown()
{
    // The signal handlers stay until the end: a second SIGTERM during the
    // wait below must not cut the orderly shutdown short.
    settleRunningRequest (kRequestEndWaitMs);

    // A drag image released over the window flies back in a window of its
    // own, owned by the desktop's animator; the framework deletes that after
    // it has closed the display, and the window's end then crashes. End it
    // while the display is open.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    mainWindow = nullptr;

    // Nothing may reach the device from the sequence manager once the HID
    // device manager starts to close it.
    auto* manager = HidSequenceManager::getInstance();
    manager->signalThreadShouldExit();
    manager->notify();
    const bool managerStopped = manager->waitForThreadToExit (kManagerStopWaitMs);
    if (! managerStopped)
    {
        // Its thread uses every member of the manager: deleting it with the
        // other singletons would wait for that thread without end. The
        // process is ending; the manager stays (logged).
        HidSequenceManager::abandonInstance();
    }

    // Finished, the device manager waits for a call into the sequence
    // manager that runs now; nothing creates it again once it is deleted.
    if (auto* deviceManager = HidDeviceManager::getInstanceWithoutCreating())
        deviceManager->finish();
    HidDeviceManager::deleteInstance();

    platform::TerminationSignals::uninstall();

    if (! managerStopped)
        endBeforeTheSingletonsGo (getApplicationReturnValue());
}

void ORVELD_QK3_Application::endBeforeTheSingletonsGo (int status)
{
    // After shutdown the framework deletes the remaining singletons, the data
    // managers among them, which the sequence manager's thread still uses
    // when it wakes (a step held up on a slow disk goes on with the manager
    // it holds), and a getInstance there would make one anew (a new project
    // data manager deletes the temporary file of a copy). So the process
    // ends here, once it has done what that clean-up does that outlasts the
    // process: the data-folder setting is written, as at every quit. Log
    // lines are on the disk when written; the standard streams are flushed.
    if (auto* settings = DirectorySettingManager::getInstanceWithoutCreating())
        settings->saveSetting();
    infra::KzxLog::fprintf ("%s - %s", "static void ORVELD_QK3_Application::endBeforeTheSingletonsGo(int)",
                            "the process ends without deleting the singletons");
    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);
    std::_Exit (status);
}

void ORVELD_QK3_Application::anotherInstanceStarted (const juce::String&) {}

void ORVELD_QK3_Application::systemRequestedQuit()
{
    quit();
}
