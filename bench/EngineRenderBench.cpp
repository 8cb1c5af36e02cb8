// The engine alone: off-line rendering of a pattern as the PATTERN page's drag
// does it, without the block conversion and the MIDI file around it.
// Construct a SequencerSimulator (the whole engine set-up over a fresh
// virtual memory), play a pattern for 1, 4 or 32 bars and copy the recording
// out. Tempo 1200 is 120.0 BPM; 300 (30.0 BPM) is the slowest the engine
// accepts. bench/compare-render runs these side by side with an earlier
// engine.

#include "engine/PatternData.h"
#include "engine/SequencerSimulator.h"
#include "engine/Transport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

const uint16_t kHarmonizerWords[HARMONIZER_WORD_NUM] = {0x4700, 0x47A0, 0x3700, 0x37A0, 0x47B0, 0x37AE};

// Every step holds eight notes (four at the start, four at its middle),
// all five controller lanes and a tie every fourth step.
std::vector<uint8_t> makeDensePattern()
{
    std::vector<uint8_t> slot (PATTERN_SLOT_SIZE);
    auto* pattern = reinterpret_cast<PatternDataV3_*> (slot.data());
    {
        SequencerSimulator simulator;
        simulator.PreparePatternData (pattern);
    }
    SequenceDataV3_& seq = pattern->seqData;
    for (int s = 0; s < 16; ++s)
    {
        for (int k = 0; k < 8; ++k)
        {
            const MidiNote note = {static_cast<uint8_t> (48 + s + 3 * k), static_cast<uint8_t> (64 + k * 8),
                                   static_cast<uint16_t> (2 + k)};
            AddStepDataNote (&seq, s, k < 4 ? 0 : 3, &note);
        }
        seq.stepData[s].midiCcBit = 0x1F;
        for (int lane = 0; lane < MIDI_CC_LANE_NUM; ++lane)
            seq.midiCcValue[s][lane] = static_cast<uint8_t> ((s * 8 + lane) & 127);
        seq.stepData[s].tie = (s % 4 == 3) ? 1 : 0;
    }
    return slot;
}

// The engine alone: set-up, the ticks of the rendering and the copy of the
// recording; no block conversion, no MIDI file.
void renderLoop (benchmark::State& state, const std::vector<uint8_t>& slot, int bars, int tempo)
{
    const auto* pattern = reinterpret_cast<const PatternDataV3_*> (slot.data());
    auto recorded = std::make_unique<RecordedSeq>();

    for (auto _ : state)
    {
        SequencerSimulator simulator;
        SetBpmForProject (tempo);
        const bool ok = simulator.StoreSequenceData (pattern, recorded->block, kHarmonizerWords, bars);
        if (! ok)
        {
            state.SkipWithError ("rendering did not reach its end");
            break;
        }
        benchmark::DoNotOptimize (recorded->block[0].stepData[0]);
        benchmark::ClobberMemory();
    }
    state.counters["bars"] = bars;
    state.counters["tempoX10"] = tempo;
}

void BM_RenderPattern (benchmark::State& state)
{
    renderLoop (state, makeDensePattern(), static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
}

// Four pages, chords at changing sixths, divided, lengthened and tied steps,
// controller values, harmonizer steps, swing, speed modulation, and the
// arpeggiator on every second rendering length.
std::vector<uint8_t> makeBusyFourPagePattern (bool arpeggiated)
{
    std::vector<uint8_t> slot (PATTERN_SLOT_SIZE);
    auto* pattern = reinterpret_cast<PatternDataV3_*> (slot.data());
    {
        SequencerSimulator simulator;
        simulator.PreparePatternData (pattern);
    }
    SequenceDataV3_& seq = pattern->seqData;
    seq.pageCount = 4;
    for (int s = 0; s < STEP_NUM; ++s)
    {
        for (int k = 0; k < 6; ++k)
        {
            const MidiNote note = {static_cast<uint8_t> (40 + (s * 5 + k * 7) % 48),
                                   static_cast<uint8_t> (50 + (s + k * 13) % 70),
                                   static_cast<uint16_t> (3 + (s + k) % 12)};
            AddStepDataNote (&seq, s, (s + k) % 6, &note);
        }
        StepData& step = seq.stepData[s];
        step.divide = (s % 8 == 3) ? 1 : 0;
        step.stepCount = (s % 16 == 9) ? 1 : 0;
        step.tie = (s % 8 == 5) ? 1 : 0;
        step.harmonizerIndex = (s % 4 == 1) ? static_cast<uint32_t> (1 + s % 6) : 0;
        step.midiCcBit = 0x1F;
        for (int lane = 0; lane < MIDI_CC_LANE_NUM; ++lane)
            seq.midiCcValue[s][lane] = static_cast<uint8_t> ((s * 3 + lane * 11) & 127);
    }
    pattern->swingValue = 30;
    pattern->speedModType = 2;
    pattern->speedModRate = 8;
    pattern->speedModDepth = 40;
    if (arpeggiated)
    {
        pattern->arpIsOn = 1;
        pattern->arpType = 3; // random: draws from rand() as it plays
        pattern->arpOctave = 2;
        pattern->arpRate = 5;
        pattern->arpGate = 80;
    }
    return slot;
}

void BM_RenderBusyFourPages (benchmark::State& state)
{
    renderLoop (state, makeBusyFourPagePattern (state.range (1) != 0), static_cast<int> (state.range (0)), 1200);
    state.counters["arp"] = static_cast<double> (state.range (1));
}

// Set-up alone: what every rendering pays before its first tick.
void BM_EngineSetUp (benchmark::State& state)
{
    for (auto _ : state)
    {
        SequencerSimulator simulator;
        benchmark::DoNotOptimize (gTransportState);
    }
}

} // namespace

BENCHMARK (BM_RenderPattern)
    ->ArgsProduct ({{1, 4, 32}, {1200, 300}})
    ->ArgNames ({"bars", "tempoX10"})
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RenderBusyFourPages)
    ->ArgsProduct ({{4, 32}, {0, 1}})
    ->ArgNames ({"bars", "arp"})
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineSetUp)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
