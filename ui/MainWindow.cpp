/*
 * Builds the window around its content, fixes its size and shows it. The base class owns the
 * content component; the pointer kept here only gives access to it. Closing just asks the
 * application to quit, and a title change from another thread is posted so that setAppName runs a
 * second time.
 */
#include "ui/MainWindow.h"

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
    // The window takes ownership and resizes itself to the content, so the centring below, which
    // reads that size, has to come after it.
    setContentOwned (content, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

MainWindow::~MainWindow()
{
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

        // A result of 0 means the box did not take the task, so it is still ours to delete.
        if (taskBox.postTask (task, infra::IAsyncTaskBox::kDependOnThread) == 0)
            delete task;

        return;
    }

    setName (appName + suffix);
}
