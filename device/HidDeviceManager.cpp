#include "device/HidDeviceManager.h"

#include "device/HidDeviceRecvThread.h"
#include "device/HidDeviceSendThread.h"
#include "device/ombrix/DeviceLog.h"
#include "device/ombrix/HidManager.h"
#include "foundation/AsyncTask.h"
#include "foundation/KzxLog.h"

#include <vector>

namespace
{
constexpr int kTaskThreadStopTimeoutMs = 3000;
constexpr int kDestructorStopTimeoutMs = 10000;
} // namespace

std::atomic<HidDeviceManager*> HidDeviceManager::s_HidDevManager{nullptr};

HidDeviceManager* HidDeviceManager::getInstance()
{
    // Created and deleted on the message thread only.
    if (s_HidDevManager.load() == nullptr)
        s_HidDevManager.store(new HidDeviceManager());
    return s_HidDevManager.load();
}

HidDeviceManager* HidDeviceManager::getInstanceWithoutCreating()
{
    return s_HidDevManager.load();
}

void HidDeviceManager::deleteInstance()
{
    auto* manager = s_HidDevManager.exchange(nullptr);
    if (manager == nullptr)
        return;
    if (manager->shutDown())
    {
        delete manager;
        return;
    }
    // A thread that did not stop in time still uses the manager (a stuck open
    // or close, a report write, a listener call): the manager stays alive for
    // it, never freed under it, and quit goes on.
    static auto* keptForRunningThreads = new std::vector<HidDeviceManager*>(); // never freed
    keptForRunningThreads->push_back(manager);
}

HidDeviceManager::HidDeviceManager() : infra::TaskDrivenThread("HidDeviceManager", kTaskThreadStopTimeoutMs)
{
    m_pSendThread = std::make_unique<HidDeviceSendThread>(this);
    m_pRecvThread = std::make_unique<HidDeviceRecvThread>(this);
    DeviceLog::initialize();
    startThread(infra::toJucePriority(0));
}

bool HidDeviceManager::shutDown()
{
    stopTimer();
    // Never killed (that would abort the process, see the framing threads),
    // and never waited for without a bound: each stop is bounded, and the
    // first overrun ends the shutdown with the rest still running.
    if (!signalAndWaitForExit(kDestructorStopTimeoutMs))
    {
        infra::KzxLog::fprintf("%s - %d", "virtual HidDeviceManager::~HidDeviceManager()", 1);
        return false;
    }
    // No report arrives once the library is gone; a library whose run-loop
    // thread would not stop may still route one here.
    if (!ombrix::HidManager::deleteInstance())
        return false;
    if (!m_pRecvThread->stop() || !m_pSendThread->stop())
        return false;
    m_shutDown = true;
    return true;
}

HidDeviceManager::~HidDeviceManager()
{
    if (!m_shutDown && !shutDown())
    {
        // Deleted without deleteInstance while a thread overran: nothing may
        // be freed under it, so this waits after all.
        waitForThreadToExit(-1);
        m_pRecvThread->waitForThreadToExit(-1);
        m_pSendThread->waitForThreadToExit(-1);
    }
    m_pRecvThread.reset();
    m_pSendThread.reset();
    delete m_pHidInput.exchange(nullptr);
    DeviceLog::finalize();
}

//==============================================================================
void HidDeviceManager::initialize(IHidDeviceManagerListener* listener)
{
    if (listener == nullptr)
    {
        infra::KzxLog::print("listener == nullptr");
        return;
    }
    m_pListener.store(listener);
    startTimer(kPollIntervalMs);
}

void HidDeviceManager::finish()
{
    stopTimer();
    m_pListener.store(nullptr);

    // A call that took the listener before it was dropped may still run.
    std::unique_lock<std::mutex> lock(m_listenerCallMutex);
    if (!m_listenerCallEnded.wait_for(lock, std::chrono::milliseconds(kListenerCallWaitMs),
                                      [this] { return m_listenerCalls.load() == 0; }))
        infra::KzxLog::fprintf("%s - %s", "void HidDeviceManager::finish()", "a call into the listener still runs");
}

HidDeviceManager::IHidDeviceManagerListener* HidDeviceManager::enterListenerCall()
{
    // The count goes up before the listener is read, and finish drops the
    // listener before it reads the count: a call either sees no listener or
    // is waited for by finish.
    m_listenerCalls.fetch_add(1);
    return m_pListener.load();
}

