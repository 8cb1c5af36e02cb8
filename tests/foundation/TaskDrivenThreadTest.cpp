/*
 * Tests a thread that runs posted tasks from its own queue: when tasks run, on which thread, in
 * what order, and when they are deleted. A test posts RecordingTask objects to a WorkerThread,
 * waits on an event that a task signals, then reads the TaskJournal to see what ran or was
 * destroyed. Tasks write to the journal even from their destructor, so the journal is declared
 * before the worker and outlives it. Further tests cover exceptions, the hooks, the limits of the
 * stop time-out, threads that outlast it and the mapping of priorities.
 */
#include "FoundationTestSupport.h"
#include "TaskTestSupport.h"

#include "foundation/TaskDrivenThread.h"

#include <stdexcept>
#include <thread>

using velio_test::contains;
using velio_test::LogCapture;
using velio_test::RecordingTask;
using velio_test::TaskJournal;

namespace
{
// Clearly below the thread's 1000 ms idle wait: a task that arrives within it
// did not sit out an idle time-out. Only the absence of that wait is judged.
constexpr int kPromptMs = 700;
// Long enough for anything that must happen at all.
constexpr int kEventuallyMs = 10000;

// A minimal task thread that counts the calls of its hooks and can be told to refuse its start.
// The counters are atomic because the hooks run on the worker while the test thread reads them.
class WorkerThread : public infra::TaskDrivenThread
{
public:
    explicit WorkerThread (const juce::String& name = "WorkerThread", int stopTimeoutMs = 3000,
                           bool startAllowed = true)
        : infra::TaskDrivenThread (name, stopTimeoutMs), allowStart (startAllowed)
    {
    }

    // The thread must stop here and not in the base destructor: by then the counters and the
    // overridden hooks of this class would already be gone, while the thread could still use them.
    ~WorkerThread() override { stopTaskThread(); }

    std::atomic<int> started{0};
    std::atomic<int> aboutToEnd{0};

protected:
    bool onThreadStarted() override
    {
        ++started;
        // False ends the thread before it runs a task.
        return allowStart;
    }

    void onThreadAboutToEnd() override { ++aboutToEnd; }

private:
    const bool allowStart;
};

// A task that signals an event when it ran, for the test thread to wait on.
juce::uint32 postSignalling (infra::IAsyncTaskBox& box, TaskJournal& journal, int id, juce::WaitableEvent& ran,
                             std::function<void()> work = {})
{
    // The event is signalled after the work, so whatever the work wrote can be read once the wait
    // returns. The work is copied into the task, but the event is held by reference and must still
    // exist when the task runs. The result is that of postTask, the task's serial number.
    return box.postTask (new RecordingTask (journal, id,
                                            [&ran, work]
                                            {
                                                if (work)
                                                    work();
                                                ran.signal();
                                            }),
                         infra::IAsyncTaskBox::kDependOnThread);
}

using TaskDrivenThread = velio_test::WithMessageManager;
} // namespace

//==============================================================================
TEST_F (TaskDrivenThread, ATaskPostedBeforeTheThreadStartsRunsOnItsFirstTurnWithoutTheIdleWait)
{
    // Locals are destroyed in reverse order, so the worker stops first, while the journal and the
    // event its tasks refer to still exist.
    TaskJournal journal;
    juce::WaitableEvent ran;
    WorkerThread worker;

    // There is no thread to compare a caller with yet, so the task posted next is queued and not
    // run on the spot.
    EXPECT_EQ (worker.getThreadIdToProcess(), nullptr);
    EXPECT_NE (postSignalling (worker, journal, 1, ran), 0u);
    EXPECT_FALSE (journal.hasRun (1));

    worker.startThread();
    // The task was in the queue before the thread could wait for anything. A thread that began
    // with its 1000 ms wait would miss the 700 ms allowed here.
    EXPECT_TRUE (ran.wait (kPromptMs));
    EXPECT_EQ (journal.threadOf (1, false), worker.getThreadId());
    EXPECT_EQ (worker.getThreadIdToProcess(), worker.getThreadId());
}

