#include "ui/MainWindow.h"

#include "platform/desktop/WindowSizeHints.h"
#include "ui/AppLookAndFeel.h"
#include "ui/MainContentComponent.h"

MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colours::lightgrey,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      appName (name)
{
    content = new MainContentComponent();

    auto* lookAndFeel = new AppLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
    lookAndFeel->setDefaultSansSerifTypefaceName ("Helvetica");

    setResizable (false, false);
    setUsingNativeTitleBar (true);
    setContentOwned (content, true);
    centreWithSize (getWidth(), getHeight());
    fixedSize = {getWidth(), getHeight()};
    // The native title bar made the window anew: its X window is final now.
    // The hints are in place before a window manager first sees the window.
    if (auto* peer = getPeer())
        sizeHints = std::make_unique<platform::WindowSizeHints> (
            (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
    holdFixedSize();
    setVisible (true);
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    holdFixedSize();
}

void MainWindow::holdFixedSize()
{
    if (sizeHints == nullptr || ! isOnDesktop())
        return;
    // The size it was built with, never the size it has now: a window
    // manager's early configure can report the size the window had before
    // its content, and that size must not become the one it keeps.
    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (
        getScreenBounds().withSize (fixedSize.x, fixedSize.y));
    sizeHints->hold (physical.getX(), physical.getY(), physical.getWidth(), physical.getHeight());
}

MainWindow::~MainWindow()
{
    sizeHints = nullptr; // before the X window goes
    clearContentComponent();
    content = nullptr;
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void MainWindow::setAppName (const juce::String& suffix)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || ! mm->isThisTheMessageThread())
    {
        struct Task : public infra::AsyncTaskWithArgs<MainWindow, std::tuple<juce::String>>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override { owner->setAppName (std::get<0> (args)); }
        };

        auto* task = new Task (this, std::make_tuple (suffix));

        if (taskBox.postTask (task, infra::IAsyncTaskBox::kDependOnThread) == 0)
            delete task;

        return;
    }

    setName (appName + suffix);
}
