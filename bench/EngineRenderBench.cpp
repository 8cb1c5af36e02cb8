// Off-line rendering of a pattern through the engine, as the PATTERN page's
// drag does it: construct a SequencerSimulator (the whole engine set-up over
// a fresh virtual memory), play a dense 16-step pattern for 1, 4 or 32 bars
// and copy the recording out. Tempo 1200 is 120.0 BPM; 300 (30.0 BPM) is the
// slowest the engine accepts.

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
    std::vector<uint8_t> slot(PATTERN_SLOT_SIZE);
    auto* pattern = reinterpret_cast<PatternDataV3_*>(slot.data());
    {
        SequencerSimulator simulator;
        simulator.PreparePatternData(pattern);
    }
    SequenceDataV3_& seq = pattern->seqData;
    for (int s = 0; s < 16; ++s)
    {
        for (int k = 0; k < 8; ++k)
        {
            const MidiNote note = {static_cast<uint8_t>(48 + s + 3 * k), static_cast<uint8_t>(64 + k * 8),
                                   static_cast<uint16_t>(2 + k)};
            AddStepDataNote(&seq, s, k < 4 ? 0 : 3, &note);
        }
        seq.stepData[s].midiCcBit = 0x1F;
        for (int lane = 0; lane < MIDI_CC_LANE_NUM; ++lane)
            seq.midiCcValue[s][lane] = static_cast<uint8_t>((s * 8 + lane) & 127);
        seq.stepData[s].tie = (s % 4 == 3) ? 1 : 0;
    }
    return slot;
}

void BM_RenderPattern(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    const int tempo = static_cast<int>(state.range(1));
    const std::vector<uint8_t> slot = makeDensePattern();
    const auto* pattern = reinterpret_cast<const PatternDataV3_*>(slot.data());
    auto recorded = std::make_unique<RecordedSeq>();

    for (auto _ : state)
    {
        SequencerSimulator simulator;
        SetBpmForProject(tempo);
        const bool ok = simulator.StoreSequenceData(pattern, recorded->block, kHarmonizerWords, bars);
        if (!ok)
        {
            state.SkipWithError("rendering did not reach its end");
            break;
        }
        benchmark::DoNotOptimize(recorded->block[0].stepData[0]);
        benchmark::ClobberMemory();
    }
    state.counters["bars"] = bars;
    state.counters["tempoX10"] = tempo;
}

// Set-up alone: what every rendering pays before its first tick.
void BM_EngineSetUp(benchmark::State& state)
{
    for (auto _ : state)
    {
        SequencerSimulator simulator;
        benchmark::DoNotOptimize(gTransportState);
    }
}

} // namespace

BENCHMARK(BM_RenderPattern)
    ->ArgsProduct({{1, 4, 32}, {1200, 300}})
    ->ArgNames({"bars", "tempoX10"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSetUp)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
