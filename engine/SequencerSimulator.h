#pragma once

// The application's handle on the sequencer engine: construction sets the
// whole engine up afresh over a new virtual device memory; one simulator is
// used for one conversion. The engine is global state: at most one
// simulator may exist at a time, and all calls come from one thread.

#include "engine/PatternData.h"

#include <cstdint>

class SequencerSimulator
{
  public:
    SequencerSimulator();
    ~SequencerSimulator();

    SequencerSimulator(const SequencerSimulator&) = delete;
    SequencerSimulator& operator=(const SequencerSimulator&) = delete;

    // The 4096-byte buffer receives the blank pattern.
    void PreparePatternData(PatternDataV3_* buffer);

    // Plays the pattern in track 0 for the given bars (1..32) and copies the
    // recording into out (a RecordedSeq of 28768 bytes). false when bars is
    // out of range or the end did not come within the tick budget; out is
    // then untouched.
    bool StoreSequenceData(const PatternDataV3_* pattern, SequenceDataV3_* out, const uint16_t* harmonizerWords,
                           int bars);
};

// The blank pattern every empty slot is copied from, set up in the given RAM
// slot with each module's initial values.
void InitEmptyPatternData(PatternDataV3_** ppBlankSlot);
