#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform
{

// A run loop for one thread: one poll() over a wake-up eventfd and every file
// descriptor added to it. Sources (perform routines that other threads signal)
// and queued calls run on the loop's thread, so every callback of the HID back
// ends arrives there.
//
// Threads: run() on the loop's own thread only; everything else from any
// thread. m_mutex guards m_fds, m_sources and m_queued; the handlers are
// called without it.
class RunLoop
{
  public:
    using FdHandler = std::function<void(short revents)>;
    using SourceId = int;

    RunLoop();
    ~RunLoop();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // False when the wake-up descriptor could not be made or poll() failed
    // beyond repair; run() then returns at once.
    bool isValid() const { return m_wakeFd >= 0 && !m_broken.load(); }

    // Watches fd for the poll events given. The handler runs on the loop's
    // thread; after removeFd returns on the loop's thread it is never called
    // again. Returns false for a negative fd or a fd already watched.
    bool addFd(int fd, short events, FdHandler handler);
    void removeFd(int fd);

    // A source: a perform routine that runs once on the loop's thread after
    // each signalSource (signals that come together run it once).
    SourceId addSource(std::function<void()> perform);
    void removeSource(SourceId id);
    void signalSource(SourceId id);

    // Runs fn once on the loop's thread, in the order queued.
    void performOnLoop(std::function<void()> fn);

    // Returns after stop(). A stop that comes while the loop is not running
    // ends the next run at once.
    void run();
    void stop();
    void wakeUp();

  private:
    struct WatchedFd
    {
        int fd;
        short events;
        std::shared_ptr<FdHandler> handler;
    };
    struct Source
    {
        SourceId id;
        bool signalled;
        std::shared_ptr<std::function<void()>> perform;
    };

    void drainWakeFd();
    void runPendingWork();
    bool isWatched(int fd, const std::shared_ptr<FdHandler>& handler);

    int m_wakeFd = -1;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_broken{false};
    std::mutex m_mutex;
    std::vector<WatchedFd> m_fds;
    std::vector<Source> m_sources;
    std::vector<std::function<void()>> m_queued;
    SourceId m_nextSourceId = 1;
};

} // namespace platform
