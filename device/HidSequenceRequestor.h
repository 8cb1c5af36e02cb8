#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

// The request pump: keeps the device link to one request at a time. The
// sequence manager leaves one pending request (the reservation) here; this
// thread hands it to the device when nothing else is in flight, at least
// kPauseMs after the previous request ended, and announces it with the
// action message "SendRequest". Follow-up messages of the request in flight
// bypass the reservation (requestWithoutReservation).
//
// Threads:
// - the reservation (reservedDataType, reservedData, reservedPriority and the
//   hook taken with it) is written on the "HidSequenceManager" thread and the
//   message thread and taken on this thread, always whole, under
//   reservationLock;
// - currentDataType and currentRequestSerial are set on this thread (before
//   the hand-over) and cleared by the sequence manager on its thread and on
//   the message thread: atomics;
// - the link's activity marks (markTransferStarted / markTransferEnded) come
//   from the "HidSequenceManager" thread and this one;
// - the owner hooks are called on this thread under hookLock; detachOwner
//   (any thread) returns only when no hook runs any more;
// - closeReservations (any thread, at quit) takes reservationLock: once it
//   returned nothing is pending and nothing can become pending again.
class HidSequenceRequestor : public juce::Thread, public juce::ActionBroadcaster
{
  public:
    static constexpr juce::uint8 kNone = 0xFF;
    static constexpr int kPauseMs = 50;            // before every request and follow-up
    static constexpr int kWakeIntervalMs = 50;     // the pump's own round
    static constexpr int kSilenceTimeoutMs = 5000; // no report from the device while a request waits
    static constexpr int kStopWaitMs = 3000;
    static constexpr int kForcedStopWaitMs = 1000;
    static constexpr int kMinPriority = 0;
    static constexpr int kMaxPriority = 10;

    // Hands one payload to the device; false when the hand-over was refused.
    using Sender = std::function<bool(juce::uint8 dataType, juce::MemoryBlock& payload)>;
    // Runs on the pump's thread when its reservation becomes the request in
    // flight, before the hand-over: the request's context (its file, its
    // counters) belongs to it from then on, never earlier.
    using TakenHook = std::function<void()>;

    // The owner's side: both are called on the pump's thread, with the serial
    // of the request concerned, and must only post.
    struct Owner
    {
        virtual ~Owner() = default;
        // The hand-over of the request in flight was refused.
        virtual void requestRefused(juce::uint32 serial, juce::uint8 dataType) = 0;
        // The request in flight has waited kSilenceTimeoutMs without a report.
        virtual void requestSilent(juce::uint32 serial, juce::uint8 dataType) = 0;
    };

    // The sender defaults to HidDeviceManager::sendData. Starts the thread.
    explicit HidSequenceRequestor(Sender sender = {});
    // Stops the thread (stopPump) when it still runs.
    ~HidSequenceRequestor() override;

    // Tells the thread to exit and waits kStopWaitMs, then kForcedStopWaitMs
    // more, with a log line for each overrun. Never kills it: false when the
    // thread still runs, and then the object must be left alive.
    bool stopPump();

    // Makes the request pending unless one of equal or higher priority is
    // (the priority as passed, before clamping to 0..10). True when stored.
    bool setReservation(juce::uint8 dataType, juce::MemoryBlock& payload, int priority, TakenHook onTaken = {});

    // Drops the pending request (type kNone, empty payload, priority 0).
    void clearReservation();

    // Drops the pending request and refuses every reservation from now on:
    // at quit nothing new may reach the device. The request in flight and
    // its follow-ups are not affected.
    void closeReservations();
    bool reservationsClosed() const;

    // Sends on the caller's thread after kPauseMs; changes neither the
    // reservation nor the request in flight and announces nothing. False when
    // the hand-over was refused.
    bool requestWithoutReservation(juce::uint8 dataType, juce::MemoryBlock& payload);

    // Ends the request in flight: nothing in flight, the pump woken. With an
    // expected type, only when that type is in flight; true when it ended one.
    bool endRequestInFlight();
    bool endRequestInFlightIf(juce::uint8 expectedDataType);

    void setOwner(Owner* owner);
    void detachOwner();

    // A framed transfer of the link began or ended; the silence time-out
    // counts only while none runs, from the last end or hand-over.
    void markTransferStarted();
    void markTransferEnded();
    // Restarts the silence count (an answer was handled).
    void touchActivity();
    // Whether this request is still in flight and the link has been idle for
    // kSilenceTimeoutMs.
    bool isSilent(juce::uint32 serial) const;

    // The announcement of one request, and the serial it names (0 for text
    // that names none).
    static juce::String makeAnnouncement(juce::uint32 serial);
    static juce::uint32 serialOfAnnouncement(const juce::String& message);

    // For tests: the pending request as one unit.
    struct Reservation
    {
        juce::uint8 dataType = kNone;
        juce::MemoryBlock data;
        int priority = 0;
    };
    Reservation getReservation() const;

    // The reservation; guarded by reservationLock.
    juce::uint8 reservedDataType = kNone;
    juce::MemoryBlock reservedData;
    int reservedPriority = 0;
    juce::CriticalSection reservationLock;

    // The request in flight; kNone when none.
    std::atomic<juce::uint8> currentDataType{kNone};
    // Numbers every request taken from the reservation, from 1; names the
    // one in flight (or the last one) and is never reset.
    std::atomic<juce::uint32> currentRequestSerial{0};

  private:
    void run() override;
    bool takeAndSend();
    void checkSilence();
    bool send(juce::uint8 dataType, juce::MemoryBlock& payload);
    static void logSendStart(juce::uint8 dataType);

    TakenHook reservedOnTaken; // guarded by reservationLock
    bool closed = false;       // guarded by reservationLock
    const Sender sender;

    juce::CriticalSection hookLock;
    Owner* owner = nullptr; // guarded by hookLock

    std::atomic<bool> linkBusy{false};
    std::atomic<juce::int64> lastActivityMs{0};
    // The activity mark of the last silence reported: one report per silence. Pump thread.
    juce::int64 silenceReportedAt = -1;

    JUCE_DECLARE_NON_COPYABLE(HidSequenceRequestor)
};
