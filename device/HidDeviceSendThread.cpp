#include "device/HidDeviceSendThread.h"

#include "device/HidCrc16.h"
#include "device/HidFramingSupport.h"
#include "foundation/EnumUtility.h"
#include "foundation/KzxLog.h"
#include "foundation/TaskDrivenThread.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* kStatusNames = "kDoNothing, kPreStartDataSending, kStartDataSending, kDataSending";
} // namespace

using HidFraming::putU16;
using HidFraming::putU32;

juce::Identifier HidDeviceSendThread::eStatusUtil::toIdentifier(int status)
{
    return infra::EnumUtility<eStatus>::refIdentifiers(kStatusNames)[status];
}

HidDeviceSendThread::HidDeviceSendThread(HidDeviceManager* owner)
    : juce::Thread("HidDevSndThrd"), m_event(false), m_pHidDevMgr(owner)
{
    m_payload.setSize(65, true);
    startThread(infra::toJucePriority(0));
}

HidDeviceSendThread::~HidDeviceSendThread()
{
    // The manager stops the thread first and keeps it (and itself) alive
    // when it overran; this wait only finds a thread still running when the
    // object is deleted without that.
    if (!stop())
        waitForThreadToExit(-1);
}

bool HidDeviceSendThread::stop()
{
    if (!isThreadRunning() || HidFraming::stopFramingThread(*this, m_event))
        return true;
    infra::KzxLog::fprintf("%s - %d", "virtual HidDeviceSendThread::~HidDeviceSendThread()", 1);
    return false;
}

bool HidDeviceSendThread::startSending(juce::uint8 dataType, const juce::MemoryBlock& payload,
                                       juce::uint32 connectionSerial, juce::uint32 cancelSerial)
{
    if (m_eStatus.load() != kDoNothing)
        return false;
    // Written while the thread is idle; the status change below publishes them.
    // The flags of the last transfer stay set until here, so that the router
    // never sees that transfer still running without its final acknowledgement.
    m_finalAckRouted.store(false);
    m_lastDataWritten.store(false);
    m_progress.store(0.0);
    m_payload = payload;
    m_dataType = dataType;
    m_connectionSerial = connectionSerial;
    m_cancelSerial = cancelSerial;
    int expected = kDoNothing;
    if (!m_eStatus.compare_exchange_strong(expected, kPreStartDataSending))
        return false;
    m_event.signal();
    return true;
}

void HidDeviceSendThread::deliverReport(const void* report)
{
    const auto cmd = static_cast<const juce::uint8*>(report)[0];
    {
        const juce::SpinLock::ScopedLockType sl(m_reportLock);
        m_recvReport.replaceAll(report, HidDeviceManager::kReadLength);
    }
    // An error acknowledgement ends the data phase at once; a done
    // acknowledgement ends it once the last data report is out.
    if (m_eStatus.load() == kDataSending &&
        (cmd == HidDeviceManager::kCmdErrorAck || (cmd == HidDeviceManager::kCmdDoneAck && m_lastDataWritten.load())))
        m_finalAckRouted.store(true);
    m_event.signal();
}

void HidDeviceSendThread::run()
{
    while (!threadShouldExit())
    {
        m_event.wait(-1);
        if (threadShouldExit())
            return;
        // Only a send that sendData accepted starts; a report routed while
        // idle is consumed here. The exchange never overwrites an accepted send.
        int expected = kPreStartDataSending;
        if (!m_eStatus.compare_exchange_strong(expected, kStartDataSending))
            continue;

        bool exitRequested = false;
        const auto result = transfer(exitRequested);
        if (exitRequested)
            return;
        // Idle before the callback, so that the device's answer, which may
        // follow its last acknowledgement at once, is routed to the receiver.
        // From here sendData may start the next send: keep what the callback needs.
        const auto connectionSerial = m_connectionSerial;
        m_eStatus.store(kDoNothing);
        sendCompletedNotify(result, connectionSerial);
    }
}

