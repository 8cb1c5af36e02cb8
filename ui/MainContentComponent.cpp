/*
 * Builds the three pages, the tab bar and the connection lamp, and turns device events into what
 * the user sees: lamp, status line or a modal box. The sequence manager's callbacks first check
 * the thread; off the message thread they queue a task in taskBox that calls the same method again
 * there, so the work below each check runs on the message thread alone. Status text goes through
 * the shared FlashingMessage, whose change and blink notices lead back to a repaint, and paint
 * reads the current text and lamp state.
 */
#include "ui/MainContentComponent.h"

#include "device/HidSequenceManager.h"
#include "ui/AppAlertWindow.h"
#include "ui/TabBar.h"
#include "ui/about/SettingView.h"
#include "ui/pattern/PatternView.h"
#include "ui/project/ProjectView.h"

#include <tuple>

namespace
{
constexpr juce::uint32 kWindowColour = 0xFF191919;
constexpr juce::uint32 kConnectedColour = 0xFFFFFFFF;
constexpr juce::uint32 kNotConnectedColour = 0xFF969696;
constexpr juce::uint32 kStatusColour = 0xFFFFFFFF;
constexpr int kResultVersionTimeout = 2004;

// A task that could not be queued (quit already posted) stays with the caller.
void postToMessageThread (infra::IAsyncTaskBox& box, infra::IAsyncTask* task)
{
    if (box.postTask (task, infra::IAsyncTaskBox::kDependOnThread) == 0)
        delete task;
}

bool isOnMessageThread()
{
    // Asks without creating, so a worker's call can't bring a message manager into being; with
    // none, the answer is false.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

// Created by the first getMainStatusMessage call and deleted by this component's destructor, so
// pointers to it must not be kept beyond that.
FlashingMessage* MainContentComponent::flashingMessage = nullptr;

MainContentComponent::MainContentComponent() : ViewDispatcher ("MainContentComponent", Config{false, 33, 500})
{
    setTransitionCtrlBar (new TabBar (TransitionCtrlBar::kPositionTop));

    addView (new ProjectView(), "PROJECT", true);
    addView (new PatternView(), "PATTERN", false);
    addView (new SettingView(), "ABOUT", false);

    led = std::make_unique<Led> (juce::Colours::red, "activeIndicator");
    addAndMakeVisible (led.get());

    getMainStatusMessage()->addActionListener (this);
    HidSequenceManager::getInstance()->addListener (this);

    // Before the window shows it there is nothing to focus yet.
    if (isShowing())
        grabKeyboardFocus();

    // Comes last because a size change calls resized, which places the lamp only if it already
    // exists.
    setSize (kWidth, kHeight);
}

MainContentComponent::~MainContentComponent()
{
    // Unregister first, so that later device notices do not go to a component whose lamp and
    // message are gone.
    HidSequenceManager::getInstance()->removeListener (this);

    if (led != nullptr)
        removeChildComponent (led.get());

    led = nullptr;

    delete flashingMessage;
    // Cleared so that a later getMainStatusMessage makes a new object instead of returning the
    // deleted one.
    flashingMessage = nullptr;
}

FlashingMessage* MainContentComponent::getMainStatusMessage()
{
    if (flashingMessage == nullptr)
        flashingMessage = new FlashingMessage();

    return flashingMessage;
}

void MainContentComponent::actionListenerCallback (const juce::String&)
{
    // Runs every 250 ms while a text blinks, and repaints the whole component each time.
    repaint();
}

//==============================================================================
void MainContentComponent::connectionChanged()
{
    if (! isOnMessageThread())
    {
        struct Task : public infra::IAsyncTask
        {
            explicit Task (MainContentComponent* ownerToUse) : owner (ownerToUse) {}
            void execute() override { owner->connectionChanged(); }
            MainContentComponent* const owner;
        };

        postToMessageThread (taskBox, new Task (this));
        return;
    }

    auto* manager = HidSequenceManager::getInstance();
    // Read when the work runs, not when the notice came: after a quick unplug and replug the lamp
    // shows the latest state.
    const bool isConnected = manager->connected.load();

    if (led != nullptr)
    {
        led->on = isConnected;
        led->repaint();
    }

    // An empty text stops the blinking and removes an error left from before the change.
    getMainStatusMessage()->setMessage ({});

    if (isConnected)
        manager->requestGetVersionInfo();

    repaint();
}

void MainContentComponent::sendErrorOccurred (juce::uint8 dataType, HidDeviceManager::eResult result)
{
    using Args = std::tuple<juce::uint8, HidDeviceManager::eResult>;

    if (! isOnMessageThread())
    {
        struct Task : public infra::AsyncTaskWithArgs<MainContentComponent, Args>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override { owner->sendErrorOccurred (std::get<0> (args), std::get<1> (args)); }
        };

        // The two values travel in a tuple, since this call's parameters are gone by the time the
        // task runs.
        postToMessageThread (taskBox, new Task (this, Args (dataType, result)));
        return;
    }

    showErrorMessage (dataType, result);
}

void MainContentComponent::receiveErrorOccurred (juce::uint8 dataType, HidDeviceManager::eResult result)
{
    using Args = std::tuple<juce::uint8, HidDeviceManager::eResult>;

    if (! isOnMessageThread())
    {
        struct Task : public infra::AsyncTaskWithArgs<MainContentComponent, Args>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override { owner->receiveErrorOccurred (std::get<0> (args), std::get<1> (args)); }
        };

        postToMessageThread (taskBox, new Task (this, Args (dataType, result)));
        return;
    }

