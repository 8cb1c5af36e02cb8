/*
 * Checks when infra::MessageThreadTaskBox accepts a task, on which thread it runs and who deletes
 * it. Tasks write their run and their destruction into a TaskJournal, which has to outlive them. A
 * result of 0 from postTask means refusal and leaves the task with the caller; otherwise the
 * result is the task's serial number and the box takes over ownership. Most tests create a JUCE
 * message manager on the test thread, which makes that thread the message thread.
 */
#include "FoundationTestSupport.h"
#include "TaskTestSupport.h"

#include "foundation/MessageThreadTaskBox.h"

#include <memory>
#include <thread>

using velio_test::RecordingTask;
using velio_test::TaskJournal;

namespace
{
// An upper bound for waiting that matters only on failure, since dispatchUntil returns as soon as
// its condition holds.
constexpr int kEventuallyMs = 10000;

juce::ReferenceCountedObjectPtr<infra::MessageThreadTaskBox> makeBox()
{
    return juce::ReferenceCountedObjectPtr<infra::MessageThreadTaskBox> (new infra::MessageThreadTaskBox());
}

// Runs the message loop on this (the message) thread until done() holds.
template <typename Condition> bool dispatchUntil (Condition done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + kEventuallyMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        // Runs the loop in slices of 10 ms, so that the condition is looked at again between them.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

// Posts from a thread that is not the message thread and returns postTask's answer.
juce::uint32 postFromAnotherThread (infra::IAsyncTaskBox& box, infra::IAsyncTask* task)
{
    juce::uint32 result = 0;
    std::thread poster ([&] { result = box.postTask (task, infra::IAsyncTaskBox::kDependOnThread); });
    // The join makes the result readable here. It also blocks the message thread, so a queued task
    // cannot run before this function returns.
    poster.join();
    return result;
}
} // namespace

TEST (MessageThreadTaskBox, WithoutAMessageManagerItAnswersThreadId0AndLeavesTheTaskWithTheCaller)
{
    // This case needs a process without a message manager, and one left behind would change the
    // answers.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        GTEST_SKIP() << "a message manager was left by another test";

    TaskJournal journal;
    auto box = makeBox();
    EXPECT_EQ (box->getThreadIdToProcess(), nullptr);
    EXPECT_FALSE (box->canAvoidBlocking());

    // Held by a unique_ptr because a refused task is still the caller's to delete.
    auto task = std::make_unique<RecordingTask> (journal, 1);
    EXPECT_EQ (box->postTask (task.get(), infra::IAsyncTaskBox::kDependOnThread), 0u);
    EXPECT_EQ (journal.size(), 0u) << "neither run nor deleted";
}

TEST (MessageThreadTaskBox, OnTheMessageThreadATaskRunsAtOnceAndIsDeleted)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TaskJournal journal;
    auto box = makeBox();
    EXPECT_EQ (box->getThreadIdToProcess(), juce::Thread::getCurrentThreadId());

    auto* task = new RecordingTask (journal, 1);
    // Read before posting, because the task runs and is deleted inside postTask when this is the
    // message thread.
    const auto serial = task->serialNumber;
    EXPECT_EQ (box->postTask (task, infra::IAsyncTaskBox::kDependOnThread), serial);
    EXPECT_TRUE (journal.hasRun (1));
    EXPECT_TRUE (journal.wasDestroyed (1));
}

TEST (MessageThreadTaskBox, TasksFromAnotherThreadRunOnTheMessageThreadInOrderAndAreDeletedAfterRunning)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TaskJournal journal;
    auto box = makeBox();

    std::vector<juce::uint32> serials, results;
    std::thread poster (
        [&]
        {
            for (int id = 1; id <= 5; ++id)
            {
                auto* task = new RecordingTask (journal, id);
                // The serial number is saved first, as the task belongs to the box once it is
                // posted.
                serials.push_back (task->serialNumber);
                results.push_back (box->postTask (task, infra::IAsyncTaskBox::kDependOnThread));
            }
        });
    poster.join();

    EXPECT_EQ (results, serials);
    EXPECT_TRUE (journal.ran().empty()) << "nothing runs before the message loop does";

    // Waits for the destruction of the last task and not just its run, so that the checks below
    // find all five finished and deleted.
    ASSERT_TRUE (dispatchUntil ([&] { return journal.wasDestroyed (5); }));
    EXPECT_EQ (journal.ran(), (std::vector<int>{1, 2, 3, 4, 5}));

    for (int id = 1; id <= 5; ++id)
    {
        EXPECT_EQ (journal.threadOf (id, false), juce::Thread::getCurrentThreadId());
        EXPECT_TRUE (journal.wasDestroyed (id));
    }
}

TEST (MessageThreadTaskBox, AfterQuitWasPostedATaskIsRefusedAndStaysWithTheCaller)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TaskJournal journal;
    auto box = makeBox();

    // Posts the quit message without a loop running. From then on the queue takes no further
    // tasks, which the result of 0 shows.
    juce::MessageManager::getInstance()->stopDispatchLoop();

    auto task = std::make_unique<RecordingTask> (journal, 1);
    EXPECT_EQ (postFromAnotherThread (*box, task.get()), 0u);
    EXPECT_EQ (journal.size(), 0u);
}

TEST (MessageThreadTaskBox, ATaskStillQueuedWhenTheMessageManagerGoesIsDeletedUnrun)
{
    // Declared outside the block, because the queued task reports its destruction to it while the
    // message manager is shut down.
    TaskJournal journal;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        // Declared after the initialiser, so this reference to the box is given up before the
        // message manager goes, with the task still in the queue.
        auto box = makeBox();
        EXPECT_NE (postFromAnotherThread (*box, new RecordingTask (journal, 1)), 0u);
    }

    EXPECT_FALSE (journal.hasRun (1));
    EXPECT_TRUE (journal.wasDestroyed (1));
}
