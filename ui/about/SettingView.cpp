/*
 * Draws the ABOUT page and reacts to its one button. A click goes from buttonClicked to
 * onManualButton, which opens the manual if the file exists. Each time the page is shown,
 * onTransitioned takes the keyboard focus if it can and blanks the status message.
 */
#include "ui/about/SettingView.h"

#include "platform/desktop/DesktopLauncher.h"
#include "ui/MainContentComponent.h"
#include "ui/ResourceManager.h"

namespace
{
constexpr juce::uint32 kPageColour = 0xFFC8C8C8;
constexpr juce::uint32 kAccentColour = 0xFF007DE1;
} // namespace

SettingView::SettingView() : View (refViewID())
{
    manualButton = new juce::TextButton ("Manual");
    setWantsKeyboardFocus (true);
    setLookAndFeel (&lookAndFeel);
    manualButton->addListener (this);
    addAndMakeVisible (manualButton);
}

SettingView::~SettingView()
{
    // The button goes while lookAndFeel still exists, and the page lets go of that member before
    // it is destroyed.
    deleteAllChildren();
    manualButton = nullptr;
    setLookAndFeel (nullptr);
}

const juce::Identifier& SettingView::refViewID()
{
    static const juce::Identifier id ("SettingView");
    return id;
}

void SettingView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kPageColour));
    g.setColour (juce::Colour (kAccentColour));
    g.drawRect (getLocalBounds(), 1);
    // Open the border under the ABOUT tab, the third.
    g.setColour (juce::Colour (kPageColour));
    // The dispatcher's bar has 100 pixels per page and starts at the page's own x, so the third
    // tab spans 200 to 300 here.
    g.drawHorizontalLine (0, 201.0f, 299.0f);

    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.setColour (juce::Colours::black);
    g.drawText ("Version", juce::Rectangle<int> (49, 80, 90, 50), juce::Justification::centredLeft, true);
    g.drawText (kVersionText, juce::Rectangle<int> (145, 80, 200, 50), juce::Justification::centredLeft, true);
}

bool SettingView::keyPressed (const juce::KeyPress&)
{
    // Claims every key, so JUCE does not pass it up to the parent components.
    return true;
}

void SettingView::resized()
{
    manualButton->setBounds (40, 40, 65, 30);
}

void SettingView::onTransitioned (bool shown)
{
    if (! shown)
        return;

    // JUCE expects a component to be on screen before it takes the focus.
    if (isShowing())
        grabKeyboardFocus();
    MainContentComponent::getMainStatusMessage()->setMessage ({});
}

void SettingView::buttonClicked (juce::Button* button)
{
    if (button == manualButton)
        onManualButton();
}

void SettingView::onManualButton()
{
    const auto manual = ResourceManager::manualFile (kManualName);

    if (manual.existsAsFile())
        platform::DesktopLauncher::openWithDefaultApplication (manual);
}
