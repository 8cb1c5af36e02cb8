/*
 * Runs a rename dialog whose buttons are rerouted so that the name is checked before the dialog
 * may close. Typing updates only the counter; the checks run on OK, from an unchanged name through
 * length and characters to duplicates. A refusal shows a box and returns without ending the modal
 * state, while a close with 1 leaves the name to be read through getEnteredName.
 */
#include "ui/RenameAlertWindow.h"

#include "data/ProjectDataManager.h"
#include "ui/AppAlertWindow.h"

namespace
{
constexpr const char* kTitle = "Rename Project";
constexpr const char* kEditorName = "text";
constexpr float kEditorFontHeight = 12.0f;
constexpr float kCounterFontHeight = 9.0f;

// "Song" gives "(4/32)". The editor is given no length limit, so a longer text can show "(33/32)"
// until OK refuses it.
juce::String counterText (const juce::String& text)
{
    return "(" + juce::String (text.length()) + "/" + juce::String (RenameAlertWindow::kMaxNameLength) + ")";
}

void showRefusal (const juce::String& message)
{
    AppAlertWindow::showOkBox ({AppAlertWindow::kWarningIcon, kTitle, message});
}
} // namespace

RenameAlertWindow::RenameAlertWindow (const juce::String& name, bool isDeviceProjectToUse)
    : juce::AlertWindow (kTitle, {}, juce::MessageBoxIconType::NoIcon), oldName (name),
      isDeviceProject (isDeviceProjectToUse)
{
    addTextEditor (kEditorName, {}, "Project Name:", false);

    auto* editor = getTextEditor (kEditorName);
    editor->setFont (juce::Font (kEditorFontHeight));
    // With false the editor sends no change message, so the counter gets its first text by hand
    // below.
    editor->setText (name, false);
    editor->addListener (this);

    counterHolder.addAndMakeVisible (counter);
    counter.setFont (juce::Font (kCounterFontHeight));
    counter.setText (counterText (name), juce::dontSendNotification);
    counterHolder.setSize (390, 12);
    counter.setBounds (counterHolder.getLocalBounds());
    addCustomComponent (&counterHolder);

    addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The alert window's own click handler closes the dialog at once; the
    // name has to be checked first, so the buttons come here instead.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->onClick = [this, button] { buttonClicked (button); };
}

RenameAlertWindow::~RenameAlertWindow()
{
    if (auto* editor = getTextEditor (kEditorName))
        editor->removeListener (this);

    // The holder is a member that the alert window does not own, so it is taken out before it is
    // destroyed.
    removeCustomComponent (0);
}

juce::String RenameAlertWindow::getEnteredName() const
{
    return getTextEditorContents (kEditorName);
}

void RenameAlertWindow::textEditorTextChanged (juce::TextEditor& editor)
{
    counter.setFont (juce::Font (kCounterFontHeight));
    counter.setText (counterText (editor.getText()), juce::dontSendNotification);
}

void RenameAlertWindow::buttonClicked (juce::Button* button)
{
    if (button == nullptr || button->getParentComponent() == nullptr)
        return;

    // addButton stored its return value as the button's command ID: 1 for OK, 0 for Cancel.
    const int result = button->getCommandID();

    if (result == 0)
    {
        exitModalState (0);
        return;
    }

    const juce::String text = getEnteredName();

    // An unchanged name skips all the checks below; a device project could otherwise be refused as
    // a duplicate of itself.
    if (text == oldName)
    {
        exitModalState (1);
        return;
    }

    if (text.length() > kMaxNameLength)
    {
        showRefusal ("Please name project within 32 characters");
        return;
    }

    if (! ProjectDataManager::isValidProjectName (text))
    {
        showRefusal ("A project name cannot contain double-byte characters and the following characters "
                     "(/\\?*:\"<> | ~).");
        return;
    }

    // The flag is tested first, so a project that is not on the device is not looked up for
    // duplicates.
    if (isDeviceProject && ProjectDataManager::getInstance()->isExistProjectName (text))
    {
        showRefusal ("Could not rename this project. A project with the same name already exists.");
        return;
    }

    exitModalState (1);
}
