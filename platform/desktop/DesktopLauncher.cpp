#include "platform/desktop/DesktopLauncher.h"

namespace platform
{

namespace
{
// Message thread only. Kept until they end, so each is reaped (no zombie).
juce::OwnedArray<juce::ChildProcess>& runningOpeners()
{
    static juce::OwnedArray<juce::ChildProcess> openers;
    return openers;
}
} // namespace

juce::StringArray DesktopLauncher::commandFor(const juce::File& file)
{
    juce::StringArray command;
    command.add(kOpener);
    command.add(file.getFullPathName());
    return command;
}

bool DesktopLauncher::openWithDefaultApplication(const juce::File& file)
{
    reapFinished();

    auto process = std::make_unique<juce::ChildProcess>();

    if (!process->start(commandFor(file), 0))
        return false;

    runningOpeners().add(process.release());
    return true;
}

int DesktopLauncher::getNumRunning()
{
    reapFinished();
    return runningOpeners().size();
}

void DesktopLauncher::reapFinished()
{
    auto& openers = runningOpeners();

    for (int i = openers.size(); --i >= 0;)
        if (!openers.getUnchecked(i)->isRunning())
            openers.remove(i);
}

} // namespace platform