TEST_F (TaskDrivenThread, ATaskPostedWhileTheThreadIdlesWakesItAtOnce)
{
    TaskJournal journal;
    juce::WaitableEvent ran;
    WorkerThread worker;
    worker.startThread();

    // let it settle into its idle wait first
    juce::WaitableEvent settled;
    // This task proves that the loop is running; the short sleep after it gives the thread time to
    // find its queue empty and begin to wait.
    postSignalling (worker, journal, 1, settled);
    ASSERT_TRUE (settled.wait (kEventuallyMs));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    postSignalling (worker, journal, 2, ran);
    EXPECT_TRUE (ran.wait (kPromptMs));
}

TEST_F (TaskDrivenThread, ANotifyDuringABatchIsNotLost)
{
    TaskJournal journal;
    // A handshake: firstRunning tells the test that the batch has begun, and mayFinish keeps task
    // 1 inside it until task 2 has been posted.
    juce::WaitableEvent firstRunning, mayFinish, secondRan;
    WorkerThread worker;
    worker.startThread();

    worker.postTask (new RecordingTask (journal, 1,
                                        [&]
                                        {
                                            firstRunning.signal();
                                            mayFinish.wait (kEventuallyMs);
                                        }),
                     infra::IAsyncTaskBox::kDependOnThread);
    ASSERT_TRUE (firstRunning.wait (kEventuallyMs));

    // posted while task 1 still runs: its notify arrives during the batch
    postSignalling (worker, journal, 2, secondRan);
    mayFinish.signal();

    // Were the notify forgotten at the end of the batch, task 2 would run only after the 1000 ms
    // idle wait, later than the 700 ms allowed.
    EXPECT_TRUE (secondRan.wait (kPromptMs));
    EXPECT_EQ (journal.ran(), (std::vector<int>{1, 2}));
}

TEST_F (TaskDrivenThread, ATaskPostedFromItsOwnThreadRunsInsideThePostingTaskAndIsDeletedBeforePostTaskReturns)
{
    TaskJournal journal;
    juce::WaitableEvent outerRan;
    WorkerThread worker;
    worker.startThread();

    // Written on the worker and read by the test after outerRan has been waited for. That event
    // orders the accesses, so plain variables are enough.
    juce::uint32 innerSerial = 0, innerResult = 0;
    bool innerRanBeforeReturn = false, innerDeletedBeforeReturn = false;

    postSignalling (worker, journal, 1, outerRan,
                    [&]
                    {
                        auto* inner = new RecordingTask (journal, 2);
                        // Read before posting, because the task is deleted by the time postTask
                        // returns and the pointer must not be used after that.
                        innerSerial = inner->serialNumber;
                        innerResult = worker.postTask (inner, infra::IAsyncTaskBox::kDependOnThread);
                        innerRanBeforeReturn = journal.hasRun (2);
                        innerDeletedBeforeReturn = journal.wasDestroyed (2);
                    });

    ASSERT_TRUE (outerRan.wait (kEventuallyMs));
    EXPECT_EQ (innerResult, innerSerial);
    EXPECT_TRUE (innerRanBeforeReturn);
    EXPECT_TRUE (innerDeletedBeforeReturn);
    // A task enters its id before it does its work, so the outer task comes first although the
    // inner one finishes earlier.
    EXPECT_EQ (journal.ran(), (std::vector<int>{1, 2}));
}

