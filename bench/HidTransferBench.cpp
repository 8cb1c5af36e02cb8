// One framed 4096-byte transfer each way against the simulated VELIO, with
// no link latency and with a report interval of 1 ms (one report per interval
// in either direction, as on a full-speed interrupt endpoint). The counter
// x_minimum relates the time to the interval-bound minimum: 70 reports from
// the sender (start + 69 data) and 70 acknowledgements, one interval each.
#include "device/HidDeviceManager.h"
#include "platform/hid/VirtualHidBus.h"
#include "tests/support/RecordingHidListener.h"
#include "tests/support/SimulatedVelio.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <thread>

using velio_test::RecordingHidListener;
using velio_test::SimulatedVelio;
using Kind = RecordingHidListener::Kind;

namespace
{
constexpr size_t kPayloadSize = 4096;
// A data report carries 60 bytes, so 4096 bytes take 68 full ones (4080 bytes) and a last one with
// 16. The factor 2 adds one acknowledgement for each report, 140 in all.
constexpr int kReportsOnTheLink = 2 * (1 + 69);
constexpr int kWaitMs = 20000;

juce::MemoryBlock makePayload()
{
    juce::MemoryBlock block (kPayloadSize, false);
    auto* p = static_cast<juce::uint8*> (block.getData());
    // 13 is odd, so the bytes run through all 256 values before they repeat. Bytes 60 apart differ
    // by 780 mod 256 = 12, so a data report that takes its neighbour's place shows up when the
    // received payload is compared.
    for (size_t i = 0; i < kPayloadSize; ++i)
        p[i] = static_cast<juce::uint8> (i * 13 + 1);
    return block;
}

// The whole link: manager, in-memory bus and simulated device, connected.
struct Link
{
    explicit Link (long intervalUs)
    {
        sim.device()->setReportInterval (std::chrono::microseconds (intervalUs));
        manager = HidDeviceManager::getInstance();
        // The listener is registered before the device is plugged in, so the connection event
        // cannot pass unrecorded.
        manager->initialize (&listener);
        sim.plugInto (bus);
        for (int waited = 0; waited < 5000 && ! listener.waitFor (Kind::kConnected, 1, 0); waited += 10)
        {
            // No message loop runs during this wait, so the manager's timer callback is called by
            // hand about every 10 ms, for roughly 5 s at most.
            manager->timerCallback();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        connected = listener.count (Kind::kConnected) == 1;
    }

    // The manager goes first, while the listener, the device and the bus still exist: members are
    // destroyed after this body, in reverse order of declaration.
    ~Link()
    {
        manager->finish();
        HidDeviceManager::deleteInstance();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    platform::VirtualHidBus bus;
    SimulatedVelio sim;
    RecordingHidListener listener;
    HidDeviceManager* manager = nullptr;
    bool connected = false;
};

// The inverted rate comes out as time / (iterations x minimum). At 1000 us the minimum is 140 x
// 1000 x 1e-6 = 0.14 s, so 154 ms per transfer reads as 1.1. An interval of 0 gives no minimum to
// divide by, and the counter is left out.
void reportAgainstMinimum (benchmark::State& state, long intervalUs)
{
    if (intervalUs > 0)
        state.counters["x_minimum"] =
            benchmark::Counter (static_cast<double> (kReportsOnTheLink) * static_cast<double> (intervalUs) * 1e-6,
                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SendFramed4096 (benchmark::State& state)
{
    const long intervalUs = state.range (0);
    Link link (intervalUs);
    if (! link.connected)
    {
        state.SkipWithError ("the simulated device was not connected");
        return;
    }
    auto payload = makePayload();
    for (auto _ : state)
    {
        // The wait below looks for one recorded completion, so one left from the round before
        // would end it at once. Clearing has to come before sendData(), or it could wipe out the
        // new completion.
        link.listener.clear();
        link.sim.clearRecords();
        if (! link.manager->sendData (0x05, payload))
        {
            // SkipWithError() only marks the run as failed; the loop has to be left explicitly.
            state.SkipWithError ("sendData refused");
            break;
        }
        RecordingHidListener::Event done;
        if (! link.listener.waitFor (Kind::kSendCompleted, 1, kWaitMs, &done) ||
            done.result != HidDeviceManager::kSuccess)
        {
            state.SkipWithError ("the send did not succeed");
            break;
        }
    }
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (kPayloadSize));
    reportAgainstMinimum (state, intervalUs);
}

void BM_ReceiveFramed4096 (benchmark::State& state)
{
    const long intervalUs = state.range (0);
    Link link (intervalUs);
    if (! link.connected)
    {
        state.SkipWithError ("the simulated device was not connected");
        return;
    }
    const auto payload = makePayload();
    for (auto _ : state)
    {
        link.listener.clear();
        link.sim.clearRecords();
        link.sim.startTransfer (0x31, payload);
        RecordingHidListener::Event done;
        if (! link.listener.waitFor (Kind::kRecvCompleted, 1, kWaitMs, &done) ||
            done.result != HidDeviceManager::kSuccess || done.payload != payload)
        {
            state.SkipWithError ("the receive did not succeed");
            break;
        }
        // The device has taken the last acknowledgement before the next round.
        link.sim.waitForAnswerEndings (1, kWaitMs);
    }
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (kPayloadSize));
    reportAgainstMinimum (state, intervalUs);
}
} // namespace

// Real time is measured because the benchmark thread mostly waits while other threads carry the
// transfer; its own CPU time would say little.
BENCHMARK (BM_SendFramed4096)
    ->ArgName ("interval_us")
    ->Arg (0)
    ->Arg (1000)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK (BM_ReceiveFramed4096)
    ->ArgName ("interval_us")
    ->Arg (0)
    ->Arg (1000)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
