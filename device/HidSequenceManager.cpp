/*
 * Runs the request and answer sequences with the device on one manager thread and tells listeners
 * how they go. Device callbacks that arrive on other threads copy their arguments into a task and
 * run again on the manager thread, where an answer is dispatched by its data type. The requestor
 * holds the reservation and the type and serial of the request in flight, and the code here
 * decides when that request ends. Start announcements and progress ticks come on the message
 * thread. announceLock and settledSerial keep a late announcement from reviving a request that has
 * ended.
 */
#include "device/HidSequenceManager.h"

#include "foundation/AsyncTask.h"
#include "foundation/KzxLog.h"
#include "foundation/LimitValue.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

HidSequenceManager* HidSequenceManager::instance = nullptr;
juce::CriticalSection HidSequenceManager::instanceLock;

namespace
{
// How long removeListener waits for a call to that listener on another
// thread. A listener that waits for the message thread inside a call would
// otherwise stall the page's destructor for good.
constexpr int kListenerCallWaitMs = 10000;

// Stands in the framework's list of singletons deleted at shutdown for the
// sequence manager, which may have to be left alive instead.
struct InstanceDeleter : juce::DeletedAtShutdown
{
    // Finds a null instance, and so deletes nothing, when the manager was deleted or abandoned
    // before shutdown.
    ~InstanceDeleter() override { HidSequenceManager::deleteInstance(); }
};
} // namespace

HidSequenceManager* HidSequenceManager::getInstance()
{
    // Held across the construction as well, so that two threads asking at once get the same
    // manager and one deleter is registered for it.
    const juce::ScopedLock sl(instanceLock);
    if (instance == nullptr)
    {
        instance = new HidSequenceManager(0);
        new InstanceDeleter(); // registers itself with the framework
    }
    return instance;
}

// Reads and empties the slot in one step under the lock, so that a given manager goes either to
// deleteInstance or to abandonInstance, not to both. Gives null when there is none or it was
// already taken.
HidSequenceManager* HidSequenceManager::takeInstance()
{
    const juce::ScopedLock sl(instanceLock);
    return std::exchange(instance, nullptr);
}

void HidSequenceManager::deleteInstance()
{
    // Outside the lock: the destructor waits for the thread, which may ask for the instance.
    delete takeInstance();
}

// Takes the manager out of the slot without deleting it. The InstanceDeleter that runs later then
// finds null and leaves the object, which the running thread still uses, alone.
void HidSequenceManager::abandonInstance()
{
    auto* manager = takeInstance();
    if (manager == nullptr)
        return;
    infra::KzxLog::fprintf("%s - %s", "static void HidSequenceManager::abandonInstance()",
                           "thread still running at quit: the sequence manager is not deleted");
    // Reachable for good, so that it is neither freed nor reported as lost.
    static auto* keptForRunningThread = new std::vector<HidSequenceManager*>(); // never freed
    keptForRunningThread->push_back(manager);
}

HidSequenceManager::HidSequenceManager(int priority, HidSequenceRequestor::Sender sender)
    : infra::TaskDrivenThread("HidSequenceManager", kThreadStopTimeoutMs)
{
    requestor = std::make_unique<HidSequenceRequestor>(std::move(sender));
    requestor->setOwner(this);
    // A negative priority creates the manager without starting its thread. From 0 up the value
    // passes through the limiter with the bounds 0 and 10 before it is turned into a framework
    // priority.
    if (priority >= 0)
        startThread(infra::toJucePriority(infra::limitValueWithErrLog(0, 10, priority, "HidSequenceManager")));
    requestor->addActionListener(this);
}

