/*
 * Puts a shell script called xdg-open at the front of the process's PATH and reads back what it
 * was started with. The constructor makes the scratch folder and script and changes PATH; the
 * destructor puts the old PATH back before deleting the folder. The script appends to a record
 * file, which is read afresh on each query.
 */
#include "FakeOpener.h"

#include <cstdlib>

namespace velio_test
{

FakeOpener::FakeOpener()
{
    m_folder = juce::File::createTempFile("velio-opener");
    m_folder.getChildFile("bin").createDirectory();
    m_record = m_folder.getChildFile("record.txt");

    const auto opener = m_folder.getChildFile("bin/xdg-open");
    opener.replaceWithText("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + m_record.getFullPathName() +
                               "\"; done\n",
                           false, false, "\n");
    opener.setExecutePermission(true);

    m_oldPath = juce::SystemStats::getEnvironmentVariable("PATH", "");
    setenv("PATH", (opener.getParentDirectory().getFullPathName() + ":" + m_oldPath).toRawUTF8(), 1);
}

FakeOpener::~FakeOpener()
{
    setenv("PATH", m_oldPath.toRawUTF8(), 1);
    m_folder.deleteRecursively();
}

juce::StringArray FakeOpener::arguments() const
{
    juce::StringArray lines;
    lines.addLines(m_record.loadFileAsString());
    // Also drops arguments that are empty or only white space, so waitForArguments() does not
    // count them.
    lines.removeEmptyStrings(true);
    return lines;
}

bool FakeOpener::waitForArguments(int n, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (arguments().size() < n)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep(10);
    }

    return true;
}

} // namespace velio_test
