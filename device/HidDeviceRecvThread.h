#pragma once

#include "device/HidDeviceManager.h"

#include <juce_core/juce_core.h>

#include <atomic>

// Receives one payload at a time that the device starts: checks the start
// report, acknowledges every report, assembles the payload and checks its CRC.
//
// Threads: run() on "HidDevRcvThrd"; deliverReport on the HID run-loop thread
// (router); wake on any thread. m_eStatus and m_progress are atomic;
// m_recvReport (with the link serials it arrived under and whether an idle
// turn has taken it) is handed over under m_reportLock; m_dataType and m_payload belong to the thread.
class HidDeviceRecvThread : public juce::Thread
{
  public:
    enum eStatus
    {
        kDoNothing = 0,
        kStartDataRecving = 1,
        kDataRecving = 2 // never entered: the whole transfer runs in kStartDataRecving
    };

    struct eStatusUtil
    {
        static juce::Identifier toIdentifier(int status);
    };

    explicit HidDeviceRecvThread(HidDeviceManager* owner);
    ~HidDeviceRecvThread() override;

    // Exit signal, wake-up, then a bounded wait. False (logged) when the
    // thread is still running: it must then be kept alive with its manager.
    bool stop();

    // One 64-byte report for this thread, with the serials of the link it came on.
    void deliverReport(const void* report, juce::uint32 connectionSerial, juce::uint32 cancelSerial);
    void wake() { m_event.signal(); }

    int getStatus() const { return m_eStatus.load(); }
    double getProgress() const { return m_progress.load(); }

    void run() override;

  private:
    enum class Wake
    {
        kReport,
        kTimeout,
        kCanceled,
        kExit
    };

    HidDeviceManager::eResult transfer(const juce::MemoryBlock& startReport, bool& exitRequested);
    Wake waitForReport(juce::MemoryBlock& report);
    bool writeAck(juce::uint8 cmd, juce::uint16 seq, bool& canceled);
    void recvStartedNotify();
    void recvCompletedNotify(HidDeviceManager::eResult result, juce::uint8 dataType, juce::MemoryBlock& payload);

    juce::WaitableEvent m_event; // auto-reset
    juce::MemoryBlock m_recvReport;
    juce::uint32 m_reportConnectionSerial = 0;
    juce::uint32 m_reportCancelSerial = 0;
    bool m_reportPending = false; // a report arrived that no idle turn has taken yet
    juce::SpinLock m_reportLock;
    juce::uint8 m_dataType = 0;
    juce::MemoryBlock m_payload;
    std::atomic<int> m_eStatus{kDoNothing};
    std::atomic<double> m_progress{0.0};
    HidDeviceManager* const m_pHidDevMgr;

    juce::uint32 m_connectionSerial = 0;
    juce::uint32 m_cancelSerial = 0;
};
