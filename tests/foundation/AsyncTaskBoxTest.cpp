/*
 * Checks how task boxes queue, run and destroy the tasks posted to them, and how they tell a
 * listener or a thread about new work. Tasks report to a TaskJournal by id, so a test can post,
 * drain the box with executeTasks and then ask which ids ran and which were destroyed. Ownership
 * runs through these tests: a post answered with the task's serial number has passed the task to
 * the box, while an answer of 0 leaves it with the poster. Contention is produced by holding the
 * box's lock from the test itself. The last tests cover the forwarding box and the list of
 * time-critical threads.
 */
#include "FoundationTestSupport.h"
#include "TaskTestSupport.h"

#include "foundation/AsyncTaskBox.h"

#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

using velio_test::contains;
using velio_test::LogCapture;
using velio_test::RecordingTask;
using velio_test::TaskJournal;

namespace
{
// A box whose lock a test can hold, to see what posters and the consumer do then.
class LockableBox : public infra::AsyncTaskBox
{
public:
    // With a null thread id the box has no thread of its own, so a post from the test thread is
    // queued rather than run in place, and the test decides when to drain it.
    LockableBox() : infra::AsyncTaskBox (nullptr, nullptr, false) {}

    // Pair each call with releaseLock. In between, the holding thread may use only calls that give
    // up when the lock is taken; one that waits would wait for its own caller.
    void holdLock() { spinLock.enter(); }
    void releaseLock() { spinLock.exit(); }
};

// The count is a plain int without synchronisation, so the tests that use this listener post from
// the test thread alone.
class CountingListener : public infra::IAsyncTaskBox::Listener
{
public:
    void onTaskPosted() override { ++calls; }
    int calls = 0;
};

// Makes a living object fail the existence test by overwriting its marker, or repairs it when
// given kAliveMarker. The value goes into the first four bytes of the ExistenceConfirmable part,
// so the marker has to stay the first thing stored there.
void breakMarker (infra::ExistenceConfirmable& object, std::uint32_t value)
{
    std::memcpy (static_cast<void*> (&object), &value, sizeof (value));
}

using SerialNumbered = velio_test::WithMessageManager;
using AsyncTaskBox = velio_test::WithMessageManager;
using NonBlockTaskBox = velio_test::WithMessageManager;
using TimeCriticalThreadList = velio_test::WithMessageManager;

// Every box is created on the heap: boxes are reference counted.
juce::ReferenceCountedObjectPtr<LockableBox> makeBox()
{
    // The returned pointer holds the first reference. Clearing it, or leaving its scope, therefore
    // destroys the box unless something else has taken a reference.
    return juce::ReferenceCountedObjectPtr<LockableBox> (new LockableBox());
}
} // namespace

//==============================================================================
TEST_F (SerialNumbered, EachTaskTakesTheNextNumber)
{
    // The numbers come from one counter shared by the whole program, so the exact steps of one
    // hold because nothing else creates a task between these three lines.
    TaskJournal journal;
    RecordingTask first (journal, 1);
    RecordingTask second (journal, 2);
    RecordingTask third (journal, 3);

    EXPECT_NE (first.serialNumber, 0u);
    EXPECT_EQ (second.serialNumber, first.serialNumber + 1);
    EXPECT_EQ (third.serialNumber, first.serialNumber + 2);
}

TEST_F (SerialNumbered, NumbersStayUniqueWhenManyThreadsCreateTasks)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    // One slot per thread, all made before the threads start. Each thread then appends to its own
    // inner vector and the outer one is not resized, so no lock is needed.
    std::vector<std::vector<juce::uint32>> numbers (kThreads);
    std::vector<std::thread> threads;

    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back (
            [&numbers, t]
            {
                // A journal for each thread keeps the ids apart, as every thread uses the same
                // range from 0 to 499.
                TaskJournal journal;

                for (int i = 0; i < kEach; ++i)
                {
                    // The task dies at the end of each round, perhaps freeing the same stack
                    // address for the next one; its number must still not come back.
                    RecordingTask task (journal, i);
                    numbers[static_cast<size_t> (t)].push_back (task.serialNumber);
                }
            });

    for (auto& thread : threads)
        thread.join();

    std::set<juce::uint32> all;

    for (const auto& list : numbers)
        all.insert (list.begin(), list.end());

    // The set drops duplicates, so it reaches 8 * 500 = 4000 entries only when no two tasks shared
    // a number.
    EXPECT_EQ (all.size(), static_cast<size_t> (kThreads * kEach));
}

