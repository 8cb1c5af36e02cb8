#pragma once

#include "device/HidSequenceManagerListener.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace velio_test
{

// A sequence-manager listener that records every callback with the thread it
// came on, for the protocol tests and the benchmark.
class RecordingSequenceListener : public HidSequenceManagerListener
{
  public:
    enum class Kind
    {
        kConnectionChanged,
        kSendError,
        kReceiveError,
        kGetProjectInfo,
        kDeleteProject,
        kRenameProject,
        kImportProjectData,
        kQueryExportProject,
        kExportProjectData,
        kGetPatternInfo,
        kImportPatternData,
        kQueryExportPattern,
        kExportPatternData,
        kImportProjectDataForDevelop,
        kGetVersionInfo,
        kReadProjectFileError,
        kReadSmfError,
        kDeleteProjectStarted,
        kRenameProjectStarted,
        kImportProjectDataStarted,
        kExportProjectDataStarted
    };

    struct Event
    {
        Kind kind = Kind::kConnectionChanged;
        int result = 0;           // the result code, where the call has one
        bool changed = false;     // getProjectInfoResponsed
        juce::uint8 dataType = 0; // the error callbacks
        HidDeviceManager::eResult error = HidDeviceManager::kSuccess;
        juce::File file;                                  // importPatternDataResponsed
        ProjectSaveFault fault = ProjectSaveFault::kNone; // importProjectDataResponsed
        bool onMessageThread = false;
        std::chrono::steady_clock::time_point at;
    };

    void connectionChanged() override;
    void sendErrorOccurred(juce::uint8 dataType, HidDeviceManager::eResult result) override;
    void receiveErrorOccurred(juce::uint8 dataType, HidDeviceManager::eResult result) override;
    void getProjectInfoResponsed(int result, bool changed) override;
    void deleteProjectResponsed(int result) override;
    void renameProjectResponsed(int result) override;
    void importProjectDataResponsed(int result, ProjectSaveFault fault) override;
    void queryExportProjectResponsed(int result) override;
    void exportProjectDataResponsed(int result) override;
    void getPatternInfoResponsed(int result) override;
    void importPatternDataResponsed(juce::File smfFile, int result) override;
    void queryExportPatternResponsed(int result) override;
    void exportPatternDataResponsed(int result) override;
    void importProjectDataForDevelopResponsed(int result) override;
    void getVersionInfoResponsed(int result) override;
    void readProjectFileErrorOccurred() override;
    void readSmfErrorOccurred() override;
    void deleteProjectRequestStarted() override;
    void renameProjectRequestStarted() override;
    void importProjectDataRequestStarted() override;
    void exportProjectDataRequestStarted() override;

    std::vector<Event> events() const;
    std::vector<Event> events(Kind kind) const;
    int count(Kind kind) const;
    // Every event but connection changes: the reports a request gave.
    std::vector<Event> reports() const;
    // Waits on the callback's own signal, without running the message loop.
    bool waitFor(Kind kind, int n, int timeoutMs) const;
    void clear();

    // Called on the callback's thread before the event is recorded.
    std::function<void(const Event&)> onEvent;

  private:
    void add(Event e);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
};

} // namespace velio_test
