#pragma once

#include "foundation/AsyncTask.h"
#include "foundation/ExistenceConfirmable.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace infra
{

/**
    Where tasks are posted. postTask() may be called from any thread: on the
    box's own thread the task runs at once and is deleted before postTask
    returns; elsewhere it is queued for that thread and the box owns it.
*/
class IAsyncTaskBox : public juce::ReferenceCountedObject
{
public:
    /** How a poster or consumer may wait for the box's lock. */
    enum BlockingPermission : int
    {
        kDependOnThread = 0, // wait, unless the calling thread is time-critical
        kMayBlock = 1,       // wait for the lock
        kMustNotBlock = 2    // one attempt; give up when the lock is taken
    };

    /** Told after a task was queued. */
    class Listener : public ExistenceConfirmable
    {
    public:
        virtual ~Listener() = default;
        virtual void onTaskPosted() = 0;
    };

    using Ptr = juce::ReferenceCountedObjectPtr<IAsyncTaskBox>;

    /** Result of postTask for a null task. */
    static constexpr juce::uint32 kNullTaskResult = 0xFFFFFFFFu;

    IAsyncTaskBox() = default;
    ~IAsyncTaskBox() override = default;

    /** The id of the thread that runs this box's tasks (0 when there is none yet). */
    virtual void* getThreadIdToProcess() const = 0;

    virtual bool canAvoidBlocking() const { return true; }

    /** Runs the task at once on the box's thread, else queues it. Returns the
        task's serial number; 0 when it was not queued (the caller still owns
        the task); 0xFFFFFFFF for a null task. */
    juce::uint32 postTask (IAsyncTask* p_task, BlockingPermission permission);

    /** postTask with the ownership spelt out: the box takes the task, and a
        task it refuses is deleted here. True when it was run or queued. */
    bool postOwnedTask (std::unique_ptr<IAsyncTask> task, BlockingPermission permission);

    /** Stores the listener when it passes KZX_EXISTS; else logs and keeps the previous one. */
    void setListener (Listener* p_listener);

protected:
    /** Queues the task and returns its serial number, or 0 when it was not queued. */
    virtual juce::uint32 postTaskInternal (IAsyncTask* p_task, BlockingPermission permission) = 0;

private:
    // Written by the box's thread when it starts, read by every poster.
    std::atomic<Listener*> pListener{nullptr};

    JUCE_DECLARE_NON_COPYABLE (IAsyncTaskBox)
};

/**
    A queue of tasks for one thread, guarded by a spin lock.

    Threads: any thread posts; takeOutTasks/executeTasks and executingTasks
    belong to the box's thread only. pendingTasks is guarded by spinLock.
*/
class AsyncTaskBox : public IAsyncTaskBox, public IAsyncTaskBox::Listener
{
public:
    static constexpr int kReservedTasks = 32;

    AsyncTaskBox (void* threadIdToUse, const juce::Thread* threadToUse, bool listenToSelf);
    ~AsyncTaskBox() override;

    void* getThreadIdToProcess() const override;

    /** Notifies the box's thread, when one is set. */
    void onTaskPosted() override;

    /** Gives the box the thread that consumes it (called on that thread when it starts). */
    void setThread (const juce::Thread* threadToUse, void* threadIdToUse);

    /** Deletes what the output array holds (the previous batch), then moves
        every pending task into it. False when the lock was not obtained. */
    bool takeOutTasks (juce::OwnedArray<IAsyncTask>& output, BlockingPermission permission);

    /** Takes out a batch and runs it in order, stopping when the current
        thread was told to exit. Returns how many tasks were taken out. The
        batch stays in executingTasks until the next take-out. */
    int executeTasks (BlockingPermission permission);

    int getNumPendingTasks() const;

protected:
    juce::uint32 postTaskInternal (IAsyncTask* p_task, BlockingPermission permission) override;

    bool acquireLock (BlockingPermission permission) const;

    std::atomic<const juce::Thread*> thread{nullptr};
    std::atomic<void*> threadId{nullptr};
    juce::OwnedArray<IAsyncTask> pendingTasks;
    juce::OwnedArray<IAsyncTask> executingTasks;
    mutable juce::SpinLock spinLock;

    JUCE_DECLARE_NON_COPYABLE (AsyncTaskBox)
};

/**
    Forwards to a target box. On a time-critical thread a task that cannot be
    queued without waiting is kept in that thread's pool and sent later
    (sendPooledTasks), so such a thread never waits for a lock.
*/
class NonBlockTaskBox : public IAsyncTaskBox
{
public:
    explicit NonBlockTaskBox (IAsyncTaskBox::Ptr target);
    ~NonBlockTaskBox() override = default;

    void* getThreadIdToProcess() const override;

    /** Sends the calling thread's pooled tasks, front first, without waiting.
        True when the pool is empty afterwards. */
    bool sendPooledTasks();

protected:
    juce::uint32 postTaskInternal (IAsyncTask* p_task, BlockingPermission permission) override;

private:
    const IAsyncTaskBox::Ptr targetBox;

    JUCE_DECLARE_NON_COPYABLE (NonBlockTaskBox)
};

/**
    The threads that must never wait for a task box's lock, each with a pool
    of tasks it could not hand over yet. Nothing adds a thread in this
    program, so the list stays empty; it is read without a lock because it is
    never written after construction.
*/
class TimeCriticalThreadList
{
public:
    struct Task
    {
        IAsyncTask* task = nullptr;
        IAsyncTaskBox* targetBox = nullptr;
    };

    using TaskPool = juce::OwnedArray<Task>;

    struct ThreadData
    {
        void* threadId = nullptr;
        TaskPool taskPool;
    };

    static TimeCriticalThreadList& getInstance();

    bool contains (void* threadIdToFind) const;
    bool isCurrentThreadTimeCritical() const;

    /** The calling thread's pool; a thread that is not listed is logged and
        gets a pool that is always empty. */
    TaskPool& refTaskPool();

private:
    TimeCriticalThreadList() = default;

    juce::OwnedArray<ThreadData> threads;

    JUCE_DECLARE_NON_COPYABLE (TimeCriticalThreadList)
};

} // namespace infra