HidSequenceManager::~HidSequenceManager()
{
    {
        // Matters when the manager is deleted directly: the slot would keep a dangling pointer. On
        // the way through deleteInstance the slot is already empty, or holds a newer manager,
        // which the comparison spares.
        const juce::ScopedLock sl(instanceLock);
        if (instance == this)
            instance = nullptr;
    }

    // What could bring in new work is cut off first: the timers, then the announcements, then the
    // requestor's way back to this object. Only after that is it worth waiting for the thread,
    // since its tasks still use the requestor and the members.
    stopTimer(kExportProgressTimer);
    stopTimer(kImportProgressTimer);
    stopTimer(kVersionTimeoutTimer);
    requestor->removeActionListener(this);
    requestor->detachOwner();

    // The thread first, then the pump it uses. Neither is ever killed: a
    // thread that overruns is logged and keeps what it uses alive. This
    // thread's tasks and listener calls use every member, so it is waited
    // for here, before any member goes; the pump uses nothing of ours and is
    // left alive instead.
    if (!signalAndWaitForExit(kDestructorStopTimeoutMs))
    {
        infra::KzxLog::fprintf("%s - %d", "virtual HidSequenceManager::~HidSequenceManager()", 1);
        waitForThreadToExit(-1);
    }
    requestor->clearReservation(); // its hook would reach this object
    if (requestor->stopPump())
        requestor.reset();
    else
        requestor.release();
}

//==============================================================================
bool HidSequenceManager::isOnManagerThread() const
{
    // The device callbacks and requestCancel ask this first. On false they post a task that calls
    // the same method again, and on that second pass the answer is true and the real work runs.
    return juce::Thread::getCurrentThreadId() == getThreadIdToProcess();
}

// Takes over the task in either case, so callers pass a fresh object and need not look at the
// result. A result of 0 from postTask means that the task was not accepted: it is deleted here and
// its work does not happen.
bool HidSequenceManager::postToManagerThread(infra::IAsyncTask* task)
{
    if (postTask(task, infra::IAsyncTaskBox::kDependOnThread) != 0)
        return true;
    delete task;
    return false;
}

// The format must hold exactly one integer conversion, for dataType. The milliseconds are added
// separately, as the time format has no field for them: 14:05:09 and 7 ms with type 3 gives
// "[14:05:09.007] sendReqError dataType => 0x03".
void HidSequenceManager::logStep(const char* format, int dataType)
{
    const auto now = juce::Time::getCurrentTime();
    infra::KzxLog::print(now.formatted("[%H:%M:%S") + juce::String::formatted(".%03d] ", now.getMilliseconds()) +
                         juce::String::formatted(format, dataType));
}

//==============================================================================
// Listeners

void HidSequenceManager::addListener(HidSequenceManagerListener* new_listener)
{
    if (!KZX_EXISTS(new_listener))
    {
        infra::KzxLog::fprintf("%s - %s", "void HidSequenceManager::addListener(HidSequenceManagerListener *)",
                               "KZX_EXISTS (new_listener)");
        return;
    }
    const std::lock_guard<std::mutex> lock(listenerMutex);
    // A listener registered twice is kept once: it gets one call per round, and a single
    // removeListener is enough to take it out.
    if (std::find(listeners.begin(), listeners.end(), new_listener) == listeners.end())
        listeners.push_back(new_listener);
}

void HidSequenceManager::removeListener(HidSequenceManagerListener* listener)
{
    std::unique_lock<std::mutex> lock(listenerMutex);
    // Taken out before the wait. callListeners looks a listener up under this same mutex just
    // before calling it, so from here on no new call to it can begin and the wait covers just
    // those already running.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());

    // A call that runs now on another thread ends before the listener may go;
    // one on this thread is the caller itself (removal from inside a call).
    auto* const self = juce::Thread::getCurrentThreadId();
    const auto callRuns = [&]
    {
        return std::any_of(runningCalls.begin(), runningCalls.end(),
                           [&](const RunningCall& c) { return c.listener == listener && c.threadId != self; });
    };
    // The wait gives the mutex up while it sleeps, which CallEnd needs to take its record out. The
    // condition is tested again on each wake-up, as a notification may belong to another
    // listener's call. When the time runs out, this is logged and the method returns.
    if (!listenerCallEnded.wait_for(lock, std::chrono::milliseconds(kListenerCallWaitMs), [&] { return !callRuns(); }))
        KZX_LOG_UNREACHED();
}