void HidDeviceManager::leaveListenerCall()
{
    {
        const std::lock_guard<std::mutex> lock(m_listenerCallMutex);
        m_listenerCalls.fetch_sub(1);
    }
    m_listenerCallEnded.notify_all();
}

HidDeviceManager::ListenerCall::ListenerCall(HidDeviceManager& manager)
    : listener(manager.enterListenerCall()), owner(manager)
{
}

HidDeviceManager::ListenerCall::ListenerCall(HidDeviceManager& manager, juce::uint32 connectionSerial)
    : listener(manager.enterCompletionCall(connectionSerial)), owner(manager)
{
}

HidDeviceManager::ListenerCall::~ListenerCall()
{
    owner.leaveListenerCall();
}

void HidDeviceManager::timerCallback()
{
    if (m_pListener.load() == nullptr)
        return;

    auto ids = ombrix::HidInput::getDevices();
    ids.removeEmptyStrings();

    int n;
    juce::String name;
    {
        const juce::ScopedLock sl(m_connectedLock);
        n = m_connectedDevices.size();
        if (n == 1)
            name = m_connectedDevices[0];
    }
    if (n == 0 && !ids.isEmpty())
        connectedHidDevice(ids[0]);
    else if (n == 1 && !ids.contains(name))
        disconnectedHidDevice(name);
}

void HidDeviceManager::connectedHidDevice(juce::String identifier)
{
    if (juce::Thread::getCurrentThreadId() != getThreadIdToProcess())
    {
        struct Task : infra::IAsyncTask
        {
            Task(HidDeviceManager* o, const juce::String& id) : owner(o), identifier(id) {}
            void execute() override { owner->connectedHidDevice(identifier); }
            HidDeviceManager* owner;
            juce::String identifier;
        };
        postOwnedTask(std::make_unique<Task>(this, identifier), infra::IAsyncTaskBox::kDependOnThread);
        return;
    }

    juce::StringArray connected;
    {
        const juce::ScopedLock sl(m_lock);
        {
            const juce::ScopedLock cl(m_connectedLock);
            if (!m_connectedDevices.isEmpty())
                return;
        }
        // An identifier that vanished since the poll opens nothing: no
        // identifier is kept and no connection is reported.
        auto* input = ombrix::HidInput::openDevice(identifier, this);
        if (input == nullptr)
        {
            infra::KzxLog::print("openDevice(" + identifier + ") == nullptr");
            return;
        }
        {
            const juce::ScopedLock cl(m_connectedLock);
            m_connectedDevices.add(identifier);
            connected = m_connectedDevices;
        }
        ++m_connectionSerial;
        delete m_pHidInput.exchange(input);
        input->start();
    }
    const ListenerCall call(*this);
    if (call.listener != nullptr)
        call.listener->onHidConnected(connected);
}

void HidDeviceManager::disconnectedHidDevice(juce::String identifier)
{
    if (juce::Thread::getCurrentThreadId() != getThreadIdToProcess())
    {
        struct Task : infra::IAsyncTask
        {
            Task(HidDeviceManager* o, const juce::String& id) : owner(o), identifier(id) {}
            void execute() override { owner->disconnectedHidDevice(identifier); }
            HidDeviceManager* owner;
            juce::String identifier;
        };
        postOwnedTask(std::make_unique<Task>(this, identifier), infra::IAsyncTaskBox::kDependOnThread);
        return;
    }

    {
        const juce::ScopedLock sl(m_lock);
        {
            const juce::ScopedLock cl(m_connectedLock);
            if (m_connectedDevices.size() != 1)
                return;
            m_connectedDevices.clear();
        }
        cancelTransfers();
        if (auto* input = m_pHidInput.exchange(nullptr))
        {
            input->stop();
            delete input;
        }
    }
    const ListenerCall call(*this);
    if (call.listener != nullptr)
    {
        juce::StringArray devices(identifier);
        call.listener->onHidDisconnected(devices);
    }
}

void HidDeviceManager::handleHidDeviceRemoved(ombrix::HidInput* source)
{
    if (source != nullptr && source == m_pHidInput.load())
        cancelTransfers();
}

void HidDeviceManager::cancelTransfers()
{
    ++m_cancelSerial;
    m_pSendThread->wake();
    m_pRecvThread->wake();
}

