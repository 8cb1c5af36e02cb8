/*
 * Runs the PATTERN page, which moves patterns between the device and MIDI files. Dragging on the
 * left half asks HidSequenceManager for a rendering; its reply stores the file's path, and the
 * next movement of the same press starts a file drag with it. A file dropped on the right half
 * comes back as an action message and starts the sending. The reply handlers may be called on
 * another thread and then re-post themselves to the message thread. The state of a press lives in
 * requestArmed, dragFilePath and the visibility of convertingBar, and mouseUp resets all three.
 */
#include "ui/pattern/PatternDataComponent.h"

#include "data/PatternDataManager.h"
#include "device/HidSequenceManager.h"
#include "ui/AppAlertWindow.h"
#include "ui/FlashingMessage.h"
#include "ui/MainContentComponent.h"
#include "ui/ResourceManager.h"
#include "ui/pattern/ConvertingBar.h"
#include "ui/pattern/FileDropArea.h"

#include <tuple>

namespace
{
constexpr juce::uint32 kWhite = 0xFFFFFFFF;
constexpr juce::uint32 kEnabledInk = 0xFF000000;
constexpr juce::uint32 kDisabledInk = 0xFF7D7D7D;

constexpr int kDevicePictureWidth = 170;
constexpr int kDevicePictureHeight = 100;
constexpr int kDropPictureWidth = 173;
constexpr int kDropPictureHeight = 100;
constexpr float kDimmedAlpha = 0.6f;

constexpr int kDefaultLengthItem = 3; // "4 bar" in both boxes

juce::Image rescaledCopy (const juce::Image& source, int width, int height)
{
    if (source.isNull())
        return {};
    // JUCE's rescaled returns the same pixels when the size already fits, so the copy guarantees
    // an image of its own.
    return source.createCopy().rescaled (width, height, juce::Graphics::mediumResamplingQuality);
}

juce::Image dimmedDevicePicture (const juce::Image& source)
{
    if (source.isNull())
        return {};
    // multiplyAllAlphas works on an alpha channel, hence the conversion before it.
    auto image = source.createCopy().convertedToFormat (juce::Image::ARGB);
    image = image.rescaled (kDevicePictureWidth, kDevicePictureHeight, juce::Graphics::mediumResamplingQuality);
    image.multiplyAllAlphas (kDimmedAlpha);
    return image;
}

juce::Image dragPicture (const juce::Image& source)
{
    if (source.isNull())
        return {};
    // JUCE images share their pixels when assigned, and multiplyAllAlphas changes them in place;
    // without the copy, other images using the same pixels would be dimmed too.
    auto image = source.createCopy();
    image.multiplyAllAlphas (kDimmedAlpha);
    return image;
}

// The picture on an opaque background of the colour given.
juce::Image onBackground (const juce::Image& picture, juce::Colour background)
{
    if (picture.isNull())
        return {};
    juce::Image opaque (juce::Image::RGB, picture.getWidth(), picture.getHeight(), false);
    juce::Graphics g (opaque);
    g.fillAll (background);
    g.drawImageAt (picture, 0, 0);
    return opaque;
}

// Fills a box with the first numItems lengths, 3 to 6 of them: below 3 the default item would not
// exist, and above 6 the table ends. Identifiers start at 1 because JUCE keeps 0 for "nothing
// selected".
void fillLengthBox (juce::ComboBox& box, int numItems)
{
    static const char* const texts[] = {"1 bar", "2 bar", "4 bar", "8 bar", "16 bar", "32 bar"};

    box.setJustificationType (juce::Justification::centred);
    for (int i = 0; i < numItems; ++i)
        box.addItem (texts[i], i + 1);
    box.setSelectedId (kDefaultLengthItem, juce::dontSendNotification);
}
} // namespace

PatternDataComponent::PatternDataComponent()
    : velioImage (
          rescaledCopy (ResourceManager::pngImage ("velio_image.png"), kDevicePictureWidth, kDevicePictureHeight)),
      velioImageDisabled (dimmedDevicePicture (ResourceManager::pngImage ("velio_image.png"))),
      smfIcon (ResourceManager::pngImage ("smf_file_icon.png").createCopy()),
      smfDragImage (dragPicture (ResourceManager::pngImage ("smf_file_icon.png"))),
      dropAreaImage (
          rescaledCopy (ResourceManager::pngImage ("drop_area_icon.png"), kDropPictureWidth, kDropPictureHeight))
{
    // The children are made with new and freed by deleteAllChildren, so each one must be added to
    // the page.
    convertingBar = new ConvertingBar();
    fileDropArea = new FileDropArea();

    fileDropArea->addActionListener (this);
    addAndMakeVisible (fileDropArea);
    // Added hidden; mouseDrag shows it when a rendering is requested.
    addChildComponent (convertingBar);

    importLengthBox = new juce::ComboBox (juce::String());
    fillLengthBox (*importLengthBox, 6);
    addAndMakeVisible (importLengthBox);

    exportLengthBox = new juce::ComboBox (juce::String());
    fillLengthBox (*exportLengthBox, 3);
    addAndMakeVisible (exportLengthBox);

    // Done last, so that no reply reaches the page before its children exist.
    HidSequenceManager::getInstance()->addListener (this);
}