// Calls every listener still registered when its turn comes, on the calling thread. The mutex is
// not held during a call, so a listener may add or remove listeners from inside it. One that is
// added during a round is first called in the next.
void HidSequenceManager::callListeners(const std::function<void(HidSequenceManagerListener&)>& call)
{
    std::vector<HidSequenceManagerListener*> round;
    {
        const std::lock_guard<std::mutex> lock(listenerMutex);
        round = listeners;
    }
    auto* const self = juce::Thread::getCurrentThreadId();

    // Last registered first; a listener removed meanwhile is skipped.
    for (auto it = round.rbegin(); it != round.rend(); ++it)
    {
        auto* const listener = *it;
        {
            const std::lock_guard<std::mutex> lock(listenerMutex);
            if (listeners.empty())
                return;
            if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
                continue;
            // Recorded under the same lock as the lookup above. With a gap between the two,
            // removeListener could find neither a registration nor a running call, and return just
            // before the call begins.
            runningCalls.push_back({listener, self});
        }
        // A destructor takes the record out, so that it also goes when the call leaves by an
        // exception. With nested calls to one listener on one thread there are several equal
        // records, and each end removes one of them.
        struct CallEnd
        {
            HidSequenceManager& owner;
            HidSequenceManagerListener* listener;
            void* thread;
            ~CallEnd()
            {
                {
                    const std::lock_guard<std::mutex> lock(owner.listenerMutex);
                    auto& calls = owner.runningCalls;
                    auto found = std::find_if(calls.begin(), calls.end(),
                                              [this](const RunningCall& c)
                                              { return c.listener == listener && c.threadId == thread; });
                    if (found != calls.end())
                        calls.erase(found);
                }
                // Signalled after the lock is released, so that a woken thread can take the mutex
                // at once. All are woken because several threads may be waiting for different
                // listeners.
                owner.listenerCallEnded.notify_all();
            }
        } const callEnd{*this, listener, self};
        call(*listener);
    }
}

//==============================================================================
// Pump, ends and clean-up

void HidSequenceManager::resetRequest()
{
    requestor->clearReservation();
}

void HidSequenceManager::beginQuit()
{
    quitting.store(true);
    requestor->closeReservations();
}

void HidSequenceManager::reserve(juce::uint8 dataType, juce::MemoryBlock payload, int priority,
                                 HidSequenceRequestor::TakenHook onTaken)
{
    requestor->setReservation(dataType, payload, priority, std::move(onTaken));
}

// Settles the serial without ending the request. An announcement for it that is still under way
// would otherwise set requestFinished back to false and restart a progress timer;
// actionListenerCallback compares the serial under this same lock and drops it.
void HidSequenceManager::markRequestFinished()
{
    const juce::ScopedLock sl(announceLock);
    settledSerial = requestor->currentRequestSerial.load();
    requestFinished.store(true);
}

// Settles the request, stops the version time-out and then ends it, all under announceLock, so
// that an announcement sees either the request still running or its serial settled. The serial has
// to be read before the request is ended.
void HidSequenceManager::endRequest()
{
    const juce::ScopedLock sl(announceLock);
    settledSerial = requestor->currentRequestSerial.load();
    stopTimer(kVersionTimeoutTimer);
    requestor->endRequestInFlight();
}

// Ends the request in flight after a failure or a disconnection, with the state its type needs
// reset. The in-flight mark goes last, because the switch and the settling read the type and
// serial from it. Callers that report the type must therefore read it before they call this.
void HidSequenceManager::cleanUpRequest()
{
    // Settled first: a late announcement can no longer start a progress
    // timer or clear the finished flag.
    switch (requestor->currentDataType.load())
    {
    case kImportProjectData:
        markRequestFinished();
        stopTimer(kImportProgressTimer);
        // Reset for the next import: a cancel flag left set would make actionListenerCallback skip
        // its start announcement and its progress timer.
        importItem.cancel.store(false);
        importItem.aborted.store(false);
        break;
    case kExportProjectData:
        markRequestFinished();
        stopTimer(kExportProgressTimer);
        exportItem.finished.store(false);
        exportItem.cancel.store(false);
        releaseExportFile();
        break;
    default:
        markRequestFinished();
        break;
    }
    requestor->markTransferEnded();
    endRequest();
}

// Sends a further request without going through the reservation. When the requestor takes it,
// nothing more happens here; when it refuses, the whole request is cleaned up and reported as a
// send error.
void HidSequenceManager::sendFollowUp(juce::uint8 dataType, juce::MemoryBlock payload)
{
    if (requestor->requestWithoutReservation(dataType, payload))
        return;

    // Refused: nothing will ever answer it, so the request ends here.
    logStep("sendReqError dataType => 0x%02x", dataType);
    // Read before the clean-up. The type in flight is the one listeners are told, and the refused
    // type stands in when nothing is in flight.
    const auto inFlight = requestor->currentDataType.load();
    const auto reported = inFlight != kNone ? inFlight : dataType;
    cleanUpRequest();
    // A refusal brings no result of its own, so one is chosen by the link: a write error while
    // connected, canceled when the device is gone.
    const auto result = connected.load() ? HidDeviceManager::kStartReportWriteError : HidDeviceManager::kCanceled;
    callListeners([&](HidSequenceManagerListener& l) { l.sendErrorOccurred(reported, result); });
}