TEST_F (TaskDrivenThread, ATaskThatRanIsDeletedOnItsThreadByTheNextTakeOut)
{
    TaskJournal journal;
    juce::WaitableEvent firstRan, laterRan;
    WorkerThread worker;
    worker.startThread();

    postSignalling (worker, journal, 1, firstRan);
    ASSERT_TRUE (firstRan.wait (kEventuallyMs));

    bool firstDeletedBeforeLater = false;
    // Taking out task 2 is what deletes task 1, so the deletion must already be in the journal
    // when task 2 does its work.
    postSignalling (worker, journal, 2, laterRan, [&] { firstDeletedBeforeLater = journal.wasDestroyed (1); });
    ASSERT_TRUE (laterRan.wait (kEventuallyMs));

    EXPECT_TRUE (firstDeletedBeforeLater);
    // The second argument asks for the destruction entry, so this is the thread that deleted the
    // task, not the one that ran it.
    EXPECT_EQ (journal.threadOf (1, true), worker.getThreadId());
}

TEST_F (TaskDrivenThread, TasksLeftInTheBoxAreDeletedUnrunWithTheThreadObject)
{
    TaskJournal journal;
    {
        // The inner scope destroys the worker, and its queue with it, before the journal is
        // examined.
        WorkerThread neverStarted;
        neverStarted.postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
        neverStarted.postTask (new RecordingTask (journal, 2), infra::IAsyncTaskBox::kDependOnThread);
    }

    EXPECT_TRUE (journal.ran().empty());
    EXPECT_TRUE (journal.wasDestroyed (1));
    EXPECT_TRUE (journal.wasDestroyed (2));
}

TEST_F (TaskDrivenThread, TasksFromSeveralPostersKeepEachPostersOrder)
{
    constexpr int kPosters = 4;
    // Must stay below 100000, the factor that keeps the posters apart in the task ids. Poster 3's
    // last task is 3 * 100000 + 199 = 300199, which splits back into 3 and 199.
    constexpr int kEach = 200;
    TaskJournal journal;
    juce::WaitableEvent allRan;
    std::atomic<int> count{0};
    WorkerThread worker;
    worker.startThread();

    std::vector<std::thread> posters;

    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back (
            [&, p]
            {
                for (int i = 0; i < kEach; ++i)
                    worker.postTask (new RecordingTask (journal, p * 100000 + i,
                                                        [&]
                                                        {
                                                            // The increment is atomic, so exactly one task sees
                                                            // the total of 4 * 200 = 800 and signals.
                                                            if (++count == kPosters * kEach)
                                                                allRan.signal();
                                                        }),
                                     infra::IAsyncTaskBox::kDependOnThread);
            });

    for (auto& poster : posters)
        poster.join();

    ASSERT_TRUE (allRan.wait (kEventuallyMs));

    // The last number seen from each poster; -1 lets its first task, number 0, pass the
    // comparison.
    std::vector<int> last (kPosters, -1);

    for (const auto id : journal.ran())
    {
        const auto p = static_cast<size_t> (id / 100000);
        // Only the order within one poster is checked. The tasks of different posters may mix in
        // any way.
        EXPECT_GT (id % 100000, last[p]);
        last[p] = id % 100000;
    }
}

//==============================================================================
struct ThrowCase
{
    const char* name;
    // Runs as the work of a task on the worker thread, so the exception has to be caught there;
    // one that left the thread function would end the program.
    std::function<void()> doThrow;
    const char* expectedLine;
};

void PrintTo (const ThrowCase& c, std::ostream* os)
{
    *os << c.name;
}

// Holds the JUCE initialiser itself: deriving from WithMessageManager as well would bring in
// testing::Test a second time beside the one in TestWithParam.
class TaskDrivenThreadExceptions : public testing::TestWithParam<ThrowCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