    showErrorMessage (dataType, result);
}

void MainContentComponent::getVersionInfoResponsed (int result)
{
    if (! isOnMessageThread())
    {
        struct Task : public infra::IAsyncTask
        {
            Task (MainContentComponent* ownerToUse, int resultToPass) : owner (ownerToUse), result (resultToPass) {}
            void execute() override { owner->getVersionInfoResponsed (result); }
            MainContentComponent* const owner;
            const int result;
        };

        postToMessageThread (taskBox, new Task (this, result));
        return;
    }

    // Only this code opens a box; any other result passes silently here.
    if (result == kResultVersionTimeout)
        AppAlertWindow::showOkBox ({AppAlertWindow::kWarningIcon, {}, "Please upgrade the firmware of VELIO."});
}

//==============================================================================
juce::String MainContentComponent::communicationErrorText (int code)
{
    // Pads the code to four digits: 37 becomes "Communication Error (0037)".
    return "Communication Error (" + juce::String::formatted ("%04d", code) + ")";
}

void MainContentComponent::showErrorMessage (juce::uint8 dataType, HidDeviceManager::eResult result)
{
    const auto text = communicationErrorText ((int) result);
    const auto showBox = [&text] (const juce::String& title) {
        AppAlertWindow::showOkBox ({AppAlertWindow::kWarningIcon, title, text});
    };

    // The two info requests report in the status line, which does not block. Delete, rename,
    // import and export stop the user in a modal box, titled only for the first two; an unlisted
    // type shows nothing.
    switch (dataType)
    {
    case HidSequenceManager::kGetProjectInfo:
        getMainStatusMessage()->setMessage ("Get Project Info | " + text);
        break;
    case HidSequenceManager::kGetPatternInfo:
        getMainStatusMessage()->setMessage ("Get Pattern Info | " + text);
        break;
    case HidSequenceManager::kDeleteProject:
        showBox ("Delete Project");
        break;
    case HidSequenceManager::kRenameProject:
        showBox ("Rename Project");
        break;
    case HidSequenceManager::kImportProjectData:
    case HidSequenceManager::kQueryExportableProject:
    case HidSequenceManager::kExportProjectData:
    case HidSequenceManager::kImportPatternData:
    case HidSequenceManager::kQueryExportablePattern:
    case HidSequenceManager::kExportPatternData:
    case HidSequenceManager::kImportProjectDataForDevelop:
        showBox ({});
        break;
    default:
        break;
    }
}

//==============================================================================
void MainContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kWindowColour));
    g.setFont (10.0f);

    if (led != nullptr)
    {
        // Taken from the lamp rather than the manager, so that the words and the lamp's colour
        // agree.
        const bool isConnected = led->on;
        g.setColour (juce::Colour (isConnected ? kConnectedColour : kNotConnectedColour));
        g.drawText (isConnected ? "Connected" : "Not Connected", juce::Rectangle<int> (getWidth() - 90, 16, 80, 20),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (juce::Colour (kStatusColour));
    // In the hidden phase the text is empty; drawing nothing over the fresh background makes the
    // blink.
    g.drawText (getMainStatusMessage()->getMessage(),
                juce::Rectangle<int> (getWidth() - 500, getHeight() - 20, 490, 20), juce::Justification::centredRight,
                true);
}

void MainContentComponent::resized()
{
    ViewDispatcher::resized();

    // The lamp spans 105 to 95 pixels from the right edge, 5 left of the caption, and shares its
    // middle line: 21 + 5 = 16 + 10.
    if (led != nullptr)
        led->setBounds (getWidth() - 105, 21, 10, 10);
}
