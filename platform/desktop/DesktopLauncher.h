#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

// Opens a document with the desktop's default application for its kind.
//
// The opener (xdg-open) is started with an argument vector, never through a
// shell, so blanks, quotes or other characters in the path cannot change the
// command. Message thread only.
class DesktopLauncher
{
  public:
    // The opener program, looked up on PATH.
    static constexpr const char* kOpener = "xdg-open";

    // Starts the opener for the file; false when there is none on PATH or
    // it could not be started. The opener's own outcome is not waited for.
    static bool openWithDefaultApplication(const juce::File& file);

    // The opener found on PATH, or no file.
    static juce::File findOpener();

    // The argument vector used for the file.
    static juce::StringArray commandFor(const juce::File& file);

    // Openers still running; finished ones are reaped on the next call.
    static int getNumRunning();

  private:
    static void reapFinished();
};

} // namespace platform
