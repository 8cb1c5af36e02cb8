#pragma once

#include "device/HidDeviceManager.h"

#include <juce_core/juce_core.h>

#include <atomic>

// Sends one payload at a time to the device as a start report and numbered
// data reports, each waiting for the device's acknowledgement.
//
// Threads: run() on "HidDevSndThrd". startSending under the manager's lock
// (sendData); deliverReport on the HID run-loop thread (router); wake on
// any thread. m_eStatus, m_progress and the two acknowledgement flags are
// atomic; m_recvReport is handed over under m_reportLock; m_dataType,
// m_payload and the serials are written by startSending while the thread is
// idle and published by the status.
class HidDeviceSendThread : public juce::Thread
{
  public:
    enum eStatus
    {
        kDoNothing = 0,
        kPreStartDataSending = 1,
        kStartDataSending = 2,
        kDataSending = 3
    };

    struct eStatusUtil
    {
        static juce::Identifier toIdentifier(int status);
    };

    explicit HidDeviceSendThread(HidDeviceManager* owner);
    ~HidDeviceSendThread() override;

    // Exit signal, wake-up, then a bounded wait. False (logged) when the
    // thread is still running: it must then be kept alive with its manager.
    bool stop();

    // From kDoNothing to kPreStartDataSending; false when not idle.
    bool startSending(juce::uint8 dataType, const juce::MemoryBlock& payload, juce::uint32 connectionSerial,
                      juce::uint32 cancelSerial);
    // One 64-byte report for this thread.
    void deliverReport(const void* report);
    // Wakes the thread so that a transfer whose link changed ends at once.
    void wake() { m_event.signal(); }

    // True once the acknowledgement that ends the running transfer has been
    // routed here: the device has finished this exchange and may already be
    // starting its answer.
    bool hasFinalAcknowledgement() const { return m_finalAckRouted.load(); }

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

    HidDeviceManager::eResult transfer(bool& exitRequested);
    Wake waitForReport(juce::uint8& cmd);

    // Waits for the acknowledgement awaited (or alsoEnding), at most
    // kTriesPerReport waits: gives that command, or one of these.
    static constexpr int kAckCanceled = -1;
    static constexpr int kAckTimedOut = -2;
    int awaitAcknowledgement(juce::uint8 awaited, juce::uint8 alsoEnding, bool& exitRequested);
    bool write(const juce::uint8* report, bool& canceled);
    void sendCompletedNotify(HidDeviceManager::eResult result, juce::uint32 connectionSerial);

    juce::WaitableEvent m_event; // auto-reset
    juce::MemoryBlock m_recvReport;
    juce::SpinLock m_reportLock;
    juce::uint8 m_dataType = 0;
    juce::MemoryBlock m_payload;
    std::atomic<int> m_eStatus{kDoNothing};
    std::atomic<double> m_progress{0.0};
    HidDeviceManager* const m_pHidDevMgr;

    juce::uint32 m_connectionSerial = 0;
    juce::uint32 m_cancelSerial = 0;
    std::atomic<bool> m_lastDataWritten{false};
    std::atomic<bool> m_finalAckRouted{false};
};