// 0 is the answer for a refused task: a task numbered 0 that a box queued
// would be deleted by its poster while the box still holds it.
TEST_F (SerialNumbered, AWrappingCounterSkipsTheNumbersThatMeanRefusedAndNullTask)
{
    TaskJournal journal;
    const auto saved = infra::TaskSerialNumbered::totalSerialNumber.get();
    // From 0xFFFFFFFE the next two values would be 0xFFFFFFFF, the answer for a null task, and 0,
    // the answer for a refused one. Both are passed over, which gives the task number 1.
    infra::TaskSerialNumbered::totalSerialNumber = 0xFFFFFFFEu;
    auto* wrapped = new RecordingTask (journal, 1);
    // Put back before anything is checked, so that a failing expectation cannot leave the shared
    // counter near its wrap for later tests.
    infra::TaskSerialNumbered::totalSerialNumber = saved;
    EXPECT_EQ (wrapped->serialNumber, 1u);

    auto box = makeBox();
    EXPECT_TRUE (
        box->postOwnedTask (std::unique_ptr<infra::IAsyncTask> (wrapped), infra::IAsyncTaskBox::kDependOnThread));
    EXPECT_EQ (box->getNumPendingTasks(), 1);
    EXPECT_FALSE (journal.wasDestroyed (1)); // the box holds it
    box = nullptr;
    EXPECT_TRUE (journal.wasDestroyed (1));
    EXPECT_EQ (journal.size(), 1u); // deleted once, never run
}

//==============================================================================
TEST_F (AsyncTaskBox, ANullTaskIsLoggedAndAnswered0xFFFFFFFF)
{
    // The null answer differs from the 0 of a refusal, so a caller can tell a task it must keep
    // from one that was never there.
    auto box = makeBox();

    LogCapture capture;
    EXPECT_EQ (box->postTask (nullptr, infra::IAsyncTaskBox::kDependOnThread), 0xFFFFFFFFu);
    const auto output = capture.take();

    EXPECT_TRUE (contains (output, "postTask"));
    // The log names the condition that failed, so rewording that condition in the box also changes
    // the text expected here.
    EXPECT_TRUE (contains (output, " - p_task\n"));
    EXPECT_EQ (box->getNumPendingTasks(), 0);
}

// The box is built with the id of the current thread, so postTask finds that the poster is the
// consumer and runs the task directly. The queue is bypassed, and with nothing waiting the
// listener is not called.
TEST_F (AsyncTaskBox, ATaskPostedOnTheBoxsOwnThreadRunsAndIsDeletedBeforePostTaskReturns)
{
    TaskJournal journal;
    CountingListener listener;
    auto box = juce::ReferenceCountedObjectPtr<infra::AsyncTaskBox> (
        new infra::AsyncTaskBox (juce::Thread::getCurrentThreadId(), nullptr, false));
    box->setListener (&listener);

    auto* task = new RecordingTask (journal, 1);
    // Read before the post, because the task is already deleted when postTask returns and the
    // pointer is then dangling.
    const auto serial = task->serialNumber;

    EXPECT_EQ (box->postTask (task, infra::IAsyncTaskBox::kDependOnThread), serial);
    EXPECT_TRUE (journal.hasRun (1));
    EXPECT_TRUE (journal.wasDestroyed (1));
    EXPECT_EQ (box->getNumPendingTasks(), 0);
    EXPECT_EQ (listener.calls, 0);
}

// The exception leaves postTask in place of a serial number, yet the task is gone by then. A
// poster that catches it must not delete or repost the task.
TEST_F (AsyncTaskBox, ATaskRunOnTheBoxsOwnThreadIsDeletedEvenWhenItThrows)
{
    TaskJournal journal;
    auto box = juce::ReferenceCountedObjectPtr<infra::AsyncTaskBox> (
        new infra::AsyncTaskBox (juce::Thread::getCurrentThreadId(), nullptr, false));

    EXPECT_THROW (box->postTask (new RecordingTask (journal, 1, [] { throw std::runtime_error ("failed"); }),
                                 infra::IAsyncTaskBox::kDependOnThread),
                  std::runtime_error);
    EXPECT_TRUE (journal.hasRun (1));
    EXPECT_TRUE (journal.wasDestroyed (1));
}

