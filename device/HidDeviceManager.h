#pragma once

#include "device/ombrix/HidInput.h"
#include "foundation/ExistenceConfirmable.h"
#include "foundation/TaskDrivenThread.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class HidDeviceSendThread;
class HidDeviceRecvThread;

// The one owner of the connection to the device: polls the HID library once a
// second, opens the first matching device and closes it when it goes, starts
// each send, routes every input report to the send or the receive thread and
// tells its one listener of connection, disconnection and each transfer.
//
// Threads:
// - message thread: the poll, initialize, finish, the progress getters;
// - "HidDeviceManager" (this task thread): opening and closing the device,
//   onHidConnected and onHidDisconnected;
// - any thread: sendData; HID run-loop thread: the router;
// - send and receive threads: report writes and the transfer callbacks.
// m_lock guards m_pHidInput changes, the start of a send and every report
// write; m_connectedLock guards m_connectedDevices (edited under m_lock too),
// so the poll never waits behind a write. Neither is held while a listener is
// called. Lock order: m_lock, m_connectedLock, then the HID library's locks;
// the router runs under the library's callback lock and takes none of these.
// Every call into the listener (framing threads, this task thread) is counted
// under m_listenerCallMutex, so that finish returns only once none runs.
//
// s_HidDevManager is atomic: the pump's thread looks it up (without creating
// it) while the message thread may delete the manager at quit.
class HidDeviceManager : public virtual infra::ExistenceConfirmable,
                         public ombrix::HidInputCallback,
                         public infra::TaskDrivenThread,
                         public juce::Timer
{
  public:
    // First byte of every report.
    enum eCmd : juce::uint8
    {
        kCmdStart = 0xA0,
        kCmdData = 0xA1,
        kCmdStartAck = 0xA8,
        kCmdDataAck = 0xA9,
        kCmdDoneAck = 0xAE,
        kCmdErrorAck = 0xAF
    };

    // The outcome of one framed transfer.
    enum eResult
    {
        kSuccess = 0,
        kCanceled = 1, // the device went or was closed during the transfer
        kStartReportWriteError = 2,
        kStartAckTimeout = 3,
        kDataReportWriteError = 4,
        kDataErrorAck = 5,
        kDataAckTimeout = 6,
        kInvalidStartReport = 7,
        kStartAckWriteError = 8,
        kDataReportTimeout = 9,
        kDataAckWriteError = 10,
        kCrcMismatch = 11
    };

    static constexpr int kReadLength = 64;  // bytes of an input report
    static constexpr int kWriteLength = 65; // report-id slot + 64 bytes
    static constexpr int kPayloadBytesPerReport = 60;
    static constexpr int kWaitMs = 1000; // one try
    static constexpr int kTriesPerReport = 5;
    // The largest payload a start report may announce: above the protocol's
    // largest (the list of 128 projects, 5 + 36 * 128 bytes).
    static constexpr juce::int32 kMaxAnnouncedPayload = 8192;
    static constexpr int kPollIntervalMs = 1000;
    // How long finish waits for a call into the listener that runs on
    // another thread (the sequence manager's calls only post).
    static constexpr int kListenerCallWaitMs = 2000;

    class IHidDeviceManagerListener : public virtual infra::ExistenceConfirmable
    {
      public:
        virtual ~IHidDeviceManagerListener() = default;
        virtual void onHidConnected(juce::StringArray& connectedDevices) { juce::ignoreUnused(connectedDevices); }
        virtual void onHidDisconnected(juce::StringArray& devices) { juce::ignoreUnused(devices); }
        virtual void onHidSendCompleted(eResult result) { juce::ignoreUnused(result); }
        virtual void onHidRecvStarted() {}
        // The payload is valid only during the call.
        virtual void onHidRecvCompleted(eResult result, juce::uint8 dataType, juce::MemoryBlock& payload)
        {
            juce::ignoreUnused(result, dataType, payload);
        }
    };

    static HidDeviceManager* getInstance();
    // The singleton, or null when there is none: never creates it, so a
    // manager deleted at quit is not brought back by a late caller.
    static HidDeviceManager* getInstanceWithoutCreating();
    // Stops the task thread, the HID library and the framing threads, each
    // with a bounded wait, then deletes the manager. When one of them overran
    // (logged), the manager is kept alive for the threads still using it
    // instead, so quit never hangs and nothing runs on freed memory.
    static void deleteInstance();

    void handleIncomingHidMessage(ombrix::HidInput* source, void* data, int length) override;
    ~HidDeviceManager() override;
    void timerCallback() override;

    void initialize(IHidDeviceManagerListener* listener);
    // Stops the poll and drops the listener, then waits (at most
    // kListenerCallWaitMs, with a log line when that runs out) until no call
    // into the listener runs on another thread: the listener may go once it
    // returned. Never call it from inside a listener call.
    void finish();

    // Starts sending one payload. False (and a log line) when there is no
    // listener, no open device, or a transfer runs. The block is copied.
    bool sendData(juce::uint8 dataType, juce::MemoryBlock& payload);

    double getProgressOfSending();
    double getProgressOfReceving();

    void connectedHidDevice(juce::String identifier);
    void disconnectedHidDevice(juce::String identifier);

    // The open device was unplugged (HID run-loop thread, under the library's
    // callback lock): a transfer in progress ends at once with kCanceled; the
    // next poll closes the device.
    void handleHidDeviceRemoved(ombrix::HidInput* source) override;

  private:
    friend class HidDeviceSendThread;
    friend class HidDeviceRecvThread;

    HidDeviceManager();
    // True when every thread stopped in time.
    bool shutDown();

    // For the framing threads: writes one 65-byte report under m_lock. False
    // when nothing was written; canceled tells that the link changed since
    // the transfer began (cancelSerial) or that the device is leaving.
    bool writeReport(const juce::uint8* report, juce::uint32 cancelSerial, bool& canceled);
    void cancelTransfers();

    // One call into the listener: while it lives, finish waits. listener is
    // null when none is set (or, for a transfer's completion, when the
    // transfer belongs to an earlier connection): then nothing is called.
    class ListenerCall
    {
      public:
        explicit ListenerCall(HidDeviceManager& manager);
        ListenerCall(HidDeviceManager& manager, juce::uint32 connectionSerial);
        ~ListenerCall();
        ListenerCall(const ListenerCall&) = delete;
        ListenerCall& operator=(const ListenerCall&) = delete;

        IHidDeviceManagerListener* const listener;

      private:
        HidDeviceManager& owner;
    };
    IHidDeviceManagerListener* enterListenerCall();
    IHidDeviceManagerListener* enterCompletionCall(juce::uint32 connectionSerial);
    void leaveListenerCall();

    std::atomic<ombrix::HidInput*> m_pHidInput{nullptr};
    juce::StringArray m_connectedDevices;
    std::unique_ptr<HidDeviceSendThread> m_pSendThread;
    std::unique_ptr<HidDeviceRecvThread> m_pRecvThread;
    std::atomic<IHidDeviceManagerListener*> m_pListener{nullptr};
    juce::CriticalSection m_lock;
    juce::CriticalSection m_connectedLock;

    // Bumped by every open; a transfer's completion is reported only while the
    // connection it began on is the latest.
    std::atomic<juce::uint32> m_connectionSerial{0};
    // Bumped by every close and every removal; a transfer that sees it change
    // ends with kCanceled.
    std::atomic<juce::uint32> m_cancelSerial{0};

    std::atomic<int> m_listenerCalls{0};
    std::mutex m_listenerCallMutex;
    std::condition_variable m_listenerCallEnded;

    bool m_shutDown = false;

    static std::atomic<HidDeviceManager*> s_HidDevManager;
};
