/*
 * Receives framed payloads on a thread of its own, one transfer at a time. The manager's router
 * leaves each report in a single slot under m_reportLock and signals m_event; the thread wakes,
 * takes the report and answers it through the manager's writeReport. A start report opens a
 * transfer, data reports fill m_payload up to the announced size, and the CRC decides the last
 * acknowledgement and the result given to the listener. The two serials stored with the start
 * report tie the transfer to its connection.
 */
#include "device/HidDeviceRecvThread.h"

#include "device/HidCrc16.h"
#include "device/HidFramingSupport.h"
#include "foundation/EnumUtility.h"
#include "foundation/KzxLog.h"
#include "foundation/TaskDrivenThread.h"

#include <algorithm>
#include <cstring>

namespace
{
// toIdentifier uses the status value as an index into these names, so their order has to follow
// the values of eStatus.
constexpr const char* kStatusNames = "kDoNothing, kStartDataRecving, kDataRecving";
} // namespace

using HidFraming::getU16;

juce::Identifier HidDeviceRecvThread::eStatusUtil::toIdentifier(int status)
{
    return infra::EnumUtility<eStatus>::refIdentifiers(kStatusNames)[status];
}

HidDeviceRecvThread::HidDeviceRecvThread(HidDeviceManager* owner)
    : juce::Thread("HidDevRcvThrd"), m_event(false), m_pHidDevMgr(owner)
{
    m_payload.setSize(65, true);
    startThread(infra::toJucePriority(0));
}

HidDeviceRecvThread::~HidDeviceRecvThread()
{
    // The manager stops the thread first and keeps it (and itself) alive
    // when it overran; this wait only finds a thread still running when the
    // object is deleted without that.
    if (!stop())
        waitForThreadToExit(-1);
}

// Also true when the thread has already ended, so the destructor can call it again after the
// manager's shutdown.
bool HidDeviceRecvThread::stop()
{
    if (!isThreadRunning() || HidFraming::stopFramingThread(*this, m_event))
        return true;
    infra::KzxLog::fprintf("%s - %d", "virtual HidDeviceRecvThread::~HidDeviceRecvThread()", 1);
    return false;
}

// Runs on the router's thread. The slot holds one report: a second delivery before the first is
// taken replaces it.
void HidDeviceRecvThread::deliverReport(const void* report, juce::uint32 connectionSerial, juce::uint32 cancelSerial)
{
    {
        const juce::SpinLock::ScopedLockType sl(m_reportLock);
        m_recvReport.replaceAll(report, HidDeviceManager::kReadLength);
        m_reportConnectionSerial = connectionSerial;
        m_reportCancelSerial = cancelSerial;
        m_reportPending = true;
    }
    // Signalled after the lock is released, so the woken thread does not spin on it.
    m_event.signal();
}

HidDeviceRecvThread::Wake HidDeviceRecvThread::waitForReport(juce::MemoryBlock& report)
{
    const bool signalled = m_event.wait(HidDeviceManager::kWaitMs);
    // Exit and cancellation are tested before the timeout: wake() signals the same event without a
    // report, and a changed serial must end the transfer however the wait ended.
    if (threadShouldExit())
        return Wake::kExit;
    if (m_pHidDevMgr->m_cancelSerial.load() != m_cancelSerial)
        return Wake::kCanceled;
    if (!signalled)
        return Wake::kTimeout;
    const juce::SpinLock::ScopedLockType sl(m_reportLock);
    report = m_recvReport; // a wake-up without a new report examines the last one
    // Without this, run would later take a data report already used here for the start of a new
    // transfer.
    m_reportPending = false;
    return Wake::kReport;
}

bool HidDeviceRecvThread::writeAck(juce::uint8 cmd, juce::uint16 seq, bool& canceled)
{
    juce::uint8 report[HidDeviceManager::kWriteLength];
    std::memset(report, 0, sizeof(report));
    // Byte 0 is the report-id slot and stays 0, so each field sits one byte later than in an
    // incoming report. The sequence goes low byte first: 0x0102 is written as 02, 01.
    report[1] = cmd;
    report[2] = m_dataType;
    report[3] = static_cast<juce::uint8>(seq & 0xFF);
    report[4] = static_cast<juce::uint8>(seq >> 8);
    return m_pHidDevMgr->writeReport(report, m_cancelSerial, canceled);
}

