// A project of 64 patterns copied from the device through the whole stack:
// the sequence manager and its pump, the HID device manager with its framing
// threads, the HID library on the in-memory bus and the simulated VELIO
// answering from its model. Run with no link latency and with a report
// interval of 1 ms (one report per interval in either direction).
//
// The counter x_bound relates the time of one copy to the bound that the
// protocol's own pacing and the report interval give (target: at most 1.1):
// - pacing: 66 sends (the [i, 0] through the pump, then 64 "next" commands
//   for the pattern blocks and one for the end status), each after its 50 ms
//   pause, plus up to 50 ms of the pump's wait before the first:
//   66 x 50 + 50 = 3350 ms;
// - reports, one interval each: every send is a start and one data report,
//   each acknowledged (4 reports, 66 x 4 = 264); every 4096-byte answer is a
//   start and 69 data reports, each acknowledged (140 reports, 65 x 140 =
//   9100); the one-byte end status 4 more: 9368 reports, 9368 ms at 1 ms.
// So the bound is 3350 ms with no latency and 12718 ms at a 1 ms interval.
#include "data/DirectorySettingManager.h"
#include "data/PatternDataManager.h"
#include "data/ProjectDataManager.h"
#include "device/HidDeviceManager.h"
#include "device/HidSequenceManager.h"
#include "platform/hid/VirtualHidBus.h"
#include "tests/support/RecordingSequenceListener.h"
#include "tests/support/SimulatedVelio.h"
#include "tests/support/TestHome.h"
#include "tests/support/VelioDeviceModel.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <functional>

using velio_test::RecordingSequenceListener;
using velio_test::SimulatedVelio;
using velio_test::VelioDeviceModel;
using Kind = RecordingSequenceListener::Kind;

namespace
{
constexpr int kPatterns = 64;
constexpr int kSends = 1 + kPatterns + 1;
constexpr double kPauseMs = 50.0;
constexpr double kPacingMs = kSends * kPauseMs + kPauseMs;
constexpr int kBlockAnswerReports = 2 * (1 + (4096 + 59) / 60);
constexpr int kReportsOnTheLink = kSends * 4 + (1 + kPatterns) * kBlockAnswerReports + 4;
static_assert (kReportsOnTheLink == 9368, "reports of one copy");
constexpr int kWaitMs = 60000;

double boundMs (long intervalUs)
{
    return kPacingMs + kReportsOnTheLink * static_cast<double> (intervalUs) / 1000.0;
}

bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

// The whole stack, connected, with one project of 64 patterns on the device.
struct Stack
{
    explicit Stack (long intervalUs)
    {
        auto* settings = DirectorySettingManager::getInstance();
        previousDataFolder = settings->getDataDirectory();
        settings->setDataDirectory (dataFolder.getFullPathName());
        ProjectDataManager::getInstance()->setProjectNameForImport ("Bench");
        PatternDataManager::getInstance();
        model.addProject (VelioDeviceModel::makeProject (1, "Bench", kPatterns));
        sim.device()->setReportInterval (std::chrono::microseconds (intervalUs));

        device = HidDeviceManager::getInstance();
        seq = new HidSequenceManager (0);
        seq->addListener (&listener);
        device->initialize (seq);
        sim.plugInto (bus);
        connected = runUntil (
            [this]
            {
                device->timerCallback();
                return seq->connected.load();
            },
            5000);
    }

    ~Stack()
    {
        device->finish();
        seq->removeListener (&listener);
        delete seq;
        HidDeviceManager::deleteInstance();
        // The setting manager goes with the framework's shutdown below and
        // stores its folder, which the next case's manager creates again: it
        // must be the benchmark home's own, not the folder removed here.
        DirectorySettingManager::getInstance()->setDataDirectory (previousDataFolder);
        dataFolder.deleteRecursively();
    }

    // One copy; true when it gave its file.
    bool copy()
    {
        const int before = listener.count (Kind::kImportProjectData);
        seq->requestImportProjectData (1);
        if (! runUntil ([&] { return listener.count (Kind::kImportProjectData) > before; }, kWaitMs))
            return false;
        const auto result = listener.events (Kind::kImportProjectData).back().result;
        const auto files = dataFolder.findChildFiles (juce::File::findFiles, false, "*.prj");
        const bool ok = result == HidSequenceManager::kResultSuccess && files.size() == 1 &&
                        files[0].getSize() == 4096 * (1 + kPatterns);
        for (const auto& f : files)
            f.deleteFile();
        return ok;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File dataFolder = velio_test::makeUniqueTempFolder ("velio-bench-data");
    juce::String previousDataFolder;
    platform::VirtualHidBus bus;
    SimulatedVelio sim;
    VelioDeviceModel model{sim};
    RecordingSequenceListener listener;
    HidDeviceManager* device = nullptr;
    HidSequenceManager* seq = nullptr;
    bool connected = false;
};

void BM_CopyProjectFromDevice64 (benchmark::State& state)
{
    const long intervalUs = state.range (0);
    Stack stack (intervalUs);
    if (! stack.connected)
    {
        state.SkipWithError ("the simulated device was not connected");
        return;
    }
    for (auto _ : state)
    {
        if (! stack.copy())
        {
            state.SkipWithError ("the copy did not give its file");
            break;
        }
    }
    state.counters["x_bound"] = benchmark::Counter (
        boundMs (intervalUs) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bound_ms"] = boundMs (intervalUs);
}
} // namespace

BENCHMARK (BM_CopyProjectFromDevice64)
    ->ArgName ("interval_us")
    ->Arg (0)
    ->Arg (1000)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

int main (int argc, char** argv)
{
    // The copies write the setting file, the temporary project file and the
    // project files under the home folder: a home of the benchmark's own.
    const auto home = velio_test::makeUniqueTempFolder ("velio-bench-home");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
