// Listing the data folder behind the PC project table: from the request to
// the published listing, on the table's own time-slice thread, for folders of
// 1000 and 10 000 project files. Target: 1000 files under 200 ms, growing
// about linearly with the number of files. The framework's DirectoryContentsList,
// which re-sorts its whole list after every file it adds, is measured beside
// it on the same folders for comparison.

#include "ui/project/AppFileFilter.h"
#include "ui/project/AppFileList.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace
{
// One folder per size, made once: name-only files are enough, the listing
// reads no file's contents.
std::map<int, juce::File>& folders()
{
    static std::map<int, juce::File> made;
    return made;
}

juce::File folderWith (int numFiles)
{
    auto& folder = folders()[numFiles];
    if (folder == juce::File())
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("velio-filelist-bench-" + juce::String (numFiles) + "-" + juce::Uuid().toString());
        folder.createDirectory();
        for (int i = 0; i < numFiles; ++i)
            folder.getChildFile ("Project " + juce::String (i) + "_20240305_140327.prj").create();
        // Files that the filter turns away cost a look each, as in a real folder.
        for (int i = 0; i < numFiles / 10; ++i)
            folder.getChildFile ("notes " + juce::String (i) + ".txt").create();
    }
    return folder;
}

struct Thread
{
    Thread() { thread.startThread (juce::Thread::Priority::low); }
    ~Thread() { thread.stopThread (5000); }
    juce::TimeSliceThread thread { "PcProjectListComponent" };
};

void BM_AppFileListScan (benchmark::State& state)
{
    const auto numFiles = (int) state.range (0);
    const auto folder = folderWith (numFiles);
    Thread t;
    AppFileList list (t.thread);
    list.stopTimer();

    for (auto _ : state)
    {
        list.setDirectory (juce::File(), false, true); // forces a full scan of folder below
        list.setDirectory (folder, false, true);
        while (list.isStillLoading())
            juce::Thread::yield();
    }

    if (list.getNumFiles() != numFiles)
        state.SkipWithError ("the listing is incomplete");
    state.SetComplexityN (numFiles);
}
BENCHMARK (BM_AppFileListScan)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);

void BM_FrameworkDirectoryContentsList (benchmark::State& state)
{
    const auto numFiles = (int) state.range (0);
    const auto folder = folderWith (numFiles);
    Thread t;
    AppFileFilter filter;

    for (auto _ : state)
    {
        juce::DirectoryContentsList list (&filter, t.thread);
        list.setDirectory (folder, false, true);
        while (list.isStillLoading())
            juce::Thread::sleep (1);
        if (list.getNumFiles() != numFiles)
            state.SkipWithError ("the listing is incomplete");
    }
}
// 10 000 files take minutes this way; 1000 are enough to show the difference.
BENCHMARK (BM_FrameworkDirectoryContentsList)->Arg (1000)->Unit (benchmark::kMillisecond)->Iterations (2);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [n, folder] : folders())
        folder.deleteRecursively();
    return 0;
}