void HidDeviceRecvThread::run()
{
    while (!threadShouldExit())
    {
        m_event.wait(-1);
        if (threadShouldExit())
            return;

        // Only a report routed here starts a transfer. The wake-up that ends a
        // transfer on unplug or close also reaches an idle receiver, whose
        // last report is an old one.
        juce::MemoryBlock startReport;
        {
            const juce::SpinLock::ScopedLockType sl(m_reportLock);
            if (!m_reportPending)
                continue;
            // Flag, report and serials are taken under one lock, so the serials are those of this
            // very report.
            m_reportPending = false;
            startReport = m_recvReport;
            m_connectionSerial = m_reportConnectionSerial;
            m_cancelSerial = m_reportCancelSerial;
        }
        // A report routed before the link was cut (unplug or close) belongs to
        // a transfer that has already ended: it starts nothing.
        if (m_cancelSerial != m_pHidDevMgr->m_cancelSerial.load())
            continue;
        if (m_eStatus.load() != kDoNothing)
        {
            m_eStatus.store(kDoNothing);
            continue;
        }
        // From here until the status is idle again, the manager refuses new sends and drops
        // acknowledgements meant for the send thread.
        m_eStatus.store(kStartDataRecving);
        m_payload.reset();
        m_progress.store(0.0);
        // Called before the start acknowledgement is written, so a slow listener delays the answer
        // to the device.
        recvStartedNotify();

        bool exitRequested = false;
        const auto result = transfer(startReport, exitRequested);
        // A stopping thread reports no completion to the listener.
        if (exitRequested)
            return;
        // Idle before the callback: a listener may send its next request from it.
        m_eStatus.store(kDoNothing);
        recvCompletedNotify(result, m_dataType, m_payload);
        m_payload.reset();
    }
}

HidDeviceManager::eResult HidDeviceRecvThread::transfer(const juce::MemoryBlock& startReport, bool& exitRequested)
{
    using M = HidDeviceManager;
    HidFraming::StartReport start;
    // A report that is no start report leaves the data type the last transfer's.
    if (!HidFraming::readStartReport(static_cast<const juce::uint8*>(startReport.getData()), startReport.getSize(),
                                     M::kMaxAnnouncedPayload, start, m_dataType))
        return M::kInvalidStartReport;
    // An invalid start report has ended the transfer by now, with no acknowledgement written.
    const auto size = start.size;
    const auto expectedCrc = start.crc;

    bool canceled = false;
    if (!writeAck(M::kCmdStartAck, 0, canceled))
        return canceled ? M::kCanceled : M::kStartAckWriteError;

    m_payload.setSize(static_cast<size_t>(size), true);
    juce::int32 remaining = size;
    const float total = static_cast<float>(size);
    juce::MemoryBlock report;
    for (;;)
    {
        bool accepted = false;
        // A try is used up by a silent second or by a report that is not a data report, so silence
        // fails after 5 x 1000 ms and a run of wrong reports sooner.
        for (int attempt = 0; attempt < M::kTriesPerReport && !accepted; ++attempt)
        {
            switch (waitForReport(report))
            {
            case Wake::kExit:
                exitRequested = true;
                return M::kCanceled;
            case Wake::kCanceled:
                return M::kCanceled;
            case Wake::kTimeout:
                break;
            case Wake::kReport:
                accepted =
                    HidFraming::isDataReport(static_cast<const juce::uint8*>(report.getData()), report.getSize());
                break;
            }
        }
        if (!accepted)
            return M::kDataReportTimeout;

        const auto* r = static_cast<const juce::uint8*>(report.getData());
        // The type in the latest data report replaces the one from the start report;
        // acknowledgements and the completion call carry it.
        m_dataType = r[1];
        const auto seq = getU16(r + 2);
        remaining -= HidFraming::takeDataReport(r, m_payload, size, remaining);
        // At 60 bytes a report, a payload of 150 leaves 90 after the first, which gives a progress
        // of 60 / 150 = 0.4.
        m_progress.store(static_cast<double>((total - static_cast<float>(remaining)) / total));

        if (remaining > 0)
        {
            if (!writeAck(M::kCmdDataAck, seq, canceled))
                return canceled ? M::kCanceled : M::kDataAckWriteError;
            continue;
        }
        // The report that completes the payload gets no kCmdDataAck: its single answer is the CRC
        // verdict, echoing the same sequence number.
        const bool crcMatches =
            calcCRC16(static_cast<const uint8_t*>(m_payload.getData()), static_cast<long>(size)) == expectedCrc;
        // A failed write here outranks the verdict: even a payload with a matching CRC then ends
        // as kCanceled or kDataAckWriteError.
        if (!writeAck(crcMatches ? M::kCmdDoneAck : M::kCmdErrorAck, seq, canceled))
            return canceled ? M::kCanceled : M::kDataAckWriteError;
        return crcMatches ? M::kSuccess : M::kCrcMismatch;
    }
}

void HidDeviceRecvThread::recvStartedNotify()
{
    const HidDeviceManager::ListenerCall call(*m_pHidDevMgr, m_connectionSerial);
    if (call.listener != nullptr)
        call.listener->onHidRecvStarted();
}

void HidDeviceRecvThread::recvCompletedNotify(HidDeviceManager::eResult result, juce::uint8 dataType,
                                              juce::MemoryBlock& payload)
{
    // Closing the device leaves the connection serial alone, so a transfer cut by an unplug still
    // reports kCanceled; once another open has bumped it, the listener is null and nothing is
    // called.
    const HidDeviceManager::ListenerCall call(*m_pHidDevMgr, m_connectionSerial);
    if (call.listener != nullptr)
        call.listener->onHidRecvCompleted(result, dataType, payload);
}
