/*
 * Runs one body on a std::thread that first raises its own priority. start creates the thread,
 * main records the nice value, runs the body and then sets m_finished, which waitForExit and the
 * destructor use to decide whether to join. m_mutex guards the flags and the nice value and is not
 * held while the body runs.
 */
#include "platform/NativeThread.h"

#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{

namespace
{
// RLIMIT_NICE holds 20 - the lowest nice value allowed.
int raiseOwnPriority()
{
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    // -1 is also a valid nice value, so only errno tells a failure from a result.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno != 0)
        return 0;
    // A limit of 30 gives 20 - 30 = -10. A limit of 0 gives 20, which is not below the current
    // value, so the priority stays as it is.
    int target = current;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        target = 20 - static_cast<int>(limit.rlim_cur);
    else if (::getrlimit(RLIMIT_NICE, &limit) == 0)
        target = -20;
    if (target < current && ::setpriority(PRIO_PROCESS, tid, target) == 0)
        return target;
    return current;
}
} // namespace

NativeThread::NativeThread(std::function<void()> body) : m_body(std::move(body)) {}

NativeThread::~NativeThread()
{
    if (!m_thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_finished)
    {
        lock.unlock();
        m_thread.join();
    }
    else
    {
        lock.unlock();
        m_thread.detach();
    }
}

bool NativeThread::start()
{
    // Held until m_started is set: main needs the same mutex before it calls the body, so the body
    // cannot run while the thread still counts as not started.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_started)
        return false;
    try
    {
        m_thread = std::thread([this] { main(); });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    m_started = true;
    return true;
}

bool NativeThread::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started && !m_finished;
}

bool NativeThread::waitForExit(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_started)
        return true;
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
        return false;
    lock.unlock();
    // An earlier call may have joined already; joining twice would throw.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    return true;
}

int NativeThread::getNiceValue() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nice;
}

void NativeThread::main()
{
    const int nice = raiseOwnPriority();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nice = nice;
    }
    if (m_body)
        m_body();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    m_cond.notify_all();
}

} // namespace platform
