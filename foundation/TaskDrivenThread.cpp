#include "foundation/TaskDrivenThread.h"

#include "foundation/KzxLog.h"

#include <cxxabi.h>
#include <exception>
#include <mutex>
#include <vector>

namespace infra
{

juce::Thread::Priority toJucePriority (int priority) noexcept
{
    if (priority >= 10)
        return juce::Thread::Priority::highest;

    if (priority >= 8)
        return juce::Thread::Priority::high;

    if (priority >= 4)
        return juce::Thread::Priority::normal;

    if (priority >= 2)
        return juce::Thread::Priority::low;

    return juce::Thread::Priority::background;
}

//==============================================================================
namespace
{
std::mutex& orphanMutex()
{
    static std::mutex m;
    return m;
}

// Never destroyed: threads still running at exit stay reachable here.
std::vector<juce::Thread*>& orphans()
{
    static auto* list = new std::vector<juce::Thread*>();
    return *list;
}
} // namespace

void OrphanedThreads::adopt (juce::Thread* thread)
{
    if (thread == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> lock (orphanMutex());
        orphans().push_back (thread);
    }
    reapEnded();
}

void OrphanedThreads::reapEnded()
{
    std::vector<juce::Thread*> ended;
    {
        const std::lock_guard<std::mutex> lock (orphanMutex());
        auto& list = orphans();
        for (auto it = list.begin(); it != list.end();)
        {
            if ((*it)->isThreadRunning())
            {
                ++it;
                continue;
            }
            ended.push_back (*it);
            it = list.erase (it);
        }
    }
    for (auto* thread : ended)
        delete thread;
}

int OrphanedThreads::getNumKept()
{
    const std::lock_guard<std::mutex> lock (orphanMutex());
    return (int) orphans().size();
}

//==============================================================================
/**
    The thread that runs the task loop. It holds a reference to the box, so
    that it can outlive its owner when the owner gave up waiting for it; the
    hooks are called only while the owner is still there.
*/
class TaskDrivenThread::Loop : public juce::Thread
{
public:
    Loop (const juce::String& name, TaskDrivenThread& ownerToUse, AsyncTaskBox* box)
        : juce::Thread (name), taskBox (*box), boxReference (box), owner (&ownerToUse)
    {
    }

    /** From now on no hook is called: the owner is going. Waits for a hook
        that is running. */
    void forgetOwner()
    {
        const std::lock_guard<std::mutex> lock (ownerMutex);
        owner = nullptr;
    }

    std::atomic<bool> tasksPosted{false};

private:
    void run() override
    {
        taskBox.setThread (this, getThreadId());
        taskBox.setListener (&taskBox);

        // Once this thread has ended, its id may be handed to a new thread; a
        // box that still held it would run that thread's posts inline, on the
        // poster.
        struct ForgetThreadAtEnd
        {
            AsyncTaskBox& box;
            ~ForgetThreadAtEnd() { box.setThread (nullptr, nullptr); }
        } const forgetThreadAtEnd{taskBox};

        {
            const std::lock_guard<std::mutex> lock (ownerMutex);
            if (owner != nullptr && ! owner->onThreadStarted())
                return;
        }

        while (! threadShouldExit())
        {
            try
            {
                runOneTurn();
            }
            catch (const abi::__forced_unwind&)
            {
                throw; // the thread is being cancelled: let it unwind
            }
            catch (const std::exception& e)
            {
                KzxLog::printf ("Exception : %s : %s", e.what(), getThreadName().toRawUTF8());
            }
            catch (const char* text)
            {
                KzxLog::printf ("Exception : %s : %s", text != nullptr ? text : "", getThreadName().toRawUTF8());
            }
            catch (...)
            {
                KzxLog::printf ("Unknown exception : %s", getThreadName().toRawUTF8());
            }
        }

        const std::lock_guard<std::mutex> lock (ownerMutex);
        if (owner != nullptr)
            owner->onThreadAboutToEnd();
    }

    void runOneTurn()
    {
        if (! tasksPosted.load())
        {
            // A notify that came during the last batch left the event signalled,
            // so this returns at once and nothing posted waits for the time-out.
            if (! wait (kIdleWaitMs))
                return;
        }

        if (threadShouldExit())
            return;

        tasksPosted.store (false);
        taskBox.executeTasks (kMayBlock);
    }