// Ends nothing itself: it posts even when called on the manager thread. The serial travels along
// because the request may have ended, or another may have gone out, by the time the task runs.
void HidSequenceManager::requestRefused(juce::uint32 serial, juce::uint8 dataType)
{
    struct Task : infra::AsyncTaskWithArgs<HidSequenceManager, std::tuple<juce::uint32, juce::uint8>>
    {
        using AsyncTaskWithArgs::AsyncTaskWithArgs;
        void execute() override { owner->endRefusedRequest(std::get<0>(args), std::get<1>(args)); }
    };
    postToManagerThread(new Task(this, {serial, dataType}));
}

void HidSequenceManager::requestSilent(juce::uint32 serial, juce::uint8 dataType)
{
    struct Task : infra::AsyncTaskWithArgs<HidSequenceManager, std::tuple<juce::uint32, juce::uint8>>
    {
        using AsyncTaskWithArgs::AsyncTaskWithArgs;
        void execute() override { owner->endSilentRequest(std::get<0>(args), std::get<1>(args)); }
    };
    postToManagerThread(new Task(this, {serial, dataType}));
}

void HidSequenceManager::endRefusedRequest(juce::uint32 serial, juce::uint8 dataType)
{
    // If the refusal of request 7 is posted and request 8 is in flight when the task runs, 8
    // differs from 7 and request 8 is left alone. The second test covers request 7 having ended
    // with no other after it, when the serial can still match.
    if (requestor->currentRequestSerial.load() != serial || requestor->currentDataType.load() == kNone)
        return; // ended meanwhile (disconnection, connection)

    logStep("sendReqError dataType => 0x%02x", dataType);
    cleanUpRequest();
    const auto result = connected.load() ? HidDeviceManager::kStartReportWriteError : HidDeviceManager::kCanceled;
    callListeners([&](HidSequenceManagerListener& l) { l.sendErrorOccurred(dataType, result); });
}

void HidSequenceManager::endSilentRequest(juce::uint32 serial, juce::uint8 dataType)
{
    // Checked again here: an answer handled since the pump looked counts.
    if (!requestor->isSilent(serial))
        return;

    logStep("recvResError dataType => 0x%02x", dataType);
    cleanUpRequest();
    callListeners([&](HidSequenceManagerListener& l)
                  { l.receiveErrorOccurred(dataType, HidDeviceManager::kDataReportTimeout); });
}

// Raises the progress and never lowers it: with 0.40 stored, 0.35 is dropped and 0.45 is stored.
// Values above 1.0 are ignored rather than cut down. Going back to 0 is a separate store, made
// when a request is announced.
void HidSequenceManager::raiseProgress(double value)
{
    if (value > 1.0)
        return;
    auto current = progress.load();
    // A failed exchange loads the value now stored into current, so the comparison is made afresh
    // and a higher value stored by another thread meanwhile stays.
    while (value >= current && !progress.compare_exchange_weak(current, value))
    {
    }
}

juce::File HidSequenceManager::getExportProjectFile() const
{
    const juce::ScopedLock sl(contextLock);
    return exportItem.projectFile;
}

// The caller gets a share in the ownership: the object stays alive for as long as it holds the
// pointer, even if the member is reset meanwhile. The result may be null.
std::shared_ptr<infra::PinnedFile> HidSequenceManager::getExportOpenFile() const
{
    const juce::ScopedLock sl(contextLock);
    return exportItem.openFile;
}

juce::File HidSequenceManager::getSmfFile() const
{
    const juce::ScopedLock sl(contextLock);
    return smfFile;
}

juce::File HidSequenceManager::getImportTempFile() const
{
    const juce::ScopedLock sl(contextLock);
    return importItem.tempFile;
}

//==============================================================================
// Cancel