// Running and deleting are separate steps. The first executeTasks takes the three tasks out and
// runs them but keeps the batch; the second finds nothing new, answers 0 and drops that batch.
TEST_F (AsyncTaskBox, QueuedTasksRunInOrderAndDieAtTheNextTakeOut)
{
    TaskJournal journal;
    auto box = makeBox();
    CountingListener listener;
    box->setListener (&listener);

    std::vector<juce::uint32> serials;

    for (int id = 1; id <= 3; ++id)
    {
        auto* task = new RecordingTask (journal, id);
        // Saved while the task still belongs to the test; after the post the box decides how long
        // it lives.
        serials.push_back (task->serialNumber);
        EXPECT_EQ (box->postTask (task, infra::IAsyncTaskBox::kDependOnThread), serials.back());
    }

    // One call per queued task, not one per batch, and posting alone has run nothing.
    EXPECT_EQ (listener.calls, 3);
    EXPECT_TRUE (journal.ran().empty());

    EXPECT_EQ (box->executeTasks (infra::IAsyncTaskBox::kMayBlock), 3);
    EXPECT_EQ (journal.ran(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE (journal.wasDestroyed (1)) << "a task that ran lives until the next take-out";

    EXPECT_EQ (box->executeTasks (infra::IAsyncTaskBox::kMayBlock), 0);
    EXPECT_TRUE (journal.wasDestroyed (1));
    EXPECT_TRUE (journal.wasDestroyed (2));
    EXPECT_TRUE (journal.wasDestroyed (3));
}

// Leaving the inner scope drops the last reference, and the box deletes what is still queued
// without running it.
TEST_F (AsyncTaskBox, UnrunTasksAreDeletedWithTheBox)
{
    TaskJournal journal;
    {
        auto box = makeBox();
        box->postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
        box->postTask (new RecordingTask (journal, 2), infra::IAsyncTaskBox::kDependOnThread);
    }

    EXPECT_TRUE (journal.ran().empty());
    EXPECT_TRUE (journal.wasDestroyed (1));
    EXPECT_TRUE (journal.wasDestroyed (2));
}

// The constructor gave the task a nonzero number and queuing does not take it away, so the flag
// has no effect here.
TEST_F (AsyncTaskBox, ATaskThatAsksToSkipWhenUnnumberedStillRunsWhileNumbered)
{
    TaskJournal journal;
    auto box = makeBox();
    auto* task = new RecordingTask (journal, 1);
    task->skipIfUnnumbered = true;

    box->postTask (task, infra::IAsyncTaskBox::kDependOnThread);
    box->executeTasks (infra::IAsyncTaskBox::kMayBlock);
    EXPECT_TRUE (journal.hasRun (1));
}

//==============================================================================
struct PermissionCase
{
    infra::IAsyncTaskBox::BlockingPermission permission;
    // Used both as the test's name suffix and in failure messages.
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// PermissionCase. Without it a failure would show the parameter as raw bytes.
void PrintTo (const PermissionCase& c, std::ostream* os)
{
    *os << c.name;
}

// A parameterised fixture that starts JUCE's message manager for each test through its member and
// shuts it down when the test object goes.
class AsyncTaskBoxNonBlocking : public testing::TestWithParam<PermissionCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

// The lock is held by the same thread that makes the calls, so a call that waited would hang the
// test; getting past them is part of the proof.
TEST_P (AsyncTaskBoxNonBlocking, GivesUpAtOnceWhenTheLockIsTaken)
{
    TaskJournal journal;
    auto box = makeBox();
    CountingListener listener;
    box->setListener (&listener);

    // one task that ran, so that the failed take-out below has a batch to drop
    box->postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
    // Task 1 has now run but sits in the batch the box keeps. The listener count is reset next, so
    // that it shows only what the refused post does.
    box->executeTasks (infra::IAsyncTaskBox::kMayBlock);
    listener.calls = 0;

    auto task = std::make_unique<RecordingTask> (journal, 2);
    box->holdLock();
    // Passes get() and not release(), since an answer of 0 means the box took nothing and the
    // unique_ptr must go on owning the task.
    EXPECT_EQ (box->postTask (task.get(), GetParam().permission), 0u);

    juce::OwnedArray<infra::IAsyncTask> batch;
    // Fills the caller's array beforehand to show that a failed take-out still empties it and
    // deletes what it held, here task 3.
    batch.add (new RecordingTask (journal, 3));
    EXPECT_FALSE (box->takeOutTasks (batch, GetParam().permission));
    EXPECT_TRUE (batch.isEmpty()) << "the previous batch is dropped even when the lock is not had";
    EXPECT_TRUE (journal.wasDestroyed (3));
    // No task is executed, but the attempt drops the box's own kept batch, which is what destroys
    // task 1.
    EXPECT_EQ (box->executeTasks (GetParam().permission), 0);
    box->releaseLock();

    EXPECT_TRUE (journal.wasDestroyed (1));
    EXPECT_FALSE (journal.wasDestroyed (2)) << "a refused task stays with the caller";
    EXPECT_EQ (listener.calls, 0);
    EXPECT_EQ (box->getNumPendingTasks(), 0);

    // the caller still owns it and may post it once the lock is free
    auto* again = task.release();
    // The number belongs to the task and not to the post: the refusal has not changed it, and the
    // second post answers with the same one.
    const auto serial = again->serialNumber;
    EXPECT_EQ (box->postTask (again, GetParam().permission), serial);
    EXPECT_EQ (box->getNumPendingTasks(), 1);
}

// The value 7 is none of the named permissions and must act like kMustNotBlock, so an unrecognised
// value gives up instead of waiting. The names become part of the test names, where GoogleTest
// accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Permissions, AsyncTaskBoxNonBlocking,
                          testing::Values (PermissionCase{infra::IAsyncTaskBox::kMustNotBlock, "MustNotBlock"},
                                           PermissionCase{static_cast<infra::IAsyncTaskBox::BlockingPermission> (7),
                                                          "Unknown"}),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (AsyncTaskBox, DependOnThreadWaitsForTheLockOnAnOrdinaryThread)
{
    TaskJournal journal;
    auto box = makeBox();
    std::atomic<bool> posterStarted{false};
    std::atomic<juce::uint32> result{0};
    // Needs no atomic: the poster writes it once, and the test reads it after join, which orders
    // the two accesses.
    juce::uint32 expected = 0;

    box->holdLock();
    std::thread poster (
        [&]
        {
            auto* task = new RecordingTask (journal, 1);
            expected = task->serialNumber;
            posterStarted = true;
            result = box->postTask (task, infra::IAsyncTaskBox::kDependOnThread);
        });

    while (! posterStarted.load())
        std::this_thread::yield();

    // The flag is raised just before postTask is entered, so the pause gives the poster time to
    // reach the lock. On a slow machine the check below still passes; it merely proves less.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (result.load(), 0u) << "the poster must still be waiting";
    box->releaseLock();
    poster.join();

    // Settles what the check above could not: 0 is both the starting value and the answer for a
    // refusal, so only the serial number arriving here shows that the poster waited and was then
    // served.
    EXPECT_EQ (result.load(), expected);
    EXPECT_EQ (box->getNumPendingTasks(), 1);
}

// Each id carries its thread and position as t * 100000 + i: the fifth task of thread 2 is 200004,
// which splits back into 2 and 4. This works while kEach stays below 100000. Tasks of different
// threads may interleave freely; only the order within one thread is checked.
TEST_F (AsyncTaskBox, TasksFromEachPostingThreadRunInTheOrderThatThreadPostedThem)
{
    constexpr int kThreads = 6;
    constexpr int kEach = 300;
    TaskJournal journal;
    auto box = makeBox();
    std::vector<std::thread> posters;

    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back (
            [&, t]
            {
                for (int i = 0; i < kEach; ++i)
                    box->postTask (new RecordingTask (journal, t * 100000 + i), infra::IAsyncTaskBox::kDependOnThread);
            });

    // consume while the posters are still at work
    int executed = 0;

    // A round may find the queue empty and add 0, in which case it simply tries again. The loop
    // ends at 1800 executed tasks, so a lost task shows up as a test that does not finish.
    while (executed < kThreads * kEach)
        executed += box->executeTasks (infra::IAsyncTaskBox::kMayBlock);

    for (auto& poster : posters)
        poster.join();

    EXPECT_EQ (executed, kThreads * kEach);

    // Starts at -1 so that position 0 counts as an advance.
    std::vector<int> last (kThreads, -1);

    for (const auto id : journal.ran())
    {
        const auto t = static_cast<size_t> (id / 100000);
        // Strictly greater, so a task that ran twice fails here as well as one that ran out of
        // order.
        EXPECT_GT (id % 100000, last[t]);
        last[t] = id % 100000;
    }

    // Each thread's last position must be 299.
    for (const auto l : last)
        EXPECT_EQ (l, kEach - 1);
}

//==============================================================================
TEST_F (AsyncTaskBox, AListenerThatFailsTheExistenceTestIsLoggedAndDroppedAndTheTaskStaysQueued)
{
    TaskJournal journal;
    auto box = makeBox();
    CountingListener listener;
    box->setListener (&listener);

    // Broken only after setListener has accepted it, so it is the check made at posting time that
    // fails. The post itself must succeed all the same.
    breakMarker (listener, 0);
    LogCapture capture;
    const auto serial = box->postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
    const auto output = capture.take();
    // Repaired before the second post on purpose: the listener would now pass the test again, so
    // its silence below shows that the box has forgotten it and not that it was rejected once
    // more.
    breakMarker (listener, infra::ExistenceConfirmable::kAliveMarker);

    EXPECT_NE (serial, 0u);
    EXPECT_TRUE (contains (output, " - KZX_EXISTS (pListener)\n"));
    EXPECT_EQ (listener.calls, 0);
    EXPECT_EQ (box->getNumPendingTasks(), 1);

    // cleared: the next post no longer reaches it, nor logs again
    LogCapture second;
    box->postTask (new RecordingTask (journal, 2), infra::IAsyncTaskBox::kDependOnThread);
    EXPECT_EQ (second.take(), "");
    EXPECT_EQ (listener.calls, 0);
}

// Neither a broken listener nor null replaces the one in place, so passing null is no way to
// detach a listener.
TEST_F (AsyncTaskBox, SetListenerRefusesAListenerThatFailsTheExistenceTestAndKeepsThePreviousOne)
{
    TaskJournal journal;
    auto box = makeBox();
    CountingListener kept;
    CountingListener broken;
    box->setListener (&kept);

    breakMarker (broken, 0);
    LogCapture capture;
    box->setListener (&broken);
    box->setListener (nullptr);
    const auto output = capture.take();
    breakMarker (broken, infra::ExistenceConfirmable::kAliveMarker);

    EXPECT_TRUE (contains (output, "setListener"));
    // The condition names p_listener here but pListener when a post fails, so the log tells which
    // of the two checks rejected the listener.
    EXPECT_TRUE (contains (output, " - KZX_EXISTS (p_listener)\n"));

    box->postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
    EXPECT_EQ (kept.calls, 1);
    EXPECT_EQ (broken.calls, 0);
}

namespace
{
// Waits once for a notify and says whether one came.
struct WaitingThread : juce::Thread
{
    explicit WaitingThread (int waitMsToUse) : juce::Thread ("waiting"), waitMs (waitMsToUse) {}
    // Stops the thread here and not in the base class, because run uses members of this struct
    // that would already be gone by then.
    ~WaitingThread() override { stopThread (5000); }

    void run() override
    {
        started = true;
        // JUCE's wait answers true for a notify and false when the time runs out. A notify sent
        // between the two lines of run is remembered, so it is not lost.
        woken = wait (waitMs);
    }

    const int waitMs;
    std::atomic<bool> started{false};
    std::atomic<bool> woken{false};
};

// Returns once run has begun, so that the post which follows meets a thread that is at its wait or
// about to reach it.
void waitUntilStarted (WaitingThread& thread)
{
    thread.startThread();

    while (! thread.started.load())
        std::this_thread::yield();
}
} // namespace

// The id 0x1000 is only compared and differs from the test thread's, so the task is queued. The
// thread would wait 20 seconds by itself, but the test allows it 10 to finish, so only a notify
// lets it pass.
TEST_F (AsyncTaskBox, ABoxThatListensToItselfNotifiesItsThreadOfEveryQueuedTask)
{
    TaskJournal journal;
    WaitingThread thread (20000);
    auto box = juce::ReferenceCountedObjectPtr<infra::AsyncTaskBox> (
        new infra::AsyncTaskBox (reinterpret_cast<void*> (0x1000), &thread, true));
    EXPECT_EQ (box->getThreadIdToProcess(), reinterpret_cast<void*> (0x1000));

    waitUntilStarted (thread);
    box->postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
    EXPECT_TRUE (thread.waitForThreadToExit (10000));
    EXPECT_TRUE (thread.woken.load());
}

// The opposite case: nothing wakes the thread, its 300 ms run out and woken stays false, while the
// task is queued as usual.
TEST_F (AsyncTaskBox, ABoxThatDoesNotListenToItselfLeavesItsThreadAsleep)
{
    TaskJournal journal;
    WaitingThread thread (300);
    auto box = juce::ReferenceCountedObjectPtr<infra::AsyncTaskBox> (
        new infra::AsyncTaskBox (reinterpret_cast<void*> (0x1000), &thread, false));

    waitUntilStarted (thread);
    box->postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
    EXPECT_TRUE (thread.waitForThreadToExit (10000));
    EXPECT_FALSE (thread.woken.load());
    EXPECT_EQ (box->getNumPendingTasks(), 1);
}

// The thread and the request to listen are both passed in, but the null id overrides them, so the
// wait runs out without a notify.
TEST_F (AsyncTaskBox, ABoxWithoutThreadIdKeepsNeitherThreadNorListener)
{
    TaskJournal journal;
    WaitingThread thread (300);
    auto box = juce::ReferenceCountedObjectPtr<infra::AsyncTaskBox> (new infra::AsyncTaskBox (nullptr, &thread, true));
    EXPECT_EQ (box->getThreadIdToProcess(), nullptr);

    waitUntilStarted (thread);
    box->postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
    EXPECT_TRUE (thread.waitForThreadToExit (10000));
    EXPECT_FALSE (thread.woken.load());
}

//==============================================================================
TEST_F (NonBlockTaskBox, ForwardsToItsTargetOnAnOrdinaryThread)
{
    TaskJournal journal;
    auto target = makeBox();
    // The count lives inside the box, so a second smart pointer made from the raw one shares
    // ownership with the first.
    auto forwarder = juce::ReferenceCountedObjectPtr<infra::NonBlockTaskBox> (
        new infra::NonBlockTaskBox (infra::IAsyncTaskBox::Ptr (target.get())));

    EXPECT_EQ (forwarder->getThreadIdToProcess(), target->getThreadIdToProcess());

    auto* task = new RecordingTask (journal, 1);
    const auto serial = task->serialNumber;
    // On a thread that is not time-critical the task goes straight into the target's queue, and
    // the target's answer is handed back unchanged.
    EXPECT_EQ (forwarder->postTask (task, infra::IAsyncTaskBox::kDependOnThread), serial);
    EXPECT_EQ (target->getNumPendingTasks(), 1);

    EXPECT_EQ (target->executeTasks (infra::IAsyncTaskBox::kMayBlock), 1);
    EXPECT_TRUE (journal.hasRun (1));
}

// Task 1 serves as a witness for the target's life: it is destroyed with the box that queues it,
// which happens only when the forwarder lets go of its reference.
TEST_F (NonBlockTaskBox, HoldsItsTargetAlive)
{
    TaskJournal journal;
    juce::ReferenceCountedObjectPtr<infra::NonBlockTaskBox> forwarder;
    {
        auto target = makeBox();
        target->postTask (new RecordingTask (journal, 1), infra::IAsyncTaskBox::kDependOnThread);
        forwarder = new infra::NonBlockTaskBox (infra::IAsyncTaskBox::Ptr (target.get()));
    }

    EXPECT_FALSE (journal.wasDestroyed (1));
    forwarder = nullptr;
    EXPECT_TRUE (journal.wasDestroyed (1));
}

// An unlisted thread still gets a usable reference to an empty pool, and sending from it counts as
// success because there is nothing to send.
TEST_F (TimeCriticalThreadList, AThreadThatIsNotListedIsLoggedAndGetsAnEmptyPool)
{
    auto target = makeBox();
    auto forwarder = juce::ReferenceCountedObjectPtr<infra::NonBlockTaskBox> (
        new infra::NonBlockTaskBox (infra::IAsyncTaskBox::Ptr (target.get())));

    LogCapture capture;
    auto& pool = infra::TimeCriticalThreadList::getInstance().refTaskPool();
    const bool sent = forwarder->sendPooledTasks();
    const auto output = capture.take();

    EXPECT_TRUE (pool.isEmpty());
    EXPECT_TRUE (sent);
    EXPECT_TRUE (contains (output, "refTaskPool"));
    EXPECT_TRUE (contains (output, " - 1\n"));
    EXPECT_FALSE (infra::TimeCriticalThreadList::getInstance().isCurrentThreadTimeCritical());
}