HidDeviceSendThread::Wake HidDeviceSendThread::waitForReport(juce::uint8& cmd)
{
    const bool signalled = m_event.wait(HidDeviceManager::kWaitMs);
    if (threadShouldExit())
        return Wake::kExit;
    if (m_pHidDevMgr->m_cancelSerial.load() != m_cancelSerial)
        return Wake::kCanceled;
    if (!signalled)
        return Wake::kTimeout;
    const juce::SpinLock::ScopedLockType sl(m_reportLock);
    // A wake-up without a report examines the one last seen.
    cmd = m_recvReport.getSize() > 0 ? static_cast<const juce::uint8*>(m_recvReport.getData())[0] : 0;
    return Wake::kReport;
}

bool HidDeviceSendThread::write(const juce::uint8* report, bool& canceled)
{
    return m_pHidDevMgr->writeReport(report, m_cancelSerial, canceled);
}

int HidDeviceSendThread::awaitAcknowledgement(juce::uint8 awaited, juce::uint8 alsoEnding, bool& exitRequested)
{
    // Every report that comes counts as one of the tries, as a time-out does.
    for (int attempt = 0; attempt < HidDeviceManager::kTriesPerReport; ++attempt)
    {
        juce::uint8 cmd = 0;
        switch (waitForReport(cmd))
        {
        case Wake::kExit:
            exitRequested = true;
            return kAckCanceled;
        case Wake::kCanceled:
            return kAckCanceled;
        case Wake::kTimeout:
            break;
        case Wake::kReport:
            if (cmd == awaited || cmd == alsoEnding)
                return cmd;
            break;
        }
    }
    return kAckTimedOut;
}

HidDeviceManager::eResult HidDeviceSendThread::transfer(bool& exitRequested)
{
    using M = HidDeviceManager;
    const auto size = static_cast<juce::uint32>(m_payload.getSize());
    const auto crc = calcCRC16(static_cast<const uint8_t*>(m_payload.getData()), static_cast<long>(size));

    juce::uint8 report[M::kWriteLength];
    std::memset(report, 0, sizeof(report));
    juce::uint8* r = report + 1; // byte 0 is the report-id slot
    r[0] = M::kCmdStart;
    r[1] = m_dataType;
    putU16(r + 2, 0);
    putU32(r + 4, size);
    putU16(r + 8, crc);
    bool canceled = false;
    if (!write(report, canceled))
        return canceled ? M::kCanceled : M::kStartReportWriteError;

    switch (awaitAcknowledgement(M::kCmdStartAck, M::kCmdStartAck, exitRequested))
    {
    case kAckCanceled:
        return M::kCanceled;
    case kAckTimedOut:
        return M::kStartAckTimeout;
    default:
        break;
    }

    m_eStatus.store(kDataSending);
    const float total = static_cast<float>(size);
    for (juce::uint32 seq = 1;; ++seq)
    {
        const size_t n = std::min<size_t>(m_payload.getSize(), M::kPayloadBytesPerReport);
        std::memset(report, 0, sizeof(report));
        r[0] = M::kCmdData;
        r[1] = m_dataType;
        putU16(r + 2, static_cast<juce::uint16>(seq)); // the low 16 bits of the counter
        if (n > 0)
        {
            std::memcpy(r + 4, m_payload.getData(), n);
            m_payload.removeSection(0, n);
        }
        const size_t remaining = m_payload.getSize();
        // Set before the write: the device may acknowledge before it returns.
        if (remaining == 0)
            m_lastDataWritten.store(true);
        if (!write(report, canceled))
            return canceled ? M::kCanceled : M::kDataReportWriteError;
        if (size > 0)
            m_progress.store(static_cast<double>((total - static_cast<float>(remaining)) / total));

        const juce::uint8 awaited = remaining > 0 ? M::kCmdDataAck : M::kCmdDoneAck;
        const int ack = awaitAcknowledgement(awaited, M::kCmdErrorAck, exitRequested);
        if (ack == kAckCanceled)
            return M::kCanceled;
        if (ack == kAckTimedOut)
            return M::kDataAckTimeout;
        if (ack == M::kCmdErrorAck)
            return M::kDataErrorAck;
        if (ack == M::kCmdDoneAck)
        {
            m_progress.store(1.0);
            return M::kSuccess;
        }
    }
}

void HidDeviceSendThread::sendCompletedNotify(HidDeviceManager::eResult result, juce::uint32 connectionSerial)
{
    const HidDeviceManager::ListenerCall call(*m_pHidDevMgr, connectionSerial);
    if (call.listener != nullptr)
        call.listener->onHidSendCompleted(result);
}
