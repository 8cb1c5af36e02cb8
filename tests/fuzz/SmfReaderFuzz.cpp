// libFuzzer entry for the MIDI file reader: any bytes, read into a blank
// pattern with each of the bar lengths the PATTERN page offers. The reader
// may refuse the input; it must never read or write outside its buffers.

#include "data/PatternInfoBlock.h"
#include "data/SmfReader.h"
#include "engine/PatternData.h"

#include "foundation/KzxLog.h"

#include <cstddef>
#include <iostream>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The reader's failure lines would flood the output and log.txt.
    infra::KzxLog::setDebuggerOverrideForTesting (true);
    std::cerr.rdbuf (nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const int lanes[SmfReader::kNumControllerLanes] = {74, 1, 7, 74, 0};

    for (int bars : {1, 2, 4})
    {
        alignas (8) uint8_t slot[PATTERN_SLOT_SIZE] = {};
        auto* pattern = reinterpret_cast<PatternDataV3_*> (slot);
        pattern->signature = PATTERN_DATA_SIGNATURE_V3;
        InitSequenceDataRelatedPatternData (&pattern->seqData);

        if (SmfReader::read (data, size, pattern, lanes, bars))
        {
            // What would go to the device must be a block of the full size.
            juce::MemoryBlock block;
            PatternInfoBlock::serialize (block, pattern);
            if (block.getSize() != PatternInfoBlock::kBlockSize)
                __builtin_trap();
        }
    }
    return 0;
}