TEST_P (TaskDrivenThreadExceptions, AThrowingTaskIsLoggedItsBatchIsAbandonedAndLaterTasksRun)
{
    TaskJournal journal;
    juce::WaitableEvent laterRan;
    // The thread's name ends each expected log line.
    WorkerThread worker ("HidSequenceManager");

    // posted before the start, so that the three form one batch
    worker.postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
    worker.postTask (new RecordingTask (journal, 2, GetParam().doThrow), infra::IAsyncTaskBox::kDependOnThread);
    worker.postTask (new RecordingTask (journal, 3), infra::IAsyncTaskBox::kDependOnThread);

    bool thirdDeletedBeforeLater = false;
    // Starts before the thread does, since the exception may be logged at any moment after that.
    LogCapture capture;
    worker.startThread();

    // wait until the batch is over before posting the next task
    for (int i = 0; i < 1000 && ! journal.hasRun (2); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // Task 3 was in the batch that task 2 broke off. It must be deleted without having run, and
    // that must have happened by the time task 4 does its work.
    postSignalling (worker, journal, 4, laterRan, [&] { thirdDeletedBeforeLater = journal.wasDestroyed (3); });
    const bool laterRanOk = laterRan.wait (kEventuallyMs);
    const auto output = capture.take();

    // Checked only after the capture has been taken, so that a failure here does not lose the log
    // text.
    ASSERT_TRUE (laterRanOk);
    EXPECT_TRUE (contains (output, GetParam().expectedLine)) << output;
    EXPECT_EQ (journal.ran(), (std::vector<int>{1, 2, 4}));
    EXPECT_TRUE (thirdDeletedBeforeLater);
}

// One case for each way of reporting: a std::exception gives its what() text, a C string gives
// itself, and another type, here an int, has no text and gets the fixed line.
INSTANTIATE_TEST_SUITE_P (
    ThrownKinds, TaskDrivenThreadExceptions,
    testing::Values (ThrowCase{"StdException", [] { throw std::runtime_error ("device gone"); },
                               "Exception : device gone : HidSequenceManager\n"},
                     ThrowCase{"CString", [] { throw "bad block"; }, "Exception : bad block : HidSequenceManager\n"},
                     ThrowCase{"Other", [] { throw 42; }, "Unknown exception : HidSequenceManager\n"}),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct TimeoutCase
{
    int requested;
    int used;
};

void PrintTo (const TimeoutCase& c, std::ostream* os)
{
    *os << c.requested << " ms";
}

class TaskDrivenThreadStopTimeout : public testing::TestWithParam<TimeoutCase>
{
};

TEST_P (TaskDrivenThreadStopTimeout, IsClampedTo10Through30000Milliseconds)
{
    // The thread is not started: the constructor alone has to bring the value into range.
    WorkerThread worker ("clamp", GetParam().requested);
    EXPECT_EQ (worker.getStopTimeoutMs(), GetParam().used);
}

// Both limits are tested with a value outside them: 5 and -1 rise to 10, 30001 falls to 30000, and
// the limits themselves stay as they are.
INSTANTIATE_TEST_SUITE_P (Range, TaskDrivenThreadStopTimeout,
                          testing::Values (TimeoutCase{5, 10}, TimeoutCase{-1, 10}, TimeoutCase{10, 10},
                                           TimeoutCase{3000, 3000}, TimeoutCase{30000, 30000},
                                           TimeoutCase{30001, 30000}));

//==============================================================================
TEST_F (TaskDrivenThread, HooksRunAroundTheTaskLoop)
{
    TaskJournal journal;
    juce::WaitableEvent ran;
    WorkerThread worker;
    worker.startThread();
    postSignalling (worker, journal, 1, ran);
    ASSERT_TRUE (ran.wait (kEventuallyMs));

    EXPECT_EQ (worker.started.load(), 1);
    EXPECT_EQ (worker.aboutToEnd.load(), 0);
    // True means that the thread has ended within the time, so the end hook must have been called
    // when the next line reads its counter.
    EXPECT_TRUE (worker.stopThread (kEventuallyMs));
    EXPECT_EQ (worker.aboutToEnd.load(), 1);
}

TEST_F (TaskDrivenThread, ARefusedStartEndsTheThreadWithoutRunningTasksOrTheEndHook)
{
    TaskJournal journal;
    WorkerThread worker ("refusing", 3000, false);
    worker.postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
    worker.startThread();

    // Nobody asks the thread to stop; it has to end by itself because onThreadStarted returned
    // false.
    EXPECT_TRUE (worker.waitForThreadToExit (kEventuallyMs));
    EXPECT_EQ (worker.started.load(), 1);
    EXPECT_EQ (worker.aboutToEnd.load(), 0);
    // The task stays in the queue and is deleted with the worker.
    EXPECT_TRUE (journal.ran().empty());
}

//==============================================================================
namespace
{
// An owner that moves its operation onto its own thread with an operation-local task.
class Recorder : public infra::TaskDrivenThread
{
public:
    Recorder() : infra::TaskDrivenThread ("Recorder", 3000) {}
    ~Recorder() override { stopTaskThread(); }

    void record (int number, juce::String text)
    {
        // Decides which of two passes this is. A caller on another thread posts a task and
        // returns; the task then calls record again on the owner's thread, where the ids match and
        // the work below is done. Before the thread has started its id is null, so such a call is
        // posted too.
        if (juce::Thread::getCurrentThreadId() != getThreadIdToProcess())
        {
            // A local class can stand beside the operation it repeats. Its tuple holds the int and
            // the string by value, so the arguments do not depend on the caller's variables.
            class Task : public infra::AsyncTaskWithArgs<Recorder, std::tuple<int, juce::String>>
            {
            public:
                using AsyncTaskWithArgs::AsyncTaskWithArgs;
                void execute() override { owner->record (std::get<0> (args), std::get<1> (args)); }
            };

            postTask (new Task (this, std::make_tuple (number, text)), kDependOnThread);
            return;
        }

        recordedOn = juce::Thread::getCurrentThreadId();
        // A plain string without a lock: it is written before done is signalled and must be read
        // only after done has been waited for.
        recorded = juce::String (number) + " " + text;
        done.signal();
    }

    juce::WaitableEvent done;
    std::atomic<void*> recordedOn{nullptr};
    juce::String recorded;
};
} // namespace

TEST_F (TaskDrivenThread, AnOperationCalledFromAnotherThreadRunsOnTheOwnersThreadWithCopiesOfItsArguments)
{
    Recorder recorder;
    recorder.startThread();

    {
        juce::String text ("pattern");
        recorder.record (7, text);
        // The caller's string changes while the task may still be waiting; a task that held a
        // reference could record the new text.
        text = "changed after the call";
    }

    ASSERT_TRUE (recorder.done.wait (kEventuallyMs));
    EXPECT_EQ (recorder.recordedOn.load(), recorder.getThreadId());
    EXPECT_EQ (recorder.recorded, "7 pattern");
}

//==============================================================================
struct PriorityCase
{
    int level;
    juce::Thread::Priority priority;
};

void PrintTo (const PriorityCase& c, std::ostream* os)
{
    *os << "level " << c.level;
}

class ThreadPriorityMapping : public testing::TestWithParam<PriorityCase>
{
};

TEST_P (ThreadPriorityMapping, MapsTheProgramsLevelsOntoJucePriorities)
{
    EXPECT_EQ (infra::toJucePriority (GetParam().level), GetParam().priority);
}

// The levels at the edges of each band: 10 alone is highest, 9 and 8 are high, 7 and 4 normal, 3
// and 2 low, 1 and 0 background.
INSTANTIATE_TEST_SUITE_P (
    Levels, ThreadPriorityMapping,
    testing::Values (PriorityCase{10, juce::Thread::Priority::highest}, PriorityCase{9, juce::Thread::Priority::high},
                     PriorityCase{8, juce::Thread::Priority::high}, PriorityCase{7, juce::Thread::Priority::normal},
                     PriorityCase{4, juce::Thread::Priority::normal}, PriorityCase{3, juce::Thread::Priority::low},
                     PriorityCase{2, juce::Thread::Priority::low}, PriorityCase{1, juce::Thread::Priority::background},
                     PriorityCase{0, juce::Thread::Priority::background}));

//==============================================================================
// A stuck task must not keep quit from ending: after the stop time-out the
// thread is logged and let go, never killed under its running task, and it
// never touches the object that was destroyed meanwhile (the sanitizer build
// sees any such use).
TEST_F (TaskDrivenThread, AThreadThatOverrunsItsStopTimeOutIsLoggedAndLetGoWhileItsTaskFinishes)
{
    // These and the closure below live outside the scope of the worker, because the stuck task
    // goes on using them after the worker object has been destroyed.
    TaskJournal journal;
    juce::WaitableEvent running, release;
    std::atomic<bool> finished{false};

    const auto overrunTheStop = [&]
    {
        running.signal();
        // Stuck until the test lets it go, long after the 10 ms stop time-out.
        release.wait (kEventuallyMs);
        finished = true;
    };

    LogCapture capture;
    // Runs at once; its purpose is to destroy the worker on leaving the scope. The time returned
    // is read before that destructor runs, so the difference taken at the end includes the
    // destruction.
    const auto destroyedAt = [&]
    {
        // 10 ms is the shortest stop time-out that the clamping lets through.
        WorkerThread worker ("slow", 10);
        worker.startThread();
        worker.postTask (new RecordingTask (journal, 1, overrunTheStop), infra::IAsyncTaskBox::kDependOnThread);
        worker.postTask (new RecordingTask (journal, 2), infra::IAsyncTaskBox::kDependOnThread);
        // Without this wait the stop could come before task 1 has begun, and there would be no
        // stuck task to let go.
        EXPECT_TRUE (running.wait (kEventuallyMs));
        return juce::Time::getMillisecondCounter();
    }();
    const auto output = capture.take();

    EXPECT_FALSE (finished.load()) << "destruction waited for the stuck task";
    EXPECT_TRUE (contains (output, "infra::TaskDrivenThread::stopTaskThread() - 1\n")) << output;
    // The count belongs to no single worker object, so the 1 expected here relies on no thread
    // being left over from earlier.
    EXPECT_EQ (infra::OrphanedThreads::getNumKept(), 1);

    release.signal();
    // Looks every 5 ms, for up to 10 s. The thread needs a moment to end after the release, and
    // reapEnded takes it off the count only once it has.
    for (int waited = 0; waited < kEventuallyMs && infra::OrphanedThreads::getNumKept() > 0; waited += 5)
    {
        juce::Thread::sleep (5);
        infra::OrphanedThreads::reapEnded();
    }
    EXPECT_TRUE (finished.load());
    EXPECT_EQ (infra::OrphanedThreads::getNumKept(), 0);
    EXPECT_TRUE (journal.wasDestroyed (1));
    EXPECT_FALSE (journal.hasRun (2)) << "a thread that was let go runs nothing more";
    EXPECT_TRUE (journal.wasDestroyed (2));
    // The task's own wait gives up after the same 10 s, so a shorter total shows that the release
    // ended it. Unsigned subtraction stays right when the millisecond counter wraps.
    EXPECT_LT (juce::Time::getMillisecondCounter() - destroyedAt, (juce::uint32) kEventuallyMs);
}

TEST_F (TaskDrivenThread, ATaskPostedAfterTheThreadEndedIsQueuedNotRunOnThePoster)
{
    TaskJournal journal;
    juce::WaitableEvent ran;
    WorkerThread worker;
    worker.startThread();
    postSignalling (worker, journal, 1, ran);
    ASSERT_TRUE (ran.wait (kEventuallyMs));
    ASSERT_TRUE (worker.stopThread (kEventuallyMs));

    // Threads started later often reuse the ended thread's id.
    for (int i = 0; i < 20; ++i)
    {
        std::thread poster (
            [&, i] { worker.postTask (new RecordingTask (journal, 100 + i), infra::IAsyncTaskBox::kDependOnThread); });
        // Joined before the next one starts, so that the system is free to give out the same id
        // again. Twenty rounds make a reuse of the worker's id likely.
        poster.join();
    }

    // A worker that still compared callers with its old id would take such a poster for itself and
    // run the task inside postTask, as it does for a task posted from its own thread.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE (journal.hasRun (100 + i)) << i;
}
