#include "foundation/TaskDrivenThread.h"

#include "foundation/KzxLog.h"

#include <cxxabi.h>
#include <exception>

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

TaskDrivenThread::TaskDrivenThread (const juce::String& threadName, int stopTimeoutMsToUse)
    : juce::Thread (threadName),
      taskBox (new AsyncTaskBox (nullptr, nullptr, true)),
      nonBlockTaskBox (IAsyncTaskBox::Ptr (taskBox)),
      stopTimeoutMs (juce::jlimit (kMinStopTimeoutMs, kMaxStopTimeoutMs, stopTimeoutMsToUse))
{
}

TaskDrivenThread::~TaskDrivenThread()
{
    if (! signalAndWaitForExit())
    {
        KZX_LOG_UNREACHED();
        waitForThreadToExit (-1);
    }

    // nonBlockTaskBox goes next and takes taskBox with it, together with
    // every task still queued (unrun) or left from the last batch.
}

bool TaskDrivenThread::stopTaskThread()
{
    if (signalAndWaitForExit())
        return true;

    KZX_LOG_UNREACHED();
    waitForThreadToExit (-1);
    return false;
}

bool TaskDrivenThread::signalAndWaitForExit (int timeoutMs)
{
    // juce::Thread::stopThread kills a thread that overruns its time-out. On
    // Linux that cancels it, and the forced unwind ends in JUCE's own catch-all
    // around run(), which aborts the process. So an overrun is only logged by
    // the caller, which then waits for the thread: the object must outlive it.
    signalThreadShouldExit();
    notify();
    return waitForThreadToExit (timeoutMs < 0 ? stopTimeoutMs : timeoutMs);
}

void* TaskDrivenThread::getThreadIdToProcess() const
{
    return getThreadId();
}

juce::uint32 TaskDrivenThread::postTaskInternal (IAsyncTask* p_task, BlockingPermission permission)
{
    const auto result = nonBlockTaskBox.postTask (p_task, permission);
    tasksPosted.store (true);

    // The box notifies the thread only once the thread gave it its listener;
    // a task queued while the thread was starting must not wait for the idle
    // time-out, so wake it here as well (a stray wake-up costs one empty turn).
    notify();
    return result;
}

void TaskDrivenThread::run()
{
    taskBox->setThread (this, getThreadId());
    taskBox->setListener (taskBox);

    // Once this thread has ended, its id may be handed to a new thread; a box
    // that still held it would run that thread's posts inline, on the poster.
    struct ForgetThreadAtEnd
    {
        AsyncTaskBox& box;
        ~ForgetThreadAtEnd() { box.setThread (nullptr, nullptr); }
    } const forgetThreadAtEnd { *taskBox };

    if (! onThreadStarted())
        return;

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

    onThreadAboutToEnd();
}

void TaskDrivenThread::runOneTurn()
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
    taskBox->executeTasks (kMayBlock);
}

} // namespace infra