PatternDataComponent::~PatternDataComponent()
{
    // Done first, so that later replies are not addressed to a page being taken apart.
    HidSequenceManager::getInstance()->removeListener (this);

    fileDropArea->removeActionListener (this);
    // Frees the drop area as well, so its listener had to be removed before; the four pointers
    // dangle from here until they are cleared.
    deleteAllChildren();
    convertingBar = nullptr;
    fileDropArea = nullptr;
    importLengthBox = nullptr;
    exportLengthBox = nullptr;
}

//==============================================================================
int PatternDataComponent::barsFromText (const juce::String& text)
{
    // trimCharactersAtEnd takes a set of characters, not a suffix: from "16 bar" it strips r, a, b
    // and the space, leaving "16". An empty text gives 0.
    return text.trimCharactersAtEnd (" bar").getIntValue();
}

int PatternDataComponent::getIntImportLength()
{
    return barsFromText (importLengthBox->getText());
}

int PatternDataComponent::getIntExportLength()
{
    return barsFromText (exportLengthBox->getText());
}

// Derives the step of a press instead of storing it. A press starts as kIdle, the first movement
// clears requestArmed (kWaiting), the reply sets dragFilePath (kReady), and starting the drag
// hides the bar (kDragging) until mouseUp returns to kIdle. The bar's visibility is therefore part
// of the state: hiding it anywhere else while a file is ready would look like a drag already made.
PatternDataComponent::DragState PatternDataComponent::getDragState() const
{
    if (requestArmed)
        return DragState::kIdle;
    if (dragFilePath.isEmpty())
        return DragState::kWaiting;
    return convertingBar->isVisible() ? DragState::kReady : DragState::kDragging;
}

//==============================================================================
void PatternDataComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    if (dragFilePath.isEmpty())
    {
        // The first movement of a press asks for the rendering; the lengths
        // are read now, so changing a box later does not change it.
        if (! requestArmed)
            return;

        PatternDataManager::getInstance()->importLengthBars.store (getIntImportLength());
        HidSequenceManager::getInstance()->requestImportPatternData();
        // A reply from another thread is handled on the message thread after this method has
        // returned, so it finds the flag cleared; were it still set, the file would be ignored.
        requestArmed = false;
        convertingBar->setVisible (true);
        return;
    }

    // One drag per press. Once the pointer has left the window, the X file
    // drag takes over and the framework's own drag ends, so the container
    // alone cannot tell that this press has had its drag.
    if (getDragState() == DragState::kDragging)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;

    if (container->isDragAndDropActive())
        return;

    // The image's window is translucent only where a compositing manager
    // runs; elsewhere it is opaque, and the faded icon goes on the body's
    // white so that it looks as it does over the page.
    auto image = smfDragImage.createCopy();
    if (! juce::Desktop::canUseSemiTransparentWindows())
        image = onBackground (image, juce::Colour (kWhite));

    // JUCE counts this offset from the pointer to the image's top left corner, hence the minus
    // signs: a press at (200, 150) gives (-200, -150).
    const juce::Point<int> offset (-e.getMouseDownX(), -e.getMouseDownY());
    // The path travels as the drag's description, and the argument true lets the drag leave the
    // window. Hiding the bar afterwards moves the state to kDragging, which blocks a second drag
    // in this press.
    container->startDragging (juce::var (dragFilePath), this, juce::ScaledImage (image), true, &offset);
    convertingBar->setVisible (false);
}

void PatternDataComponent::mouseUp (const juce::MouseEvent&)
{
    // Ends the press whatever step it had reached. Setting requestArmed also makes
    // importPatternDataResponsed drop a file that arrives while no press is waiting for it.
    dragFilePath.clear();
    requestArmed = true;
    convertingBar->setVisible (false);
}

//==============================================================================
juce::String PatternDataComponent::numberText (int number)
{
    // Pads to two digits: 3 becomes "03", while 12 and 120 stay as they are.
    return juce::String (number).paddedLeft ('0', 2);
}

void PatternDataComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    juce::String trackText ("--");
    juce::String patternText ("--");
    {
        auto* data = PatternDataManager::getInstance();
        // Each number is loaded once, so the test and the text use the same value even if it
        // changes meanwhile. If either is -1, both are shown as dashes.
        const auto track = data->trackNumber.load();
        const auto pattern = data->patternNumber.load();
        if (track != -1 && pattern != -1)
        {
            trackText = numberText (track);
            patternText = numberText (pattern);
        }
    }

    g.fillAll (juce::Colour (kWhite));

    // Each branch also sets the ink that the frame, the divider and the captions below are drawn
    // with. A disabled page shows just the dimmed device picture, without the icons or the current
    // pattern.
    if (isEnabled())
    {
        g.setColour (juce::Colour (kEnabledInk));
        g.drawImageAt (velioImage, 40, 40);
        g.drawImageAt (smfIcon, w / 2 - 70, h - 115);
        // Centres the 173-pixel picture in the right half: at a width of 680 it starts at 423, so
        // its middle is at 509.5, next to 510.
        g.drawImageAt (dropAreaImage, 3 * w / 4 - 87, 40);

        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText ("Current Pattern", 235, 60, 110, 20, juce::Justification::centredLeft, true);
        g.setFont (juce::Font (12.0f, juce::Font::plain));
        g.drawText ("Track", 245, 80, 50, 20, juce::Justification::centredLeft, true);
        g.drawText ("Pattern", 245, 100, 50, 20, juce::Justification::centredLeft, true);
        g.drawText (trackText, 295, 80, 30, 20, juce::Justification::centredLeft, true);
        g.drawText (patternText, 295, 100, 30, 20, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (juce::Colour (kDisabledInk));
        g.drawImageAt (velioImageDisabled, 40, 40);
    }

    g.drawRect (getLocalBounds(), 1);
    g.drawVerticalLine (w / 2, 20.0f, (float) (h - 20));

    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText ("Length", 110, h - 55, 50, 25, juce::Justification::centredLeft, true);
    g.drawText ("Length", w / 2 + 110, h - 55, 50, 25, juce::Justification::centredLeft, true);

    g.setFont (juce::Font (21.0f, juce::Font::plain));
    g.drawText ("Drag icon to get MIDI file.", 0, h - 110, w / 2 - 40, 30, juce::Justification::centredBottom, true);
    g.drawText ("Drop MIDI file to send VELIO.", w / 2, h - 110, w / 2, 30, juce::Justification::centredBottom, true);
}

void PatternDataComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // Covers exactly the half to the right of the divider that paint draws, so presses there go to
    // the drop area and do not start a drag of this page.
    fileDropArea->setBounds (w / 2, 0, w / 2, h);
    convertingBar->setBounds (40, h - 75, w / 2 - 120, 8);
    // Starts where the "Length" caption ends, at 110 + 50, and stops 110 short of the middle: at a
    // width of 680 it runs from 160 to 230. The other box is the same, moved by half the width.
    importLengthBox->setBounds (160, h - 55, w / 2 - 270, 25);
    exportLengthBox->setBounds (w / 2 + 160, h - 55, w / 2 - 270, 25);
}

//==============================================================================
void PatternDataComponent::actionListenerCallback (const juce::String& message)
{
    // The message is the full path of the dropped file. The length is read at this moment and
    // stored ahead of the request, so a later change of the box does not alter it.
    PatternDataManager::getInstance()->exportLengthBars.store (getIntExportLength());
    HidSequenceManager::getInstance()->requestQueryExportablePattern (juce::File (message));
}

//==============================================================================
bool PatternDataComponent::isOnMessageThread() const
{
    return juce::Thread::getCurrentThreadId() == taskBox.getThreadIdToProcess();
}

void PatternDataComponent::showWarning (const juce::String& message)
{
    AppAlertWindow::DialogInfo info;
    info.iconType = AppAlertWindow::kWarningIcon;
    info.message = message;
    AppAlertWindow::showOkBox (info);
}

juce::String PatternDataComponent::communicationErrorText (int result)
{
    return "Communication Error (" + juce::String::formatted ("%04d", result) + ")";
}

// Takes over a task made with new, whether or not it can be queued, so a caller must not touch it
// afterwards.
void PatternDataComponent::postToMessageThread (infra::IAsyncTask* task)
{
    // Not queued (no message loop any more): the task is still ours.
    if (taskBox.postTask (task, infra::IAsyncTaskBox::kDependOnThread) == 0)
        delete task;
}

