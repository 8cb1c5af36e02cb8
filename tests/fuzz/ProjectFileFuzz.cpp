// libFuzzer entry for the project-file (.prj) readers: any bytes, as the PC
// table lists a file (its first block) and as a copy to the device reads it
// (the project block, then every pattern block its bitmaps count). A reader may
// refuse the file; it must never read or write outside its buffers.

#include "data/PatternInfoBlock.h"
#include "data/PcProjectListModel.h"
#include "data/ProjectDataManager.h"
#include "engine/PatternData.h"

#include "foundation/KzxLog.h"

#include <juce_events/juce_events.h>

#include <iostream>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
// The readers read files: one of this process's own, on a memory file system
// where there is one.
const juce::File& scratchFile()
{
    static const juce::File file = []
    {
        const juce::File shm ("/dev/shm");
        const auto folder = shm.isDirectory() && shm.hasWriteAccess()
                                ? shm
                                : juce::File::getSpecialLocation (juce::File::tempDirectory);
        return folder.getChildFile ("velio-prj-fuzz-" + juce::String (::getpid()) + ".prj");
    }();
    return file;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The message manager the singletons need; never destroyed, since the
    // framework's own statics go before it at exit.
    static juce::ScopedJuceInitialiser_GUI* const juceInit = new juce::ScopedJuceInitialiser_GUI();
    (void) juceInit;
    // The readers' failure lines would flood the output and log.txt.
    infra::KzxLog::setDebuggerOverrideForTesting (true);
    std::cerr.rdbuf (nullptr);
    // The file's name is made before the handler is registered, so that it
    // is still there when the handler runs at exit.
    scratchFile();
    std::atexit ([] { scratchFile().deleteFile(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static ProjectDataManager manager (-1); // no thread: the readers run on the caller's

    const auto& file = scratchFile();
    if (! file.replaceWithData (data, size))
        __builtin_trap();

    PcProjectListModel::getInstance()->updateCollector ({file});

    juce::MemoryBlock block;
    if (manager.convertFileToProjectInfo (file, block))
    {
        const int patterns = ProjectDataManager::extractNumOfPatternsFromProjectInfo (block);
        if (patterns < 0 || patterns > ProjectDataManager::kMaxPatternsPerProject)
            __builtin_trap();

        for (int n = 0; n < patterns; ++n)
        {
            if (! manager.convertFileToPatternInfo (file, block, n))
                break; // not a pattern block: the copy is aborted there

            // What the device receives is a block of the full size, and the
            // PATTERN page reads such blocks back into the engine's record.
            if (block.getSize() != (size_t) ProjectDataManager::kBlockBytes)
                __builtin_trap();
            alignas (8) uint8_t slot[PATTERN_SLOT_SIZE] = {};
            PatternInfoBlock::deserialize (block, reinterpret_cast<PatternDataV3_*> (slot),
                                           static_cast<const uint8_t*> (block.getData())[3]);
        }
    }
    return 0;
}