//==============================================================================
bool HidDeviceManager::sendData(juce::uint8 dataType, juce::MemoryBlock& payload)
{
    const juce::ScopedLock sl(m_lock);
    if (m_pListener.load() == nullptr)
    {
        infra::KzxLog::print("m_pListener == nullptr");
        return false;
    }
    if (m_pHidInput.load() == nullptr)
    {
        infra::KzxLog::print("m_pHidInput == nullptr");
        return false;
    }
    const int sendStatus = m_pSendThread->getStatus();
    if (sendStatus != HidDeviceSendThread::kDoNothing)
    {
        infra::KzxLog::print("Send Status(" + HidDeviceSendThread::eStatusUtil::toIdentifier(sendStatus).toString() +
                             juce::String::formatted("(%d)", sendStatus) + ")" + " != kDoNothing");
        return false;
    }
    const int recvStatus = m_pRecvThread->getStatus();
    if (recvStatus != HidDeviceRecvThread::kDoNothing)
    {
        infra::KzxLog::print("Recv Status(" + HidDeviceRecvThread::eStatusUtil::toIdentifier(recvStatus).toString() +
                             juce::String::formatted("(%d)", recvStatus) + ")" + " != kDoNothing");
        return false;
    }
    return m_pSendThread->startSending(dataType, payload, m_connectionSerial.load(), m_cancelSerial.load());
}

double HidDeviceManager::getProgressOfSending()
{
    return m_pSendThread->getProgress();
}

double HidDeviceManager::getProgressOfReceving()
{
    return m_pRecvThread->getProgress();
}

//==============================================================================
void HidDeviceManager::handleIncomingHidMessage(ombrix::HidInput* source, void* data, int length)
{
    if (source != m_pHidInput.load())
    {
        infra::KzxLog::print("source != m_pHidInput");
        return;
    }
    if (data == nullptr)
    {
        infra::KzxLog::print("data == nullptr");
        return;
    }
    if (length != kReadLength)
    {
        infra::KzxLog::printf("kReadLength(%d) != length(%d)", kReadLength, length);
        return;
    }

    const int cmd = static_cast<const juce::uint8*>(data)[0];
    switch (cmd)
    {
    case kCmdStartAck:
    case kCmdDataAck:
    case kCmdDoneAck:
    case kCmdErrorAck:
    {
        const int recvStatus = m_pRecvThread->getStatus();
        if (recvStatus != HidDeviceRecvThread::kDoNothing)
            infra::KzxLog::printf("Send Thread State Err(Cmd:%d / RecvThreadStatus:%d)", cmd, recvStatus);
        else
            m_pSendThread->deliverReport(data);
        break;
    }
    case kCmdStart:
    case kCmdData:
    {
        // A send whose ending acknowledgement has been routed is over as far
        // as the device is concerned: its answer may already be coming.
        const int sendStatus = m_pSendThread->getStatus();
        if (sendStatus != HidDeviceSendThread::kDoNothing && !m_pSendThread->hasFinalAcknowledgement())
            infra::KzxLog::printf("Send Thread State Err(Cmd:%d / SendThreadStatus:%d)", cmd, sendStatus);
        else
            m_pRecvThread->deliverReport(data, m_connectionSerial.load(), m_cancelSerial.load());
        break;
    }
    default:
        infra::KzxLog::printf("CmdErr(0x%02X)", cmd);
        break;
    }
}

//==============================================================================
bool HidDeviceManager::writeReport(const juce::uint8* report, juce::uint32 cancelSerial, bool& canceled)
{
    const juce::ScopedLock sl(m_lock);
    canceled = m_cancelSerial.load() != cancelSerial;
    if (canceled)
        return false;
    auto* input = m_pHidInput.load();
    if (input == nullptr)
        return false;
    if (input->writeHidMessage(const_cast<juce::uint8*>(report), kWriteLength) == kWriteLength)
        return true;
    // A device that is leaving ends the transfer as an unplug, however the
    // write and the removal callback happened to be ordered; a present device
    // whose write fails keeps the write error.
    canceled = input->isLeaving();
    return false;
}

HidDeviceManager::IHidDeviceManagerListener* HidDeviceManager::enterCompletionCall(juce::uint32 connectionSerial)
{
    auto* listener = enterListenerCall();
    if (connectionSerial != m_connectionSerial.load())
    {
        infra::KzxLog::print("transfer of an earlier connection: completion ignored");
        return nullptr;
    }
    if (listener == nullptr)
        infra::KzxLog::print("m_pHidDevMgr->m_pListene == nullptr");
    return listener;
}
