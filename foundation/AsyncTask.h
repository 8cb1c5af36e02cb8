#pragma once

#include "foundation/ExistenceConfirmable.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <tuple>

namespace infra
{

/**
    Numbers objects of one family from one atomic counter: the first object
    gets 1. Numbers are unique among live objects until the counter wraps.
    A wrapping counter skips 0 and 0xFFFFFFFF: a box answers 0 for a task it
    refused and 0xFFFFFFFF for a null task, and a queued task must never read
    as either, or its poster would delete a task the box still holds.
*/
template <int Tag, typename Counter> class SerialNumbered
{
public:
    SerialNumbered() noexcept : serialNumber (nextSerialNumber()) {}
    SerialNumbered (const SerialNumbered&) noexcept : serialNumber (nextSerialNumber()) {}
    SerialNumbered& operator= (const SerialNumbered&) = delete;
    virtual ~SerialNumbered() = default;

    static Counter totalSerialNumber;
    const juce::uint32 serialNumber;

private:
    static juce::uint32 nextSerialNumber() noexcept
    {
        for (;;)
        {
            const auto n = static_cast<juce::uint32> (++totalSerialNumber);
            if (n != 0 && n != 0xFFFFFFFFu)
                return n;
        }
    }
};

template <int Tag, typename Counter> Counter SerialNumbered<Tag, Counter>::totalSerialNumber;

/** The tag of task serial numbers, the characters 't' 'a' 's' 'k'. */
constexpr int kTaskSerialTag = 0x7461736B;

using TaskSerialNumbered = SerialNumbered<kTaskSerialTag, juce::Atomic<unsigned int>>;

/**
    A one-shot piece of work moved between threads. Created with new; once a
    task box accepted it, the box owns it, runs it once and deletes it.
    Derived tasks implement execute().
*/
class IAsyncTask : public TaskSerialNumbered, public juce::MessageListener, public virtual ExistenceConfirmable
{
public:
    IAsyncTask() = default;
    ~IAsyncTask() override = default;

    /** The task's work. */
    virtual void execute() = 0;

    /** Delivery on the message thread: runs the task, then deletes it. */
    void handleMessage (const juce::Message&) override;

    /** Whether a box may call execute(): a task numbered 0 (the counter
        wrapped) is skipped only when it asks for that. */
    bool mayRun() const noexcept { return serialNumber != 0 || ! skipIfUnnumbered; }

    bool skipIfUnnumbered = false;

private:
    JUCE_DECLARE_NON_COPYABLE (IAsyncTask)
};

/**
    A task that keeps an owner pointer (not owned) and copies of an
    operation's arguments. The operation declares a local Task that derives
    from it and calls the operation again from execute().
*/
template <typename Owner, typename ArgsTuple> class AsyncTaskWithArgs : public IAsyncTask
{
public:
    AsyncTaskWithArgs (Owner* ownerToUse, ArgsTuple argsToUse) : owner (ownerToUse), args (std::move (argsToUse)) {}

    Owner* const owner;
    ArgsTuple args;
};

} // namespace infra
