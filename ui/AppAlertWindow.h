#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The application's message boxes. Each call is modal: it returns only
    after the user closed the box. Message thread only.
*/
class AppAlertWindow
{
public:
    /** The framework's alert icon types. */
    enum IconType
    {
        kNoIcon = 0,
        kQuestionIcon = 1,
        kWarningIcon = 2,
        kInfoIcon = 3
    };

    struct DialogInfo
    {
        int iconType = kNoIcon;
        juce::String title;
        juce::String message;
    };

    /** One "OK" button. */
    static void showOkBox (DialogInfo info);

    /** "OK" and "Cancel"; true for "OK". */
    static bool showOkCancelBox (DialogInfo info);

    /** The rename dialog: the new name when it closed with OK, else the given name. */
    static juce::String showRenameProjectBox (juce::String name, bool isDeviceProject);

    AppAlertWindow() = delete;
};
