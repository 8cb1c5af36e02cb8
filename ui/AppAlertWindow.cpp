/*
 * Shows the application's modal boxes through static calls that hand the user's answer straight
 * back to the caller. The two message boxes first map the plain integer in DialogInfo to a
 * framework icon; the rename box runs its own window on the stack.
 */
#include "ui/AppAlertWindow.h"

#include "ui/RenameAlertWindow.h"

namespace
{
juce::MessageBoxIconType toIconType (int iconType)
{
    switch (iconType)
    {
    case AppAlertWindow::kQuestionIcon:
        return juce::MessageBoxIconType::QuestionIcon;
    case AppAlertWindow::kWarningIcon:
        return juce::MessageBoxIconType::WarningIcon;
    case AppAlertWindow::kInfoIcon:
        return juce::MessageBoxIconType::InfoIcon;
    // An integer outside the enum gives a box without an icon.
    default:
        return juce::MessageBoxIconType::NoIcon;
    }
}
} // namespace

void AppAlertWindow::showOkBox (DialogInfo info)
{
    juce::AlertWindow::showMessageBox (toIconType (info.iconType), info.title, info.message, "OK", nullptr);
}

bool AppAlertWindow::showOkCancelBox (DialogInfo info)
{
    return juce::AlertWindow::showOkCancelBox (toIconType (info.iconType), info.title, info.message, "OK", "Cancel",
                                               nullptr, nullptr);
}

juce::String AppAlertWindow::showRenameProjectBox (juce::String name, bool isDeviceProject)
{
    RenameAlertWindow window (name, isDeviceProject);

    // A cancel gives back the given name, so a caller detects a rename by comparing, not by an
    // empty result.
    if (window.runModalLoop() != 0)
        return window.getEnteredName();

    return name;
}
