// libFuzzer entry for the value-tree reader behind DirectorySetting.bin: any
// bytes, bare or tagged ("vltr" with "fish" and "gzip" or "non "), through
// Blowfish and zlib, then decoded into the data-folder setting. The reader may
// answer an invalid tree; it must never read or write outside its buffers, nor
// take more memory than its cap allows.

#include "data/DirectorySetting.h"
#include "foundation/ValueTreeTools.h"

#include <juce_core/juce_core.h>

#include "foundation/KzxLog.h"

#include <cstddef>
#include <iostream>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The reader's failure lines would flood the output and log.txt.
    infra::KzxLog::setDebuggerOverrideForTesting (true);
    std::cerr.rdbuf (nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    const auto tree = infra::ValueTreeTools::streamToValueTree (in);
    if (! tree.isValid())
        return 0;

    DirectorySetting setting;
    infra::ValueTreeConvertible::DecodeOption option{true, false, true, -1, -1};
    setting.fromValueTree (tree, option);

    // What was read is written back in the bare form, as at quit, and that
    // reads back as a tree again.
    juce::MemoryOutputStream out;
    if (! infra::ValueTreeTools::valueTreeToStream (tree, out, {}))
        __builtin_trap();
    juce::MemoryInputStream again (out.getData(), out.getDataSize(), false);
    if (! infra::ValueTreeTools::streamToValueTree (again).isValid())
        __builtin_trap();
    return 0;
}
