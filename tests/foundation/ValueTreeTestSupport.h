#pragma once

// Helpers shared by the value-tree and Blowfish tests: a temporary folder, a
// redirected log whose lines the tests can look for, and an outside zlib reader.

#include "foundation/KzxLog.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vttest
{

/** A fresh folder of its own under the system's temporary folder, removed
    afterwards. Made with mkdtemp: test processes run side by side, and a name
    that was merely free a moment ago may be taken by another one. */
class ScopedTempFolder
{
public:
    ScopedTempFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("velio-valuetree-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();

        // Without a folder of its own a test would write beside strangers' files.
        if (::mkdtemp (pattern.data()) == nullptr)
        {
            std::perror ("mkdtemp");
            std::abort();
        }

        folder = juce::File (juce::String (pattern));
    }

    ~ScopedTempFolder() { folder.deleteRecursively(); }

    const juce::File& get() const noexcept { return folder; }
    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Sends log.txt lines into a file of its own for the scope, then back to
    where they went before (the test executable keeps its log in a temporary
    folder). Lines are written as if no debugger were attached. */
class ScopedLogCapture
{
public:
    ScopedLogCapture() : previous (infra::KzxLog::getLogFile())
    {
        infra::KzxLog::setDebuggerOverrideForTesting (false);
        infra::KzxLog::setLogFileForTesting (folder.child ("log.txt"));
    }

    ~ScopedLogCapture() { infra::KzxLog::setLogFileForTesting (previous); }

    juce::String text() const { return folder.child ("log.txt").loadFileAsString(); }

    int count (const juce::String& needle) const
    {
        const auto all = text();
        int n = 0;

        for (int i = all.indexOf (needle); i >= 0; i = all.indexOf (i + needle.length(), needle))
            ++n;

        return n;
    }

    /** Failure lines "<signature> - <condition>" of the named function (given
        with its class, e.g. "infra::ValueTreeTools::streamToValueTree"); the
        rest of the signature is the compiler's spelling and is not compared. */
    int failures (const juce::String& function, const juce::String& condition) const
    {
        int n = 0;

        for (const auto& line : juce::StringArray::fromLines (text()))
            if (line.contains (function + "(") && line.endsWith (" - " + condition))
                ++n;

        return n;
    }

    /** Number of log lines (each ends in CR LF). */
    int lines() const { return count ("\r\n") - (text().startsWith ("\r\n\r\n") ? 2 : 0); }

private:
    juce::File previous;
    ScopedTempFolder folder;
};

/** Inflates a zlib stream with Python's zlib module, an implementation that
    shares no code with ours. False (with a message) when python3 is missing or
    the bytes are not a complete zlib stream. */
inline bool inflateOutside (const juce::MemoryBlock& packed, juce::MemoryBlock& plain, juce::String& message)
{
    ScopedTempFolder folder;
    const auto in = folder.child ("packed.bin");
    const auto out = folder.child ("plain.bin");

    if (! in.replaceWithData (packed.getData(), packed.getSize()))
    {
        message = "cannot write " + in.getFullPathName();
        return false;
    }

    juce::ChildProcess python;
    const juce::StringArray args { "python3", "-c",
                                   "import sys, zlib\n"
                                   "d = zlib.decompressobj()\n"
                                   "p = d.decompress(open(sys.argv[1], 'rb').read())\n"
                                   "open(sys.argv[2], 'wb').write(p)\n"
                                   "sys.exit(0 if d.eof else 3)\n",
                                   in.getFullPathName(), out.getFullPathName() };

    if (! python.start (args))
    {
        message = "python3 is not available";
        return false;
    }

    const auto output = python.readAllProcessOutput();
    python.waitForProcessToFinish (30000);

    if (python.getExitCode() != 0)
    {
        message = "python3 zlib: exit " + juce::String (python.getExitCode()) + " " + output;
        return false;
    }

    plain.reset(); // loadFileAsData appends
    return out.loadFileAsData (plain);
}

inline bool pythonAvailable()
{
    juce::ChildProcess python;
    return python.start (juce::StringArray { "python3", "-c", "import zlib" })
        && python.waitForProcessToFinish (30000) && python.getExitCode() == 0;
}

} // namespace vttest
