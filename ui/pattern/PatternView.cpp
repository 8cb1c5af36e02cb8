/*
 * Runs the page from two inputs, whether it is shown (onTransitioned) and whether the sequence
 * manager's connected flag is set. Both lead to changeVisuals, which reads the flag afresh. The
 * timer runs for the page's whole life, and a tick sends a request only while the flag and
 * isActive are both true. A file drag leaving the window passes through here too, its path carried
 * as the drag's description.
 */
#include "ui/pattern/PatternView.h"

#include "data/PatternDataManager.h"
#include "device/HidSequenceManager.h"
#include "ui/FlashingMessage.h"
#include "ui/MainContentComponent.h"
#include "ui/pattern/PatternDataComponent.h"

namespace
{
constexpr juce::uint32 kPageBackground = 0xFFC8C8C8;
constexpr juce::uint32 kPageBorder = 0xFF007DE1;
constexpr int kBodyInset = 40;
constexpr int kTabIndex = 1; // the second tab
} // namespace

PatternView::PatternView() : View (refViewID())
{
    patternDataComponent = new PatternDataComponent();

    setWantsKeyboardFocus (true);
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (patternDataComponent);

    HidSequenceManager::getInstance()->addListener (this);

    changeVisuals();
    startTimer (kPollIntervalMs);
}

PatternView::~PatternView()
{
    // The listener entry and the timer go before the children, so that neither starts new work on
    // a page that is being taken apart.
    HidSequenceManager::getInstance()->removeListener (this);
    stopTimer();
    deleteAllChildren();
    patternDataComponent = nullptr;
    // lookAndFeel is a member and is destroyed after this body, so the component must let go of it
    // here.
    setLookAndFeel (nullptr);
}

const juce::Identifier& PatternView::refViewID()
{
    static const juce::Identifier id ("PatternView");
    return id;
}

void PatternView::changeVisuals()
{
    const bool connected = HidSequenceManager::getInstance()->connected.load();
    PatternDataManager::getInstance()->resetNumber();
    patternDataComponent->setEnabled (connected);
    repaint();
}

void PatternView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kPageBackground));
    g.setColour (juce::Colour (kPageBorder));
    g.drawRect (getLocalBounds(), 1);

    // Open the border under this page's own tab.
    g.setColour (juce::Colour (kPageBackground));
    // With kTabIndex 1 this runs from x 101 to 199 on row 0. It paints over the border, so it must
    // come after drawRect.
    g.drawHorizontalLine (0, 100.0f * kTabIndex + 1.0f, 100.0f * kTabIndex + 99.0f);
}

bool PatternView::keyPressed (const juce::KeyPress&)
{
    return true;
}

void PatternView::resized()
{
    patternDataComponent->setBounds (getLocalBounds().reduced (kBodyInset));
}

void PatternView::onTransitioned (bool shown)
{
    if (shown)
    {
        isActive = true;
        grabKeyboardFocus();
        MainContentComponent::getMainStatusMessage()->setMessage (juce::String());
        changeVisuals();
        return;
    }

    isActive = false;
    // A pattern-info poll not sent yet is dropped; one already sent goes on.
    HidSequenceManager::getInstance()->resetRequest();
}

bool PatternView::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                        juce::StringArray& files, bool& canMoveFiles)
{
    const auto path = details.description.toString();
    // Tested before the File is built, because juce::File expects an absolute path and asserts on
    // a relative one.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);
    if (! file.existsAsFile())
        return false;

    // Receivers of an XDND drop expect a percent-encoded file:// URI; a bare
    // path would reach them unencoded ("VELIO Manager" has a blank).
    files.add (juce::URL (file).toString (false));
    canMoveFiles = true;
    return true;
}

void PatternView::connectionChanged()
{
    // The posted task calls this method again on the message thread, where the test fails and
    // control falls through to changeVisuals.
    if (juce::Thread::getCurrentThreadId() != taskBox.getThreadIdToProcess())
    {
        struct Task : public infra::IAsyncTask
        {
            explicit Task (PatternView* v) : view (v) {}
            void execute() override { view->connectionChanged(); }
            PatternView* const view;
        };
        auto* task = new Task (this);
        // A result of 0 leaves the task with this caller, which deletes it; otherwise it must not
        // be touched again here.
        if (taskBox.postTask (task, infra::IAsyncTaskBox::kDependOnThread) == 0)
            delete task;
        return;
    }

    changeVisuals();
}

void PatternView::timerCallback()
{
    if (HidSequenceManager::getInstance()->connected.load() && isActive)
        HidSequenceManager::getInstance()->requestGetPatternInfo();
}
