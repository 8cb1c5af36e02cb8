#pragma once

// Helpers for tests that render a pattern through the engine the way the
// application does: a fresh SequencerSimulator per rendering, the pattern in
// a 4096-byte slot, and the recording read back as a list of notes.

#include "engine/PatternData.h"
#include "engine/SequencerSimulator.h"

#include <cstring>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

namespace velio_test
{

// The factory harmonizer words, as the application hands them over.
inline const uint16_t kHarmonizerWords[HARMONIZER_WORD_NUM] = {0x4700, 0x47A0, 0x3700, 0x37A0, 0x47B0, 0x37AE};

// One note of a recording: bar and step of the master clock, the sixth of
// the step it started in, and its record.
struct RecordedNote
{
    int bar;
    int step;
    int offset;
    int note;
    int velocity;
    int gate;

    bool operator==(const RecordedNote& other) const
    {
        return std::tie(bar, step, offset, note, velocity, gate) ==
               std::tie(other.bar, other.step, other.offset, other.note, other.velocity, other.gate);
    }
};

inline std::ostream& operator<<(std::ostream& os, const RecordedNote& n)
{
    return os << "{bar " << n.bar << ", step " << n.step << ", offset " << n.offset << ", note " << n.note
              << ", velocity " << n.velocity << ", gate " << n.gate << "}";
}

// A blank pattern in its own 4096-byte slot.
class TestPattern
{
  public:
    TestPattern() : slot(PATTERN_SLOT_SIZE, 0xA5)
    {
        SequencerSimulator simulator;
        simulator.PreparePatternData(get());
    }

    PatternDataV3_* get() { return reinterpret_cast<PatternDataV3_*>(slot.data()); }
    SequenceDataV3_& seq() { return get()->seqData; }
    PatternDataV3_* operator->() { return get(); }

    void addNote(int step, int offset, int note, int velocity, int gate)
    {
        const MidiNote record = {static_cast<uint8_t>(note), static_cast<uint8_t>(velocity),
                                 static_cast<uint16_t>(gate)};
        AddStepDataNote(&seq(), step, offset, &record);
    }

    void setInactive(int step)
    {
        seq().stepData[step].active = 0;
        seq().activeStepBit[step / 16] = static_cast<uint16_t>(seq().activeStepBit[step / 16] & ~(1u << (step % 16)));
    }

  private:
    std::vector<uint8_t> slot;
};

struct Rendering
{
    bool ok = false;
    std::unique_ptr<RecordedSeq> seq = std::make_unique<RecordedSeq>();
};

inline Rendering render(TestPattern& pattern, int bars)
{
    Rendering result;
    std::memset(result.seq.get(), 0xEE, sizeof(RecordedSeq));
    SequencerSimulator simulator;
    result.ok = simulator.StoreSequenceData(pattern.get(), result.seq->block, kHarmonizerWords, bars);
    return result;
}

// Every note slot in use, in bar, step and slot order.
inline std::vector<RecordedNote> notesOf(const RecordedSeq& seq)
{
    std::vector<RecordedNote> notes;
    for (int k = 0; k < RECORDED_SEQ_BLOCK_NUM; ++k)
    {
        const SequenceDataV3_& block = seq.block[k];
        for (int i = 0; i < STEP_NUM; ++i)
        {
            const uint32_t slots = block.stepData[i].midiNoteBit;
            for (int slot = 0; slot < NOTE_SLOT_NUM; ++slot)
            {
                if (((slots >> slot) & 1u) == 0)
                    continue;
                int offset = -1;
                for (int o = 0; o < STEP_OFFSET_NUM && offset < 0; ++o)
                    if (((block.offsetMidiNoteBit[i][o] >> slot) & 1u) != 0)
                        offset = o;
                const MidiNote& n = block.midiNote[i][slot];
                notes.push_back({4 * k + i / 16, i % 16, offset, n.noteNumber, n.velocity, n.gateLength});
            }
        }
    }
    return notes;
}

// The blank sequence data a recording block starts as.
inline std::unique_ptr<SequenceDataV3_> blankBlock()
{
    auto block = std::make_unique<SequenceDataV3_>();
    std::memset(block.get(), 0, sizeof(SequenceDataV3_));
    InitSequenceDataRelatedPatternData(block.get());
    return block;
}

} // namespace velio_test
