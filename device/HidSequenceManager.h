#pragma once

#include "device/HidDeviceManager.h"
#include "device/HidSequenceManagerListener.h"
#include "device/HidSequenceRequestor.h"
#include "foundation/PinnedFile.h"
#include "foundation/TaskDrivenThread.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Runs every request of the device protocol. Requests become the pending
// request of the pump (HidSequenceRequestor), which sends one at a time; the
// HID device manager's reports are moved onto this object's own thread, where
// each answer is checked, handed to the data managers and reported to the
// listeners.
//
// Threads:
// - "HidSequenceManager" (this task thread): every request body, every device
//   callback body, the answer handlers, cleanUpRequest, and every listener
//   round but those below. Request operations, requestCancel and the device
//   callbacks called on other threads post themselves here and return.
// - the pump's thread: the context of a request (its files, index and
//   counters) is set when the request leaves the pump, through the hook
//   handed over with its reservation; the refusal and silence reports only
//   post here.
// - message thread: the timers' callbacks, the announcement
//   (actionListenerCallback), addListener/removeListener/resetRequest from
//   the pages, and the rounds of getVersionInfoResponsed and the four
//   request-started operations.
// - progress, requestFinished, connected and the transfers' flags and
//   counters are atomics; the files of the request in flight are guarded by
//   contextLock; listeners by listenerMutex, which is never held while a
//   listener is called; the announcement and every end of a request take
//   announceLock, so a late announcement cannot reopen a request that ended.
//   Lock order: announceLock, then the timers' own locks.
// - The pump and the progress timers reach the HID device manager without
//   creating it: once it is deleted at quit they find none.
// - Quitting (beginQuit, called at the start of the application's shutdown)
//   closes the pump to reservations before the window goes: from then on no new request reaches the device,
//   and an answer handled meanwhile makes no follow-on request.
//
// The singleton is deleted at shutdown with the other singletons, unless the
// quit found its thread still running (abandonInstance): every member is used
// by that thread, so the object is then left to the ending process.
class HidSequenceManager : public infra::TaskDrivenThread,
                           public juce::MultiTimer,
                           public juce::ActionListener,
                           public HidDeviceManager::IHidDeviceManagerListener,
                           private HidSequenceRequestor::Owner
{
  public:
    // One byte; the answer to a request is a transfer of the same data type.
    enum eDataType : juce::uint8
    {
        kGetProjectInfo = 0x00,
        kDeleteProject = 0x01,
        kRenameProject = 0x02,
        kImportProjectData = 0x03,
        kQueryExportableProject = 0x04,
        kExportProjectData = 0x05,
        kGetPatternInfo = 0x30,
        kImportPatternData = 0x31,
        kQueryExportablePattern = 0x32,
        kExportPatternData = 0x33,
        kImportProjectDataForDevelop = 0x80,
        kGetVersionInfo = 0x81,
        kNone = 0xFF
    };

    enum eResultCode
    {
        kResultSuccess = 1000,
        kResultInvalidLength = 1001,
        kResultInvalidResponse = 1002,
        kResultDeviceFailure = 1003,
        kResultNotExportable = 2001,
        kResultConvertToSequenceFailed = 2002,
        kResultWriteSmfFailed = 2003,
        kResultVersionTimeout = 2004,
        kResultDeviceBusy = 2005,
        kResultDevicePatternDataOld = 2006,
        kResultManagerPatternDataOld = 2007
    };

    // Second byte of the 0x03 commands.
    enum eImportProjectDataCommand : juce::uint8
    {
        kImportProjectDataStart = 0,
        kImportProjectDataNext = 1,
        kImportProjectDataAbort = 2
    };

    // The one byte of the 0x05 closing command.
    enum eExportProjectDataCommand : juce::uint8
    {
        kExportProjectDataFinish = 0,
        kExportProjectDataAbort = 1
    };

    // The timers of the MultiTimer base (message thread).
    enum eTimerId
    {
        kImportProgressTimer = 0,
        kExportProgressTimer = 1,
        kVersionTimeoutTimer = 2
    };
    static constexpr int kProgressIntervalMs = 100;
    static constexpr int kVersionTimeoutMs = 3000;
    static constexpr int kThreadStopTimeoutMs = 3000;
    static constexpr int kDestructorStopTimeoutMs = 10000;

    // Status bytes of the one-byte answers.
    static constexpr juce::uint8 kStatusFailed = 0;
    static constexpr juce::uint8 kStatusWorking = 1; // also "done" / "go on" / "room"
    static constexpr juce::uint8 kStatusBusy = 2;
    static constexpr juce::uint8 kStatusDone = 3;
    static constexpr juce::uint8 kFollowUpContinue = 0x01;

    static constexpr int kBlockBytes = 4096;
    static constexpr int kPatternInfoBytes = 20;
    static constexpr int kRenamePayloadBytes = 35;
    static constexpr int kRenameNameFieldBytes = 33;
    static constexpr int kRenameMaxNameBytes = 32;

    // The running copy from the device.
    struct ImportProjectItem
    {
        std::atomic<bool> active{false}; // its start is still to be announced
        std::atomic<bool> cancel{false};
        juce::File tempFile; // the temporary project file being written; guarded by contextLock
        std::atomic<juce::uint8> projectIndex{0};
        std::atomic<int> numPatterns{0};
        std::atomic<int> receivedPatterns{0};
        // An abort went out (cancel or a failure already reported): the end
        // status reports once more and moves nothing.
        std::atomic<bool> aborted{false};
    };

    // The running copy to the device.
    struct ExportProjectItem
    {
        std::atomic<bool> active{false};   // its start is still to be announced
        std::atomic<bool> finished{false}; // the closing command has been sent
        std::atomic<bool> cancel{false};
        juce::File projectFile; // the project file being sent; guarded by contextLock
        // The same file held open from its first block on, so that every
        // block comes from the file as it was then; guarded by contextLock.
        std::shared_ptr<infra::PinnedFile> openFile;
        std::atomic<int> numPatterns{0};
        std::atomic<int> sentPatterns{0};
    };

    // Created on first use; deleted at shutdown by the framework's clean-up
    // of singletons, after the application's own shutdown.
    static HidSequenceManager* getInstance();
    // At quit, when this thread did not stop in time: the singleton is kept
    // (never deleted, a log line says so) and a later getInstance makes a new one.
    static void abandonInstance();
    // Deletes the singleton now (the framework's clean-up calls it).
    static void deleteInstance();

    // A priority of 0 or more starts the thread with that priority (0..10).
    // The sender is for tests; the default hands requests to the HID device
    // manager.
    explicit HidSequenceManager(int priority, HidSequenceRequestor::Sender sender = {});
    ~HidSequenceManager() override;

    //==========================================================================
    // Listeners (caller's thread). removeListener returns once no call to the
    // listener runs on another thread, and the listener is never called
    // after it returned.
    void addListener(HidSequenceManagerListener* new_listener);
    void removeListener(HidSequenceManagerListener* listener);

    // Drops the pending request; the request in flight stays.
    void resetRequest();

    // Quitting has begun (any thread): the pending request is dropped and no
    // reservation is taken from now on; the request in flight may end and a
    // copy may still send its abort, but no answer leads to a new request.
    void beginQuit();
    bool isQuitting() const noexcept { return quitting.load(); }

    // Cancels a running project copy in either direction.
    void requestCancel();

    //==========================================================================
    // Requests; any thread, each returns at once.
    void requestGetProjectInfo();
    void requestDeleteProject(juce::uint8 projectIndex);
    void requestRenameProject(juce::uint8 projectIndex, juce::String name);
    void requestImportProjectData(juce::uint8 projectIndex);
    void requestQueryExportableProject(juce::File projectFile, int numPatterns);
    void requestExportProjectData();
    void requestGetPatternInfo();
    void requestImportPatternData();
    void requestQueryExportablePattern(juce::File smfFile);
    void requestExportPatternData();
    void requestGetVersionInfo();

    // Ends whatever is in flight (manager thread).
    void cleanUpRequest();

    //==========================================================================
    // HidDeviceManager::IHidDeviceManagerListener
    void onHidConnected(juce::StringArray& connectedDevices) override;
    void onHidDisconnected(juce::StringArray& devices) override;
    void onHidSendCompleted(HidDeviceManager::eResult result) override;
    void onHidRecvStarted() override;
    void onHidRecvCompleted(HidDeviceManager::eResult result, juce::uint8 dataType,
                            juce::MemoryBlock& payload) override;

    void timerCallback(int timerID) override;
    void actionListenerCallback(const juce::String& message) override;

    HidSequenceRequestor* getRequestor() const noexcept { return requestor.get(); }

    // The request context in flight, as copies.
    juce::File getExportProjectFile() const;
    juce::File getSmfFile() const;
    juce::File getImportTempFile() const;
    std::shared_ptr<infra::PinnedFile> getExportOpenFile() const;

    // Where an unasked project block is written before it is moved into the
    // data folder: a file of its own beside the copy's temporary file.
    static juce::File dirDevelopTempFile();

    //==========================================================================
    std::atomic<double> progress{0.0};
    std::atomic<bool> requestFinished{false};
    std::atomic<bool> connected{false};
    ImportProjectItem importItem;
    ExportProjectItem exportItem;
    juce::File smfFile; // guarded by contextLock

  private:
    void onHidRecvCompletedInternal(HidDeviceManager::eResult result, juce::uint8 dataType, juce::MemoryBlock payload);

    // HidSequenceRequestor::Owner (pump thread): post to this thread.
    void requestRefused(juce::uint32 serial, juce::uint8 dataType) override;
    void requestSilent(juce::uint32 serial, juce::uint8 dataType) override;
    void endRefusedRequest(juce::uint32 serial, juce::uint8 dataType);
    void endSilentRequest(juce::uint32 serial, juce::uint8 dataType);

    bool isOnManagerThread() const;
    bool postToManagerThread(infra::IAsyncTask* task);

    // Project commands.
    void onGetProjectInfoResponsed(const juce::MemoryBlock& answer);
    void onDeleteOrRenameResponsed(juce::uint8 dataType, const juce::MemoryBlock& answer);
    void onImportProjectDataResponsed(juce::MemoryBlock& answer);
    void onQueryExportableProjectResponsed(const juce::MemoryBlock& answer);
    void onExportProjectDataResponsed(const juce::MemoryBlock& answer);
    void onImportProjectDataForDevelopResponsed(juce::MemoryBlock& answer);
    // Pattern commands.
    void onGetPatternInfoResponsed(const juce::MemoryBlock& answer);
    void onImportPatternDataResponsed(const juce::MemoryBlock& answer);
    void onQueryExportablePatternResponsed(const juce::MemoryBlock& answer);
    void onExportPatternDataResponsed(const juce::MemoryBlock& answer);

    void abortImport();
    void abortImportForSaveFault();
    void endImport(int result, ProjectSaveFault fault = ProjectSaveFault::kNone);
    void endExport(int result);
    void releaseExportFile();
    bool moveDevelopPrj(const juce::File& temp);

    // Ends the request in flight: timer 2 stopped, nothing in flight, pump woken.
    void endRequest();
    // The same only while that data type is in flight; true when it ended it.
    bool endRequestIf(juce::uint8 expectedDataType);
    // Sets requestFinished and settles the request in flight, so that no
    // announcement reopens it (under announceLock).
    void markRequestFinished();

    // Sends a follow-up of the request in flight; a refusal ends it.
    void sendFollowUp(juce::uint8 dataType, juce::MemoryBlock payload);
    void reserve(juce::uint8 dataType, juce::MemoryBlock payload, int priority,
                 HidSequenceRequestor::TakenHook onTaken = {});

    void raiseProgress(double value);

    void callListeners(const std::function<void(HidSequenceManagerListener&)>& call);

    static void logStep(const char* format, int dataType);

    std::unique_ptr<HidSequenceRequestor> requestor;
    std::atomic<bool> quitting{false};

    mutable juce::CriticalSection contextLock;
    juce::CriticalSection announceLock;
    juce::uint32 settledSerial = 0; // guarded by announceLock

    // The listener list, and the calls that run now (listener, thread).
    struct RunningCall
    {
        HidSequenceManagerListener* listener;
        void* threadId;
    };
    std::mutex listenerMutex;
    std::condition_variable listenerCallEnded;
    std::vector<HidSequenceManagerListener*> listeners;
    std::vector<RunningCall> runningCalls;

    static HidSequenceManager* instance;
    static juce::CriticalSection instanceLock;
    // Clears the singleton under its lock and hands it over.
    static HidSequenceManager* takeInstance();

    JUCE_DECLARE_NON_COPYABLE(HidSequenceManager)
};
