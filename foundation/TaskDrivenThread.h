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
    A thread that runs the tasks posted to it, in batches.

    Tasks may be posted before the thread starts; they run on its first turn.
    The thread sleeps at most 1000 ms at a time and wakes at once when a task
    arrives. A task that throws is logged to the debug output; the rest of its
    batch is dropped (deleted unrun at the next take-out), later tasks run.
    A task that ran is deleted when the next batch is taken out, or with the
    thread object.

    Subclasses start the thread (startThread, with toJucePriority for the
    program's priority levels) and stop it in their own destructor with
    stopTaskThread(), because the hooks and the tasks running on the thread
    use the subclass. This destructor stops it as well, with the
    stop time-out given at construction (clamped to 10..30000 ms); a thread
    that did not stop in time is logged and waited for, never killed.

    Threads: postTask from any thread; run, the hooks and the box's consumer
    side on this thread only; tasksPosted crosses threads atomically.
*/
class TaskDrivenThread : public IAsyncTaskBox,
                         public juce::Thread
{
public:
    static constexpr int kMinStopTimeoutMs = 10;
    static constexpr int kMaxStopTimeoutMs = 30000;
    static constexpr int kIdleWaitMs = 1000;

    TaskDrivenThread (const juce::String& threadName, int stopTimeoutMsToUse);
    ~TaskDrivenThread() override;

    void* getThreadIdToProcess() const override;

    int getStopTimeoutMs() const noexcept { return stopTimeoutMs; }

protected:
    juce::uint32 postTaskInternal (IAsyncTask* p_task, BlockingPermission permission) override;

    /** Tells the thread to exit and waits for it. A thread that did not stop
        within the stop time-out is logged and then waited for (never killed:
        its tasks and hooks use this object). True when it stopped in time. */
    bool stopTaskThread();

    /** Tells the thread to exit and waits up to timeoutMs (the stop time-out
        when negative); true when it stopped. Never kills the thread: a caller
        that sees false logs the overrun under its own name and waits on. */
    bool signalAndWaitForExit (int timeoutMs = -1);

    /** Called first on the new thread; false ends the thread at once. */
    virtual bool onThreadStarted() { return true; }

    /** Called on the thread after its task loop ended. */
    virtual void onThreadAboutToEnd() {}

    void run() override;

private:
    void runOneTurn();

    AsyncTaskBox* const taskBox;     // lives exactly as long as nonBlockTaskBox holds it
    NonBlockTaskBox nonBlockTaskBox; // the only reference to taskBox
    const int stopTimeoutMs;
    std::atomic<bool> tasksPosted { false };

    JUCE_DECLARE_NON_COPYABLE (TaskDrivenThread)
};

} // namespace infra
