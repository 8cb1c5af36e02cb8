/*
 * Holds one waiting request and one request in flight, and sends from its own thread.
 * setReservation fills the single slot; run finds it while nothing is in flight, pauses, and
 * takeAndSend moves it into flight, runs its hook and sends it. Nothing more is taken until
 * endRequestInFlight or endRequestInFlightIf sets currentDataType back to kNone. Meanwhile
 * checkSilence tells the owner when the link has been quiet too long. reservationLock guards the
 * slot and hookLock the owner pointer, so an owner must call detachOwner before it goes away.
 */
#include "device/HidSequenceRequestor.h"

#include "device/HidDeviceManager.h"
#include "foundation/KzxLog.h"
#include "foundation/LimitValue.h"
#include "foundation/TaskDrivenThread.h"

namespace
{
const char* const kAnnouncementText = "SendRequest";

juce::int64 nowMs()
{
    // A running counter, not the time of day, so a change of the system clock does not disturb the
    // silence timeout.
    return static_cast<juce::int64>(juce::Time::getMillisecondCounterHiRes());
}
} // namespace

HidSequenceRequestor::HidSequenceRequestor(Sender senderToUse)
    : juce::Thread("HidSequenceRequestor"),
      sender(senderToUse
                 ? std::move(senderToUse)
                 : Sender(
                       [](juce::uint8 dataType, juce::MemoryBlock& payload)
                       {
                           // Never created from here: after quit deleted it, a
                           // late send must find none rather than open the device anew.
                           auto* device = HidDeviceManager::getInstanceWithoutCreating();
                           if (device == nullptr)
                           {
                               infra::KzxLog::fprintf("HidDeviceManager is gone: dataType 0x%02x not sent", dataType);
                               return false;
                           }
                           return device->sendData(dataType, payload);
                       }))
{
    // Started in the body, when sender is already set, because run may use it straight away.
    startThread(infra::toJucePriority(0));
}

HidSequenceRequestor::~HidSequenceRequestor()
{
    if (isThreadRunning())
        stopPump();
}

bool HidSequenceRequestor::stopPump()
{
    // The notify wakes run out of its wait, so it sees the exit signal without sitting out the
    // interval. A false return means that the thread is still running after both waits.
    signalThreadShouldExit();
    notify();
    if (waitForThreadToExit(kStopWaitMs))
        return true;

    // juce::Thread::stopThread would kill the thread, which aborts the
    // process on Linux and leaves the device link half-used; it is only given
    // one more second to end by itself.
    KZX_LOG_UNREACHED();
    if (waitForThreadToExit(kForcedStopWaitMs))
        return true;

    KZX_LOG_UNREACHED();
    return false;
}

//==============================================================================
bool HidSequenceRequestor::setReservation(juce::uint8 dataType, juce::MemoryBlock& payload, int priority,
                                          TakenHook onTaken)
{
    {
        const juce::ScopedLock sl(reservationLock);
        if (closed)
        {
            infra::KzxLog::printf("setReq refused after quit began: dataType => 0x%02x", dataType);
            return false;
        }
        // Compared on the value as passed: a clamped 10 is still replaced by an 11.
        if (reservedDataType != kNone && reservedPriority >= priority)
            return false;

        // A replaced request disappears without its hook ever being run, so a hook may count on
        // its own request being the one that is sent.
        reservedDataType = dataType;
        reservedData = payload;
        reservedPriority = infra::limitValueWithErrLog(kMinPriority, kMaxPriority, priority, "setReservation");
        reservedOnTaken = std::move(onTaken);
    }
    infra::KzxLog::printf("setReq dataType => 0x%02x", dataType);
    return true;
}

void HidSequenceRequestor::clearReservation()
{
    TakenHook dropped;
    {
        const juce::ScopedLock sl(reservationLock);
        reservedDataType = kNone;
        reservedData.reset();
        reservedPriority = 0;
        dropped = std::move(reservedOnTaken);
        reservedOnTaken = nullptr;
    }
    // What the hook holds dies outside the lock.
}

void HidSequenceRequestor::closeReservations()
{
    TakenHook dropped;
    {
        const juce::ScopedLock sl(reservationLock);
        // Closing and emptying happen under one lock, so no reservation can slip in between and be
        // sent after quit began.
        closed = true;
        reservedDataType = kNone;
        reservedData.reset();
        reservedPriority = 0;
        dropped = std::move(reservedOnTaken);
        reservedOnTaken = nullptr;
    }
}

bool HidSequenceRequestor::reservationsClosed() const
{
    const juce::ScopedLock sl(reservationLock);
    return closed;
}

HidSequenceRequestor::Reservation HidSequenceRequestor::getReservation() const
{
    const juce::ScopedLock sl(reservationLock);
    return {reservedDataType, reservedData, reservedPriority};
}

// Sends on the caller's thread, past the slot. currentDataType and the serial are untouched, so a
// further command belongs to the request already in flight.
bool HidSequenceRequestor::requestWithoutReservation(juce::uint8 dataType, juce::MemoryBlock& payload)
{
    juce::Thread::sleep(kPauseMs);
    markTransferStarted();
    const bool accepted = send(dataType, payload);
    if (!accepted)
        markTransferEnded();
    logSendStart(dataType);
    return accepted;
}

bool HidSequenceRequestor::endRequestInFlight()
{
    // The exchange lets only one of several callers see true for the same request. The notify lets
    // run look for the next reservation at once.
    const bool ended = currentDataType.exchange(kNone) != kNone;
    notify();
    return ended;
}