    AsyncTaskBox& taskBox;
    const IAsyncTaskBox::Ptr boxReference;
    std::mutex ownerMutex; // held while a hook runs
    TaskDrivenThread* owner;
};

//==============================================================================
TaskDrivenThread::TaskDrivenThread (const juce::String& threadName, int stopTimeoutMsToUse)
    : juce::Thread (threadName), taskBox (new AsyncTaskBox (nullptr, nullptr, true)),
      nonBlockTaskBox (IAsyncTaskBox::Ptr (taskBox)),
      stopTimeoutMs (juce::jlimit (kMinStopTimeoutMs, kMaxStopTimeoutMs, stopTimeoutMsToUse)),
      loop (new Loop (threadName, *this, taskBox))
{
}

TaskDrivenThread::~TaskDrivenThread()
{
    if (loop != nullptr)
    {
        if (signalAndWaitForExit())
        {
            delete loop;
            loop = nullptr;
        }
        else
        {
            KZX_LOG_UNREACHED();
            letLoopGo();
        }
    }

    OrphanedThreads::reapEnded();

    // nonBlockTaskBox goes next and with it taskBox, together with every task
    // still queued (unrun) or left from the last batch, unless a loop that
    // overran still holds the box.
}

void TaskDrivenThread::letLoopGo()
{
    loop->forgetOwner();
    OrphanedThreads::adopt (loop);
    loop = nullptr;
}

bool TaskDrivenThread::stopTaskThread()
{
    if (signalAndWaitForExit())
        return true;

    KZX_LOG_UNREACHED();
    if (loop != nullptr)
        letLoopGo();
    return false;
}

bool TaskDrivenThread::signalAndWaitForExit (int timeoutMs)
{
    // juce::Thread::stopThread kills a thread that overruns its time-out. On
    // Linux that cancels it, and the forced unwind ends in JUCE's own catch-all
    // around run(), which aborts the process. So an overrun is only logged by
    // the caller, which then lets the loop go.
    if (loop == nullptr)
        return true;

    loop->signalThreadShouldExit();
    loop->notify();
    return loop->waitForThreadToExit (timeoutMs < 0 ? stopTimeoutMs : timeoutMs);
}

bool TaskDrivenThread::startThread()
{
    return loop != nullptr && loop->startThread();
}

bool TaskDrivenThread::startThread (juce::Thread::Priority priority)
{
    return loop != nullptr && loop->startThread (priority);
}

bool TaskDrivenThread::isThreadRunning() const
{
    return loop != nullptr && loop->isThreadRunning();
}

juce::Thread::ThreadID TaskDrivenThread::getThreadId() const noexcept
{
    return loop != nullptr ? loop->getThreadId() : nullptr;
}

bool TaskDrivenThread::threadShouldExit() const
{
    return loop == nullptr || loop->threadShouldExit();
}

void TaskDrivenThread::signalThreadShouldExit()
{
    if (loop != nullptr)
        loop->signalThreadShouldExit();
}

bool TaskDrivenThread::waitForThreadToExit (int timeOutMilliseconds) const
{
    return loop == nullptr || loop->waitForThreadToExit (timeOutMilliseconds);
}

void TaskDrivenThread::notify() const
{
    if (loop != nullptr)
        loop->notify();
}

bool TaskDrivenThread::stopThread (int timeOutMilliseconds)
{
    return signalAndWaitForExit (juce::jmax (0, timeOutMilliseconds));
}

void* TaskDrivenThread::getThreadIdToProcess() const
{
    return getThreadId();
}

juce::uint32 TaskDrivenThread::postTaskInternal (IAsyncTask* p_task, BlockingPermission permission)
{
    const auto result = nonBlockTaskBox.postTask (p_task, permission);

    // The box notifies the thread only once the thread gave it its listener;
    // a task queued while the thread was starting must not wait for the idle
    // time-out, so wake it here as well (a stray wake-up costs one empty turn).
    if (loop != nullptr)
    {
        loop->tasksPosted.store (true);
        loop->notify();
    }
    return result;
}

} // namespace infra
