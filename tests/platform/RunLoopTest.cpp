/*
 * Runs a run loop and a native thread on real threads and checks what the test thread can observe
 * from outside. Most loop tests create a LoopThread, hand it calls, sources or descriptors, and
 * poll with eventually() until the loop thread has done the work. Results cross back through
 * atomics or mutex-guarded containers, because both threads touch them while the loop runs.
 */
#include "platform/NativeThread.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::RunLoop;

namespace
{
// A run loop on a thread of its own for the duration of a test.
class LoopThread
{
  public:
    LoopThread()
    {
        // Started in the body, once the members are initialised, because the lambda uses loop,
        // started and loopThreadId through this.
        thread = std::thread(
            [this]
            {
                // Written before started is set: the constructor's wait on that atomic is what
                // makes this plain id readable from the test thread.
                loopThreadId = std::this_thread::get_id();
                started = true;
                loop.run();
            });
        while (!started)
            std::this_thread::yield();
    }
    ~LoopThread()
    {
        // The thread ends only when run() returns, so join() would hang without the stop before
        // it.
        loop.stop();
        thread.join();
    }
    RunLoop loop;
    std::atomic<bool> started{false};
    std::thread::id loopThreadId;
    std::thread thread;
};

// Polls pred up to 300 times with 10 ms sleeps, so it gives up after about 3 s. pred runs on the
// calling thread and must read shared state through atomics or a lock.
template <typename Pred> bool eventually(Pred pred)
{
    for (int i = 0; i < 300; ++i)
    {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last look catches a change made during the final sleep.
    return pred();
}
} // namespace

TEST(RunLoop, ReturnsFromRunAfterStopFromAnotherThread)
{
    RunLoop loop;
    ASSERT_TRUE(loop.isValid());
    std::atomic<bool> returned{false};
    std::thread t(
        [&]
        {
            loop.run();
            returned = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    loop.stop();
    t.join();
    EXPECT_TRUE(returned.load());
}

TEST(RunLoop, AStopBeforeRunEndsTheNextRunAtOnce)
{
    RunLoop loop;
    loop.stop();
    loop.run(); // returns, or the test hangs
    SUCCEED();
}

TEST(RunLoop, RunsQueuedCallsInOrderOnItsOwnThread)
{
    LoopThread lt;
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 5; ++i)
        lt.loop.performOnLoop(
            [&, i]
            {
                std::lock_guard<std::mutex> lock(m);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    // Both vectors grow under one lock, so seeing five entries in order means threads has five
    // too, and the checks below can read them without locking.
    ASSERT_TRUE(eventually(
        [&]
        {
            std::lock_guard<std::mutex> lock(m);
            return order.size() == 5;
        }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto id : threads)
        EXPECT_EQ(id, lt.loopThreadId);
}

TEST(RunLoop, ASignalledSourcePerformsOnTheLoopThread)
{
    LoopThread lt;
    std::atomic<int> performed{0};
    std::atomic<bool> onLoop{false};
    const auto id = lt.loop.addSource(
        [&]
        {
            // Stored before performed goes up, so whoever sees the count at 1 also sees the
            // finished answer.
            onLoop = std::this_thread::get_id() == lt.loopThreadId;
            ++performed;
        });
    lt.loop.signalSource(id);
    ASSERT_TRUE(eventually([&] { return performed.load() == 1; }));
    EXPECT_TRUE(onLoop.load());
    lt.loop.removeSource(id);
    // The id is no longer registered, so the signal must perform nothing; the 30 ms give a stray
    // call time to show.
    lt.loop.signalSource(id);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(performed.load(), 1);
}

TEST(RunLoop, CallsAWatchedDescriptorsHandlerUntilItIsRemoved)
{
    LoopThread lt;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    std::atomic<int> bytes{0};
    std::atomic<bool> hangUp{false};
    ASSERT_TRUE(lt.loop.addFd(fds[0], POLLIN,
                              [&](short revents)
                              {
                                  char buf[16];
                                  if (revents & POLLIN)
                                  {
                                      const auto n = ::read(fds[0], buf, sizeof(buf));
                                      if (n > 0)
                                          bytes += static_cast<int>(n);
                                  }
                                  if (revents & POLLHUP)
                                  {
                                      hangUp = true;
                                      // The handler removes its own descriptor: poll() keeps
                                      // reporting POLLHUP on a closed pipe, so a watched one would
                                      // stay ready.
                                      lt.loop.removeFd(fds[0]);
                                  }
                              }));
    EXPECT_FALSE(lt.loop.addFd(fds[0], POLLIN, [](short) {})); // watched already
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ASSERT_TRUE(eventually([&] { return bytes.load() == 3; }));
    ::close(fds[1]); // the other end goes: POLLHUP, like an unplugged device node
    ASSERT_TRUE(eventually([&] { return hangUp.load(); }));
    ::close(fds[0]);
}

TEST(NativeThread, WaitsForItsBodyWithABound)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    platform::NativeThread thread(
        [&]
        {
            std::unique_lock<std::mutex> lock(m);
            // The predicate covers a release set before this wait begins, when the notification
            // would find nobody waiting.
            cv.wait(lock, [&] { return release; });
        });
    ASSERT_TRUE(thread.start());
    // The body is still blocked on cv, so this wait has to run out.
    EXPECT_FALSE(thread.waitForExit(30));
    EXPECT_TRUE(thread.isRunning());
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(thread.waitForExit(3000));
    EXPECT_FALSE(thread.isRunning());
}