bool HidSequenceRequestor::endRequestInFlightIf(juce::uint8 expectedDataType)
{
    // A failed compare overwrites expected, hence the local copy. Without the test for kNone, an
    // idle requestor would match and report that a request had ended.
    auto expected = expectedDataType;
    const bool ended = expected != kNone && currentDataType.compare_exchange_strong(expected, kNone);
    if (ended)
        notify();
    return ended;
}

//==============================================================================
void HidSequenceRequestor::setOwner(Owner* newOwner)
{
    const juce::ScopedLock sl(hookLock);
    owner = newOwner;
}

void HidSequenceRequestor::detachOwner()
{
    // Waits for a hook that runs now.
    const juce::ScopedLock sl(hookLock);
    owner = nullptr;
}

void HidSequenceRequestor::markTransferStarted()
{
    lastActivityMs.store(nowMs());
    linkBusy.store(true);
}

void HidSequenceRequestor::markTransferEnded()
{
    // The time is stored before the link is shown as free; the other way round, isSilent could
    // pair a free link with an old time and report silence too early.
    lastActivityMs.store(nowMs());
    linkBusy.store(false);
}

void HidSequenceRequestor::touchActivity()
{
    lastActivityMs.store(nowMs());
}

bool HidSequenceRequestor::isSilent(juce::uint32 serial) const
{
    // The serial tells this request from a later one of the same data type.
    return !linkBusy.load() && currentDataType.load() != kNone && currentRequestSerial.load() == serial &&
           nowMs() - lastActivityMs.load() >= kSilenceTimeoutMs;
}

juce::String HidSequenceRequestor::makeAnnouncement(juce::uint32 serial)
{
    return juce::String(kAnnouncementText) + " #" + juce::String(serial);
}

juce::uint32 HidSequenceRequestor::serialOfAnnouncement(const juce::String& message)
{
    const auto prefix = juce::String(kAnnouncementText) + " #";
    if (!message.startsWith(prefix))
        return 0;
    // "SendRequest #12" gives 12. Zero means no serial, and takeAndSend never assigns it. Ten
    // digits at most keep the value within 64 bits, and the last check refuses those beyond 32
    // bits, such as 4294967296.
    const auto digits = message.substring(prefix.length());
    if (digits.isEmpty() || !digits.containsOnly("0123456789") || digits.length() > 10)
        return 0;
    const auto value = digits.getLargeIntValue();
    return value > 0 && value <= 0xFFFFFFFFLL ? static_cast<juce::uint32>(value) : 0;
}

//==============================================================================
void HidSequenceRequestor::run()
{
    while (!threadShouldExit())
    {
        if (currentDataType.load() == kNone)
        {
            bool pending;
            {
                const juce::ScopedLock sl(reservationLock);
                // Only a look: the slot stays filled during the pause, so a request of higher
                // priority can still replace it before takeAndSend empties it.
                pending = reservedDataType != kNone;
            }
            if (pending)
            {
                // At least this long after the previous request ended.
                juce::Thread::sleep(kPauseMs);
                if (threadShouldExit())
                    break;
                takeAndSend();
            }
        }
        else
        {
            checkSilence();
        }
        wait(kWakeIntervalMs);
    }
}

bool HidSequenceRequestor::takeAndSend()
{
    juce::uint8 dataType;
    juce::MemoryBlock payload;
    TakenHook onTaken;
    juce::uint32 serial;
    {
        const juce::ScopedLock sl(reservationLock);
        if (reservedDataType == kNone)
            return false; // dropped during the pause
        dataType = reservedDataType;
        payload.swapWith(reservedData);
        onTaken = std::move(reservedOnTaken);
        reservedOnTaken = nullptr;
        reservedDataType = kNone;
        reservedData.reset();

        // In flight before the hand-over: an answer may be handled before
        // sendData even returns.
        serial = currentRequestSerial.load() + 1;
        // Skips 0 when the counter wraps around.
        if (serial == 0)
            serial = 1;
        currentRequestSerial.store(serial);
        currentDataType.store(dataType);
    }
    // Runs outside reservationLock, so a hook may take locks of its own, and before the send, so
    // its state is ready for the first answer.
    if (onTaken)
        onTaken();

    markTransferStarted();
    if (!send(dataType, payload))
    {
        // The request still counts as in flight after a refusal; it is up to the owner to end it.
        markTransferEnded();
        const juce::ScopedLock sl(hookLock);
        if (owner != nullptr)
            owner->requestRefused(serial, dataType);
    }
    // JUCE delivers action messages later, on the message thread, so the serial in the text tells
    // the receiver which request is meant.
    sendActionMessage(makeAnnouncement(serial));
    logSendStart(dataType);
    return true;
}

void HidSequenceRequestor::checkSilence()
{
    const auto serial = currentRequestSerial.load();
    const auto dataType = currentDataType.load();
    const auto activity = lastActivityMs.load();
    // Each quiet stretch is reported once: silenceReportedAt keeps the activity time already
    // reported, and only newer activity allows another report.
    if (activity == silenceReportedAt || !isSilent(serial))
        return;
    silenceReportedAt = activity;
    const juce::ScopedLock sl(hookLock);
    if (owner != nullptr)
        owner->requestSilent(serial, dataType);
}

bool HidSequenceRequestor::send(juce::uint8 dataType, juce::MemoryBlock& payload)
{
    return sender(dataType, payload);
}

void HidSequenceRequestor::logSendStart(juce::uint8 dataType)
{
    const auto now = juce::Time::getCurrentTime();
    infra::KzxLog::print(now.formatted("[%H:%M:%S") + juce::String::formatted(".%03d] ", now.getMilliseconds()) +
                         juce::String::formatted("sendReqStart dataType => 0x%02x", dataType));
}
