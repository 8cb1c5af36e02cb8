/*
 * Finds the opener on PATH, starts it with the document's path as its argument and keeps the child
 * process until it has ended. Finished children are collected whenever a new document is opened or
 * the running ones are counted, with no timer or thread for it.
 */
#include "platform/desktop/DesktopLauncher.h"

#include <unistd.h>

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

juce::File DesktopLauncher::findOpener()
{
    const auto path = juce::SystemStats::getEnvironmentVariable("PATH", "/usr/local/bin:/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens(path, ":", ""))
    {
        // Empty and relative entries would depend on the current directory, and juce::File expects
        // an absolute path.
        if (folder.isEmpty() || !juce::File::isAbsolutePath(folder))
            continue;

        const auto candidate = juce::File(folder).getChildFile(kOpener);

        // A directory can pass the X_OK test too, so the candidate must also be a regular file.
        if (candidate.existsAsFile() && ::access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

bool DesktopLauncher::openWithDefaultApplication(const juce::File& file)
{
    reapFinished();

    // A child that cannot exec still counts as started, so look first.
    const auto opener = findOpener();

    if (opener == juce::File())
    {
        DBG("No " << kOpener << " on PATH: cannot open " << file.getFullPathName());
        return false;
    }

    auto process = std::make_unique<juce::ChildProcess>();

    auto command = commandFor(file);
    // The full path makes the child run the very file that was just checked.
    command.set(0, opener.getFullPathName());

    // Flags of 0 ask for no output, so there is no pipe that someone would have to read.
    if (!process->start(command, 0))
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

    // Counts down because remove shifts the later entries: with entries 1 and 2 finished, 2 goes
    // first and 1 keeps its index.
    for (int i = openers.size(); --i >= 0;)
        if (!openers.getUnchecked(i)->isRunning())
            openers.remove(i);
}

} // namespace platform
