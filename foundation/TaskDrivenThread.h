#pragma once

#include "foundation/AsyncTaskBox.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace infra
{

/** Maps the program's thread priorities 0..10 onto JUCE's: 10 highest, 8-9
    high, 4-7 normal, 2-3 low, 0-1 background (values outside are clamped). */
juce::Thread::Priority toJucePriority (int priority) noexcept;

/**
    Keeps thread objects that overran their stop alive until they have ended,
    then deletes them. A juce::Thread cannot be destroyed while it runs (its
    destructor waits for good), so an owner that gave up waiting hands its
    thread over here instead of deleting it: quit goes on, and the thread never
    runs on freed memory. Threads: any.
*/
class OrphanedThreads
{
public:
    /** Takes ownership of a thread that is still running (or has ended). */
    static void adopt (juce::Thread* thread);

    /** Deletes every adopted thread that has ended. */
    static void reapEnded();

    /** How many adopted threads are still kept (for tests). */
    static int getNumKept();
};

/**
    A thread that runs the tasks posted to it, in batches.

    Tasks may be posted before the thread starts; they run on its first turn.
    The thread sleeps at most 1000 ms at a time and wakes at once when a task
    arrives. A task that throws is logged to the debug output; the rest of its
    batch is dropped (deleted unrun at the next take-out), later tasks run.
    A task that ran is deleted when the next batch is taken out, or with the
    thread object.

    The task loop runs on a thread object of its own (Loop), which holds what
    the loop uses: the task box and the posted flag. Subclasses start it with
    startThread (with toJucePriority for the program's priority levels) and
    stop it in their own destructor with stopTaskThread() or
    signalAndWaitForExit(), because the hooks and the tasks use the subclass.
    This destructor stops it as well, with the stop time-out given at
    construction (clamped to 10..30000 ms). A thread that did not stop in time
    is logged and never killed; destruction goes on without it: the loop is
    handed to OrphanedThreads with its box, calls no hook any more, runs no
    further task, and is deleted once its running task has returned.

    The juce::Thread base names the thread; the operations of it that concern
    the running thread are answered for the loop by the ones declared here.

    Threads: postTask from any thread; the hooks and the box's consumer side
    on the loop's thread only; the posted flag crosses threads atomically.
*/
class TaskDrivenThread : public IAsyncTaskBox, public juce::Thread
{
public:
    static constexpr int kMinStopTimeoutMs = 10;
    static constexpr int kMaxStopTimeoutMs = 30000;
    static constexpr int kIdleWaitMs = 1000;

    TaskDrivenThread (const juce::String& threadName, int stopTimeoutMsToUse);
    ~TaskDrivenThread() override;

    void* getThreadIdToProcess() const override;

    int getStopTimeoutMs() const noexcept { return stopTimeoutMs; }

    // The running thread is the loop's.
    bool startThread();
    bool startThread (juce::Thread::Priority priority);
    bool isThreadRunning() const;
    juce::Thread::ThreadID getThreadId() const noexcept;
    bool threadShouldExit() const;
    void signalThreadShouldExit();
    bool waitForThreadToExit (int timeOutMilliseconds) const;
    void notify() const;

    /** Tells the thread to exit and waits up to the time-out; never kills it.
        True when it stopped. */
    bool stopThread (int timeOutMilliseconds);

protected:
    juce::uint32 postTaskInternal (IAsyncTask* p_task, BlockingPermission permission) override;

    /** Tells the thread to exit and waits for it up to the stop time-out. A
        thread that did not stop in time is logged and let go: it is never
        waited for again, so its tasks and hooks must not rely on this object
        any more. True when it stopped in time. */
    bool stopTaskThread();

    /** Tells the thread to exit and waits up to timeoutMs (the stop time-out
        when negative); true when it stopped. Never kills the thread: a caller
        that sees false logs the overrun under its own name and goes on. */
    bool signalAndWaitForExit (int timeoutMs = -1);

    /** Called first on the new thread; false ends the thread at once. */
    virtual bool onThreadStarted() { return true; }

    /** Called on the thread after its task loop ended. */
    virtual void onThreadAboutToEnd() {}

    /** juce::Thread's own entry, never started: the loop runs on Loop. */
    void run() final {}

private:
    class Loop;
    friend class Loop;

    void letLoopGo();

    AsyncTaskBox* const taskBox;     // also held by the loop
    NonBlockTaskBox nonBlockTaskBox; // holds taskBox
    const int stopTimeoutMs;
    Loop* loop; // owned; handed to OrphanedThreads when it overran

    JUCE_DECLARE_NON_COPYABLE (TaskDrivenThread)
};

} // namespace infra