void PatternDataComponent::getPatternInfoResponsed (int result)
{
    // Called from another thread, the method packs its arguments into a task and returns. The task
    // calls the same method again on the message thread, where this test lets it through to the
    // code that touches the user interface. The other reply handlers follow the same pattern.
    if (! isOnMessageThread())
    {
        struct Task : public infra::IAsyncTask
        {
            Task (PatternDataComponent* c, int r) : component (c), result (r) {}
            void execute() override { component->getPatternInfoResponsed (result); }
            PatternDataComponent* const component;
            const juce::int32 result;
        };
        postToMessageThread (new Task (this, result));
        return;
    }

    if (result == HidSequenceManager::kResultSuccess)
    {
        MainContentComponent::getMainStatusMessage()->setMessage (juce::String());
        // The reply carries no numbers; paint reads the current track and pattern from
        // PatternDataManager.
        repaint();
        return;
    }

    // Goes to the status line, where the other replies open a warning box.
    MainContentComponent::getMainStatusMessage()->setMessage ("Get Pattern Info | " + communicationErrorText (result));
}

void PatternDataComponent::importPatternDataResponsed (juce::File smfFile, int result)
{
    if (! isOnMessageThread())
    {
        // Carries two arguments, so they travel as a tuple in the order of the parameters: the
        // file at 0, the result at 1. Both are held by value and last until the task runs.
        struct Task : public infra::AsyncTaskWithArgs<PatternDataComponent, std::tuple<juce::File, int>>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override { owner->importPatternDataResponsed (std::get<0> (args), std::get<1> (args)); }
        };
        postToMessageThread (new Task (this, std::make_tuple (smfFile, result)));
        return;
    }

    switch (result)
    {
    case HidSequenceManager::kResultSuccess:
        // Only while the press that asked is still held; a file that came
        // after the release stays unused in its folder of Temp.
        if (! requestArmed)
            dragFilePath = smfFile.getFullPathName();
        break;

    case HidSequenceManager::kResultConvertToSequenceFailed:
    case HidSequenceManager::kResultWriteSmfFailed:
        showWarning ("Failed to convert pattern into MIDI file (" + juce::String::formatted ("%04d", result) + ")");
        break;

    case HidSequenceManager::kResultManagerPatternDataOld:
        showWarning (managerPatternDataOldText());
        break;

    case HidSequenceManager::kResultDevicePatternDataOld:
        showWarning (devicePatternDataOldText());
        break;

    // Takes each code without a case of its own, so a new kind of result is reported as a
    // communication error until it gets one. After a failure dragFilePath stays empty, and the bar
    // stays visible until the button is released.
    default:
        showWarning (communicationErrorText (result));
        break;
    }
}

void PatternDataComponent::queryExportPatternResponsed (int result)
{
    if (! isOnMessageThread())
    {
        struct Task : public infra::IAsyncTask
        {
            Task (PatternDataComponent* c, int r) : component (c), result (r) {}
            void execute() override { component->queryExportPatternResponsed (result); }
            PatternDataComponent* const component;
            const juce::int32 result;
        };
        postToMessageThread (new Task (this, result));
        return;
    }

    switch (result)
    {
    // Success is silent here; a box opens just for the failures.
    case HidSequenceManager::kResultSuccess:
        break;
    case HidSequenceManager::kResultManagerPatternDataOld:
        showWarning (managerPatternDataOldText());
        break;
    case HidSequenceManager::kResultDevicePatternDataOld:
        showWarning (devicePatternDataOldText());
        break;
    default:
        showWarning (communicationErrorText (result));
        break;
    }
}

void PatternDataComponent::exportPatternDataResponsed (int result)
{
    if (! isOnMessageThread())
    {
        struct Task : public infra::IAsyncTask
        {
            Task (PatternDataComponent* c, int r) : component (c), result (r) {}
            void execute() override { component->exportPatternDataResponsed (result); }
            PatternDataComponent* const component;
            const juce::int32 result;
        };
        postToMessageThread (new Task (this, result));
        return;
    }

    // Unlike the two handlers above, this one gives the old-data codes no text of their own and
    // shows their number instead.
    if (result != HidSequenceManager::kResultSuccess)
        showWarning (communicationErrorText (result));
}

// There is no result code to pass on, so the task carries the page alone and the text is fixed.
void PatternDataComponent::readSmfErrorOccurred()
{
    if (! isOnMessageThread())
    {
        struct Task : public infra::IAsyncTask
        {
            explicit Task (PatternDataComponent* c) : component (c) {}
            void execute() override { component->readSmfErrorOccurred(); }
            PatternDataComponent* const component;
        };
        postToMessageThread (new Task (this));
        return;
    }

    showWarning ("Failed to convert MIDI file into pattern.");
}

// Shared by the import and the query replies, so that both use the same wording.
juce::String PatternDataComponent::managerPatternDataOldText()
{
    return "The pattern data of VELIO Manager is old. Please upgrade VELIO Manager.";
}

juce::String PatternDataComponent::devicePatternDataOldText()
{
    return "The pattern data of VELIO is old. Please upgrade the firmware of VELIO.";
}
