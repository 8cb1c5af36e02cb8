/*
 * Passes tasks from posting threads to the thread that processes them. Posting from that thread
 * runs the task at once; otherwise AsyncTaskBox queues it under a spin lock, and executeTasks
 * later swaps the queue out and runs the batch unlocked. NonBlockTaskBox forwards to another box
 * and, on a time-critical thread, keeps what it cannot hand over in that thread's own pool. A
 * result of 0 means the task was refused and still belongs to the poster.
 */
#include "foundation/AsyncTaskBox.h"

#include "foundation/KzxLog.h"

#include <memory>

namespace infra
{

//==============================================================================
bool IAsyncTaskBox::postOwnedTask (std::unique_ptr<IAsyncTask> task, BlockingPermission permission)
{
    if (task == nullptr)
        return postTask (nullptr, permission) != 0;

    // Serial numbers are never 0, so 0 can only mean that the box refused
    // the task and left it with us.
    if (postTask (task.get(), permission) == 0)
        return false;

    // The box owns the task now and may already have run and deleted it, so the pointer is dropped
    // without being touched.
    task.release();
    return true;
}

juce::uint32 IAsyncTaskBox::postTask (IAsyncTask* p_task, BlockingPermission permission)
{
    if (p_task == nullptr)
    {
        KZX_LOG_FAILED_CONDITION ("p_task");
        return kNullTaskResult;
    }

    if (juce::Thread::getCurrentThreadId() == getThreadIdToProcess())
    {
        // Already on the right thread: run now, so a task that posts to its
        // own box never waits for itself. The task dies here even when it
        // throws (the exception is the thread's to report).
        const std::unique_ptr<IAsyncTask> task (p_task);
        const auto serial = task->serialNumber;

        if (task->mayRun())
            task->execute();

        return serial;
    }

    const auto result = postTaskInternal (p_task, permission);

    // Refused: the poster keeps the task, and the listener is not told.
    if (result == 0)
        return 0;

    if (auto* listener = pListener.load())
    {
        if (KZX_EXISTS (listener))
        {
            listener->onTaskPosted();
        }
        else
        {
            KZX_LOG_FAILED_CONDITION ("KZX_EXISTS (pListener)");
            // Clears the listener only if it is still the one found dead, so one set meanwhile by
            // another thread survives.
            pListener.compare_exchange_strong (listener, nullptr);
        }
    }

    return result;
}

void IAsyncTaskBox::setListener (Listener* p_listener)
{
    if (! KZX_EXISTS (p_listener))
    {
        KZX_LOG_FAILED_CONDITION ("KZX_EXISTS (p_listener)");
        return;
    }

    pListener.store (p_listener);
}

//==============================================================================
AsyncTaskBox::AsyncTaskBox (void* threadIdToUse, const juce::Thread* threadToUse, bool listenToSelf)
{
    pendingTasks.ensureStorageAllocated (kReservedTasks);
    executingTasks.ensureStorageAllocated (kReservedTasks);

    if (threadIdToUse != nullptr)
    {
        thread.store (threadToUse);
        threadId.store (threadIdToUse);

        // Being its own listener is what makes each queued task wake the thread through
        // onTaskPosted.
        if (threadToUse != nullptr && listenToSelf)
            setListener (this);
    }
}

AsyncTaskBox::~AsyncTaskBox()
{
    // Tasks that never ran die unrun with the box; the previous batch with them.
    executingTasks.clear (true);
    pendingTasks.clear (true);
}

void* AsyncTaskBox::getThreadIdToProcess() const
{
    return threadId.load();
}

void AsyncTaskBox::onTaskPosted()
{
    if (auto* t = thread.load())
        const_cast<juce::Thread*> (t)->notify();
}

// Leaves the listener alone: the box does not wake the thread set here unless it is also its own
// listener.
void AsyncTaskBox::setThread (const juce::Thread* threadToUse, void* threadIdToUse)
{
    thread.store (threadToUse);
    threadId.store (threadIdToUse);
}

// On true the caller holds spinLock and must exit it; on false it must not. With kDependOnThread,
// only time-critical threads give up rather than wait.
bool AsyncTaskBox::acquireLock (BlockingPermission permission) const
{
    switch (permission)
    {
    case kMayBlock:
        spinLock.enter();
        return true;

    case kDependOnThread:
        if (! TimeCriticalThreadList::getInstance().isCurrentThreadTimeCritical())
        {
            spinLock.enter();
            return true;
        }

        return spinLock.tryEnter();

    case kMustNotBlock:
    default:
        return spinLock.tryEnter();
    }
}

juce::uint32 AsyncTaskBox::postTaskInternal (IAsyncTask* p_task, BlockingPermission permission)
{
    if (! acquireLock (permission))
        return 0;

    // Read before the task is queued: once the lock is released, the consumer may run and delete
    // it.
    const auto serial = p_task->serialNumber;
    pendingTasks.add (p_task);
    spinLock.exit();
    return serial;
}

bool AsyncTaskBox::takeOutTasks (juce::OwnedArray<IAsyncTask>& output, BlockingPermission permission)
{
    // The previous batch dies here, on the consuming thread.
    output.clear (true);

    if (! acquireLock (permission))
        return false;

    // Swapping keeps the lock time short however many tasks wait. With nothing pending, output
    // stays empty and the call still succeeds.
    if (! pendingTasks.isEmpty())
        pendingTasks.swapWith (output);

    spinLock.exit();
    return true;
}

int AsyncTaskBox::executeTasks (BlockingPermission permission)
{
    // Returns 0 both when the lock was not obtained and when nothing was pending. The lock is free
    // again while tasks run, so new posts collect for the next call.
    if (! takeOutTasks (executingTasks, permission))
        return 0;

    const int numTasks = executingTasks.size();

    for (int i = 0; i < numTasks; ++i)
    {
        // The rest of the batch is not run later: the next takeOutTasks or the destructor deletes
        // it.
        if (juce::Thread::currentThreadShouldExit())
            break;

        auto* task = executingTasks.getUnchecked (i);

        if (task->mayRun())
            task->execute();
    }

    // Counts the tasks taken out, including skipped ones and those left by an early stop.
    return numTasks;
}

int AsyncTaskBox::getNumPendingTasks() const
{
    const juce::SpinLock::ScopedLockType guard (spinLock);
    return pendingTasks.size();
}

//==============================================================================
NonBlockTaskBox::NonBlockTaskBox (IAsyncTaskBox::Ptr target) : targetBox (std::move (target)) {}

void* NonBlockTaskBox::getThreadIdToProcess() const
{
    return targetBox != nullptr ? targetBox->getThreadIdToProcess() : nullptr;
}

// Without a target every task is refused. A pooled task counts as accepted, so its serial number
// is returned although the target has not seen it yet.
juce::uint32 NonBlockTaskBox::postTaskInternal (IAsyncTask* p_task, BlockingPermission permission)
{
    if (targetBox == nullptr)
        return 0;

    auto& criticalThreads = TimeCriticalThreadList::getInstance();

    if (! criticalThreads.isCurrentThreadTimeCritical())
        return targetBox->postTask (p_task, permission);

    // A time-critical thread never waits: older pooled tasks go first, so the
    // order of posting holds; what cannot be handed over now is pooled.
    if (sendPooledTasks())
        if (const auto result = targetBox->postTask (p_task, kMustNotBlock); result != 0)
            return result;

    auto* entry = new TimeCriticalThreadList::Task();
    entry->task = p_task;
    entry->targetBox = targetBox.get();
    criticalThreads.refTaskPool().add (entry);
    return p_task->serialNumber;
}

// Stops at the first refusal to keep the order: with A and B pooled and A refused, both stay, and
// a new task C is pooled behind B. An entry is removed only after its task was accepted.
bool NonBlockTaskBox::sendPooledTasks()
{
    auto& pool = TimeCriticalThreadList::getInstance().refTaskPool();

    while (! pool.isEmpty())
    {
        auto* entry = pool.getFirst();

        if (entry->targetBox == nullptr || entry->targetBox->postTask (entry->task, kMustNotBlock) == 0)
            return false;

        pool.remove (0, true);
    }

    return true;
}

//==============================================================================
TimeCriticalThreadList& TimeCriticalThreadList::getInstance()
{
    static TimeCriticalThreadList instance;
    return instance;
}

bool TimeCriticalThreadList::contains (void* threadIdToFind) const
{
    for (const auto* data : threads)
        if (data->threadId == threadIdToFind)
            return true;

    return false;
}

bool TimeCriticalThreadList::isCurrentThreadTimeCritical() const
{
    return contains (juce::Thread::getCurrentThreadId());
}

// Gives each listed thread its own pool.
TimeCriticalThreadList::TaskPool& TimeCriticalThreadList::refTaskPool()
{
    const auto current = juce::Thread::getCurrentThreadId();

    for (auto* data : threads)
        if (data->threadId == current)
            return data->taskPool;

    KZX_LOG_UNREACHED();

    // Never written: nothing pools on a thread that is not listed.
    static TaskPool emptyPool;
    return emptyPool;
}

} // namespace infra