void HidSequenceManager::requestCancel()
{
    // Which flag is set depends on the type in flight when the task runs, not when the caller
    // asked. This sets a flag and stops no transfer itself, and for types other than project
    // export and import it does nothing.
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            explicit Task(HidSequenceManager* o) : owner(o) {}
            void execute() override { owner->requestCancel(); }
            HidSequenceManager* const owner;
        };
        postToManagerThread(new Task(this));
        return;
    }

    switch (requestor->currentDataType.load())
    {
    case kExportProjectData:
        exportItem.cancel.store(true);
        break;
    case kImportProjectData:
        importItem.cancel.store(true);
        break;
    default:
        break;
    }
}

//==============================================================================
// Device callbacks

void HidSequenceManager::onHidConnected(juce::StringArray& connectedDevices)
{
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            // The list is copied into the task, since the caller's reference need not outlive the
            // callback.
            Task(HidSequenceManager* o, const juce::StringArray& d) : owner(o), devices(d) {}
            void execute() override { owner->onHidConnected(devices); }
            HidSequenceManager* const owner;
            juce::StringArray devices;
        };
        postToManagerThread(new Task(this, connectedDevices));
        return;
    }

    connected.store(true);
    // A new connection starts with nothing reserved, no transfer running and no request in flight.
    // Whatever is dropped here is not reported as an error; listeners just hear that the
    // connection changed.
    requestor->clearReservation();
    requestor->markTransferEnded();
    endRequest();
    callListeners([](HidSequenceManagerListener& l) { l.connectionChanged(); });
}

void HidSequenceManager::onHidDisconnected(juce::StringArray& devices)
{
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            Task(HidSequenceManager* o, const juce::StringArray& d) : owner(o), devices(d) {}
            void execute() override { owner->onHidDisconnected(devices); }
            HidSequenceManager* const owner;
            juce::StringArray devices;
        };
        postToManagerThread(new Task(this, devices));
        return;
    }

    // Cleared first, so that a refusal handled from here on is reported as canceled and not as a
    // write error.
    connected.store(false);
    cleanUpRequest();
    requestor->clearReservation();
    // Ended once more now that the reservation is gone, so that a request that came into flight
    // after the clean-up above does not stay there without a link to answer it.
    endRequest();
    callListeners([](HidSequenceManagerListener& l) { l.connectionChanged(); });
}

void HidSequenceManager::onHidSendCompleted(HidDeviceManager::eResult result)
{
    if (!isOnManagerThread())
    {
        // The link is free again from now, not from when this thread gets to it.
        requestor->markTransferEnded();
        struct Task : infra::IAsyncTask
        {
            Task(HidSequenceManager* o, HidDeviceManager::eResult r) : owner(o), result(r) {}
            void execute() override { owner->onHidSendCompleted(result); }
            HidSequenceManager* const owner;
            const HidDeviceManager::eResult result;
        };
        postToManagerThread(new Task(this, result));
        return;
    }

    // Read before cleanUpRequest, which ends the request, so that the listeners can still be told
    // its type.
    const auto inFlight = requestor->currentDataType.load();
    if (result == HidDeviceManager::kSuccess)
    {
        logStep("sendReqSuccess dataType => 0x%02x", inFlight);
        // A successful send does not end the request: it stays in flight until its answer is
        // handled. The version request also gets a time-out of its own, counted from here and
        // stopped when the request ends.
        if (inFlight == kGetVersionInfo)
            startTimer(kVersionTimeoutTimer, kVersionTimeoutMs);
        return;
    }

    logStep("sendReqError dataType => 0x%02x", inFlight);
    if (inFlight == kNone)
        return; // its request already ended through the error that ended the link, and was reported
    cleanUpRequest();
    callListeners([&](HidSequenceManagerListener& l) { l.sendErrorOccurred(inFlight, result); });
}

void HidSequenceManager::onHidRecvStarted()
{
    if (!isOnManagerThread())
    {
        // Marked on the calling thread, before the task is queued: the manager thread may be busy
        // with an earlier answer, and the task itself does no more than log.
        requestor->markTransferStarted();
        struct Task : infra::IAsyncTask
        {
            explicit Task(HidSequenceManager* o) : owner(o) {}
            void execute() override { owner->onHidRecvStarted(); }
            HidSequenceManager* const owner;
        };
        postToManagerThread(new Task(this));
        return;
    }

    logStep("recvResStart dataType => 0x%02x", requestor->currentDataType.load());
}

