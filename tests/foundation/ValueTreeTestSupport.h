#pragma once

// Helpers shared by the value-tree and Blowfish tests: an outside zlib reader.

#include "tests/support/LogCapture.h"
#include "tests/support/ScopedTempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velio_test
{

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
    const juce::StringArray args{"python3", "-c",
                                 "import sys, zlib\n"
                                 "d = zlib.decompressobj()\n"
                                 "p = d.decompress(open(sys.argv[1], 'rb').read())\n"
                                 "open(sys.argv[2], 'wb').write(p)\n"
                                 "sys.exit(0 if d.eof else 3)\n",
                                 in.getFullPathName(), out.getFullPathName()};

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
    return python.start (juce::StringArray{"python3", "-c", "import zlib"}) && python.waitForProcessToFinish (30000) &&
           python.getExitCode() == 0;
}

} // namespace velio_test
