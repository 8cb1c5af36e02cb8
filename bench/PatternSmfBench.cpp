// The two pattern roads of the PATTERN page, each as the sequence manager runs
// it: a 4096-byte pattern block rendered through the engine into a MIDI file
// of 1, 4 or 32 bars (the whole road: block in, file out), and a dropped
// 4-bar MIDI file read into a block.
// Targets: 32 bars in at most half the time of the engine before it passed
// over idle tracks (about 27 ms then, so under 13 ms; bench/compare-render
// measures both side by side), a 4-bar file under 5 ms.

#include "data/PatternDataManager.h"
#include "data/SmfWriter.h"
#include "engine/PatternData.h"
#include "engine/SequencerSimulator.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
juce::File benchFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("velio-pattern-smf-bench-" + juce::Uuid().toString());
        f.createDirectory();
        return f;
    }();
    return folder;
}

PatternDataManager& manager()
{
    static PatternDataManager m (-1, benchFolder().getChildFile ("Temp"));
    static const bool infoSet = []
    {
        const juce::uint8 info[20] = {0, 0, 74, 1, 7, 11, 10};
        m.updateInfo (juce::MemoryBlock (info, sizeof (info)));
        return true;
    }();
    (void) infoSet;
    return m;
}

/** A busy four-page pattern: a chord on every step at changing sixths, some
    divided and tied steps, and controller values on every other step. */
juce::MemoryBlock busyPatternBlock()
{
    alignas (8) juce::uint8 raw[4096] = {};
    auto* p = reinterpret_cast<PatternDataV3_*> (raw);
    {
        SequencerSimulator simulator;
        simulator.PreparePatternData (p);
    }
    p->seqData.pageCount = 4;
    for (int step = 0; step < 64; ++step)
    {
        for (int n = 0; n < 4; ++n)
        {
            MidiNote note{(uint8_t) (48 + (step * 5 + n * 7) % 36), (uint8_t) (60 + n * 10),
                          (uint16_t) (3 + (step % 4) * 4)};
            AddStepDataNote (&p->seqData, step, (step + n) % 6, &note);
        }
        if (step % 8 == 3)
            p->seqData.stepData[step].divide = 1;
        if (step % 8 == 5)
            p->seqData.stepData[step].tie = 1;
        if (step % 2 == 0)
        {
            p->seqData.stepData[step].midiCcBit = 0x1F;
            for (int lane = 0; lane < 5; ++lane)
                SetStepDataMidiCcValue (&p->seqData, step, lane, (step * 2 + lane) % 128);
        }
    }
    juce::MemoryBlock block;
    manager().serializePattern (block, p);
    return block;
}

/** A 4-bar file with a four-note chord on every step and a controller per step. */
juce::File fourBarFile()
{
    static const juce::File file = []
    {
        std::vector<juce::uint8> track;
        int pos = 0;
        auto event = [&] (int delta, std::initializer_list<int> bytes)
        {
            pos = (int) track.size();
            SmfWriter::writeDeltaTime (delta, track, pos);
            for (int b : bytes)
                track.push_back ((juce::uint8) b);
        };
        for (int step = 0; step < 64; ++step)
        {
            event (0, {0xB0, 74, step});
            for (int n = 0; n < 4; ++n)
                event (n == 0 ? 0 : 10, {0x90, 40 + (step + n * 5) % 48, 100});
            for (int n = 0; n < 4; ++n)
                event (n == 0 ? 60 : 0, {0x80, 40 + (step + n * 5) % 48, 0});
            event (30, {0xE0, 0, 64});
        }
        event (0, {0xFF, 0x2F, 0x00});

        std::vector<juce::uint8> image{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
        const auto length = (juce::uint32) track.size();
        for (int shift = 24; shift >= 0; shift -= 8)
            image.push_back ((juce::uint8) (length >> shift));
        image.insert (image.end(), track.begin(), track.end());
        auto f = benchFolder().getChildFile ("four-bars.mid");
        f.replaceWithData (image.data(), image.size());
        return f;
    }();
    return file;
}

void BM_PatternBlockToSmf (benchmark::State& state)
{
    auto& m = manager();
    const auto block = busyPatternBlock();
    m.importLengthBars = (int) state.range (0);
    const auto target = m.createSmf();
    for (auto _ : state)
    {
        const int result = m.convertPatternToSmf (target, block);
        if (result != PatternDataManager::kConverted)
            state.SkipWithError ("rendering failed");
        benchmark::DoNotOptimize (result);
    }
    state.counters["file_bytes"] = (double) target.getSize();
}
BENCHMARK (BM_PatternBlockToSmf)->Arg (1)->Arg (4)->Arg (32)->Unit (benchmark::kMillisecond);

void BM_SmfToPatternBlock (benchmark::State& state)
{
    auto& m = manager();
    m.exportLengthBars = 4;
    const auto file = fourBarFile();
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        if (! m.convertSmfToPattern (file, block))
            state.SkipWithError ("reading failed");
        benchmark::DoNotOptimize (block.getData());
    }
    state.counters["file_bytes"] = (double) file.getSize();
}
BENCHMARK (BM_SmfToPatternBlock)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchFolder().deleteRecursively();
    return 0;
}