void HidSequenceManager::onHidRecvCompleted(HidDeviceManager::eResult result, juce::uint8 dataType,
                                            juce::MemoryBlock& payload)
{
    if (!isOnManagerThread())
        requestor->markTransferEnded();
    // The block is the receive thread's and valid only during this call.
    onHidRecvCompletedInternal(result, dataType, juce::MemoryBlock(payload));
}

// Handles the outcome of a receive on the manager thread, with a payload block of its own. A
// failure ends the request in flight and is reported under the type the receive gave. A success
// goes to the handler for its type, and ending the request is left to that handler, as the version
// case below shows.
void HidSequenceManager::onHidRecvCompletedInternal(HidDeviceManager::eResult result, juce::uint8 dataType,
                                                    juce::MemoryBlock payload)
{
    if (!isOnManagerThread())
    {
        using Args = std::tuple<HidDeviceManager::eResult, juce::uint8, juce::MemoryBlock>;
        struct Task : infra::AsyncTaskWithArgs<HidSequenceManager, Args>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override
            {
                owner->onHidRecvCompletedInternal(std::get<0>(args), std::get<1>(args), std::move(std::get<2>(args)));
            }
        };
        postToManagerThread(new Task(this, Args(result, dataType, std::move(payload))));
        return;
    }

    if (result != HidDeviceManager::kSuccess)
    {
        logStep("recvResError dataType => 0x%02x", dataType);
        // An unplug ends the send and the receive of one request alike; when
        // the send's error came first it has ended and reported the request.
        if (result == HidDeviceManager::kCanceled && requestor->currentDataType.load() == kNone)
            return;
        cleanUpRequest();
        callListeners([&](HidSequenceManagerListener& l) { l.receiveErrorOccurred(dataType, result); });
        return;
    }

    logStep("recvResSuccess dataType => 0x%02x", dataType);
    // Chosen by the type of the answer, not by the request in flight, so an answer can reach its
    // handler after its request has ended. A handler has to allow for that, as endRequestIf does
    // for the version answer.
    switch (dataType)
    {
    case kGetProjectInfo:
        onGetProjectInfoResponsed(payload);
        break;
    case kDeleteProject:
    case kRenameProject:
        onDeleteOrRenameResponsed(dataType, payload);
        break;
    case kImportProjectData:
        onImportProjectDataResponsed(payload);
        break;
    case kQueryExportableProject:
        onQueryExportableProjectResponsed(payload);
        break;
    case kExportProjectData:
        onExportProjectDataResponsed(payload);
        break;
    case kImportProjectDataForDevelop:
        onImportProjectDataForDevelopResponsed(payload);
        break;
    case kGetPatternInfo:
        onGetPatternInfoResponsed(payload);
        break;
    case kImportPatternData:
        onImportPatternDataResponsed(payload);
        break;
    case kQueryExportablePattern:
        onQueryExportablePatternResponsed(payload);
        break;
    case kExportPatternData:
        onExportPatternDataResponsed(payload);
        break;
    case kGetVersionInfo:
        // Only the ping's own answer ends it: a late one, after the time-out,
        // must not end whatever went out since.
        endRequestIf(kGetVersionInfo);
        break;
    default:
        break; // no handler: the silence time-out ends a request left waiting
    }
    // An answer that took its handler long (a rendering) is not silence.
    requestor->touchActivity();
}

// Ends the request in flight if it is of the expected type, and tells whether it did. The version
// answer and its time-out both come through here, on different threads: the first one ends the
// request, and the other gets false and leaves things as they are.
bool HidSequenceManager::endRequestIf(juce::uint8 expectedDataType)
{
    const juce::ScopedLock sl(announceLock);
    // Read before the request is ended, so that settledSerial names that request. The type is
    // tested first so that a request of another type keeps its timers, and endRequestInFlightIf
    // then makes the final decision.
    const auto serial = requestor->currentRequestSerial.load();
    if (requestor->currentDataType.load() != expectedDataType)
        return false;
    // The time-out goes before the request is seen ended, as in endRequest:
    // nothing in flight never shows a running version time-out.
    stopTimer(kVersionTimeoutTimer);
    if (!requestor->endRequestInFlightIf(expectedDataType))
        return false;
    settledSerial = serial;
    return true;
}

