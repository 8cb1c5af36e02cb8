#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform
{

// A native thread that runs one body at the highest priority an unprivileged
// process may give it (the lowest nice value RLIMIT_NICE allows; the default
// one when none is allowed).
//
// Threads: start, waitForExit and the destructor on the owner's thread.
class NativeThread
{
  public:
    explicit NativeThread(std::function<void()> body);
    ~NativeThread();

    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;

    bool start();
    bool isRunning() const;

    // Waits up to timeoutMs for the body to return. A thread that did not end
    // is left detached by the destructor rather than ending the process.
    bool waitForExit(int timeoutMs);

    // The nice value the thread got (for logs and tests); 0 before it ran.
    int getNiceValue() const;

  private:
    void main();

    std::function<void()> m_body;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_started = false;
    bool m_finished = false;
    int m_nice = 0;
};

} // namespace platform