//==============================================================================
// Timers and the announcement (message thread)

void HidSequenceManager::timerCallback(int timerID)
{
    switch (timerID)
    {
    case kImportProgressTimer:
    {
        const int n = importItem.numPatterns.load();
        // With no patterns the division below would be by zero, and once all have been received
        // the device's share of a further one must not be added.
        const int received = importItem.receivedPatterns.load();
        if (n == 0 || received == n)
            return;
        // A tick must not create the device manager, for instance during shutdown. Without one,
        // the part of the pattern now under way counts as 0.
        auto* device = HidDeviceManager::getInstanceWithoutCreating();
        // Whole patterns plus the part of the current one: with 4 patterns, 1 received and the
        // next half through, this gives (1 + 0.5) / 4 = 0.375.
        raiseProgress((received + (device != nullptr ? device->getProgressOfReceving() : 0.0)) /
                      static_cast<double>(n));
        break;
    }
    case kExportProgressTimer:
    {
        const int n = exportItem.numPatterns.load();
        const int sent = exportItem.sentPatterns.load();
        if (n == 0 || sent == n)
            return;
        auto* device = HidDeviceManager::getInstanceWithoutCreating();
        raiseProgress((sent + (device != nullptr ? device->getProgressOfSending() : 0.0)) / static_cast<double>(n));
        break;
    }
    case kVersionTimeoutTimer:
        // Timers here repeat until stopped, and this one is meant to fire once. Listeners hear of
        // the time-out only if the version request was still in flight; after its answer
        // endRequestIf gives false.
        stopTimer(kVersionTimeoutTimer);
        if (endRequestIf(kGetVersionInfo))
            callListeners([](HidSequenceManagerListener& l) { l.getVersionInfoResponsed(kResultVersionTimeout); });
        break;
    default:
        break;
    }
}

// Turns the requestor's message into a start call to the listeners. What to announce is decided
// under announceLock, but the call is made after it is released: a listener that waits for the
// manager thread would otherwise block it in endRequest.
void HidSequenceManager::actionListenerCallback(const juce::String& message)
{
    void (HidSequenceManagerListener::*started)() = nullptr;
    {
        const juce::ScopedLock sl(announceLock);
        // Only the request the message names, and only while it is in
        // flight and has not finished: a late message announces nothing.
        const auto serial = HidSequenceRequestor::serialOfAnnouncement(message);
        // A message for request 12 that comes when 13 is in flight fails the second comparison.
        // One that comes after 12 was settled, with no request since, fails the third.
        if (serial == 0 || serial != requestor->currentRequestSerial.load() || serial == settledSerial)
            return;

        switch (requestor->currentDataType.load())
        {
        case kDeleteProject:
            progress.store(0.0);
            requestFinished.store(false);
            started = &HidSequenceManagerListener::deleteProjectRequestStarted;
            break;
        case kRenameProject:
            progress.store(0.0);
            requestFinished.store(false);
            started = &HidSequenceManagerListener::renameProjectRequestStarted;
            break;
        case kImportProjectData:
            // active lets one announcement through: it is cleared below, so later messages for the
            // same import neither set the progress back to 0 nor call the listeners again. A
            // canceled import is not announced.
            if (importItem.active.load() && !importItem.cancel.load())
            {
                progress.store(0.0);
                requestFinished.store(false);
                // Started under the lock on purpose. cleanUpRequest settles the serial under the
                // same lock and stops this timer afterwards, so either the timer is already
                // running and gets stopped, or the message was dropped above and it never starts.
                startTimer(kImportProgressTimer, kProgressIntervalMs);
                importItem.active.store(false);
                started = &HidSequenceManagerListener::importProjectDataRequestStarted;
            }
            break;
        case kExportProjectData:
            if (exportItem.active.load() && !exportItem.cancel.load())
            {
                progress.store(0.0);
                requestFinished.store(false);
                startTimer(kExportProgressTimer, kProgressIntervalMs);
                exportItem.active.store(false);
                started = &HidSequenceManagerListener::exportProjectDataRequestStarted;
            }
            break;
        default:
            break;
        }
    }
    // Stays null for types without a start call and for an import or export that was not
    // announced.
    if (started != nullptr)
        callListeners([started](HidSequenceManagerListener& l) { (l.*started)(); });
}
