/*
 * Waits in poll() for a wake-up eventfd and the watched descriptors, and runs the callbacks on the
 * thread that called run. Other threads change the lists or flags under m_mutex, or set the atomic
 * stop flag, and then write to the eventfd so that poll returns. Each pass copies the watched
 * descriptors, polls, runs signalled sources, then queued calls, then the descriptor handlers.
 * Callbacks run without the mutex, so they may call back into the loop.
 */
#include "platform/RunLoop.h"

#include <cerrno>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform
{

RunLoop::RunLoop()
{
    // Non-blocking, so that drainWakeFd ends when the counter is empty instead of hanging the
    // loop.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RunLoop::~RunLoop()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool RunLoop::addFd(int fd, short events, FdHandler handler)
{
    if (fd < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& w : m_fds)
            if (w.fd == fd)
                return false;
        // The shared pointer keeps a handler alive while it runs, even if it removes itself, and
        // its address tells this registration from a later one with the same number.
        m_fds.push_back({fd, events, std::make_shared<FdHandler>(std::move(handler))});
    }
    wakeUp(); // the loop rebuilds its poll set
    return true;
}

void RunLoop::removeFd(int fd)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_fds.begin(); it != m_fds.end(); ++it)
        {
            if (it->fd == fd)
            {
                m_fds.erase(it);
                break;
            }
        }
    }
    wakeUp();
}

RunLoop::SourceId RunLoop::addSource(std::function<void()> perform)
{
    // No wake-up is needed, as a new source has nothing to do until it is signalled. Ids count up
    // from 1 and are not handed out again after removal.
    std::lock_guard<std::mutex> lock(m_mutex);
    const SourceId id = m_nextSourceId++;
    m_sources.push_back({id, false, std::make_shared<std::function<void()>>(std::move(perform))});
    return id;
}

// A perform that runPendingWork has already collected holds its own reference and still runs once
// after this returns.
void RunLoop::removeSource(SourceId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
    {
        if (it->id == id)
        {
            m_sources.erase(it);
            return;
        }
    }
}

void RunLoop::signalSource(SourceId id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& s : m_sources)
            if (s.id == id)
                s.signalled = true;
    }
    wakeUp();
}

void RunLoop::performOnLoop(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queued.push_back(std::move(fn));
    }
    wakeUp();
}

void RunLoop::stop()
{
    // The flag is set before the wake-up, so the loop finds it when poll returns. Callbacks left
    // in the current pass still run first.
    m_stopRequested.store(true);
    wakeUp();
}

void RunLoop::wakeUp()
{
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    // A full counter already means a pending wake-up; nothing is lost.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
}

void RunLoop::drainWakeFd()
{
    uint64_t value = 0;
    while (::read(m_wakeFd, &value, sizeof(value)) > 0)
    {
    }
}

// Takes the signalled sources and the queue under the lock and runs them after releasing it, since
// the mutex is not recursive. Work added by these callbacks is left for the next pass, which its
// own wake-up brings about.
void RunLoop::runPendingWork()
{
    std::vector<std::shared_ptr<std::function<void()>>> performs;
    std::vector<std::function<void()>> queued;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& s : m_sources)
        {
            if (s.signalled)
            {
                s.signalled = false;
                performs.push_back(s.perform);
            }
        }
        queued.swap(m_queued);
    }
    for (auto& p : performs)
        (*p)();
    for (auto& fn : queued)
        fn();
}

// If descriptor 7 is closed and added again during a pass, the number matches but the pointer does
// not, so the old event is not delivered. The caller's copy keeps the old handler alive, so its
// address cannot be reused meanwhile.
bool RunLoop::isWatched(int fd, const std::shared_ptr<FdHandler>& handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& w : m_fds)
        if (w.fd == fd && w.handler == handler)
            return true;
    return false;
}

void RunLoop::run()
{
    if (!isValid())
        return;

    std::vector<pollfd> pollSet;
    std::vector<std::shared_ptr<FdHandler>> handlers;
    // Reading the flag also clears it, so one stop ends one run and the loop can be run again.
    while (!m_stopRequested.exchange(false))
    {
        pollSet.clear();
        handlers.clear();
        pollSet.push_back({m_wakeFd, POLLIN, 0});
        // An empty handler for the eventfd keeps both vectors in step: handlers[i] belongs to
        // pollSet[i].
        handlers.push_back(nullptr);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& w : m_fds)
            {
                pollSet.push_back({w.fd, w.events, 0});
                handlers.push_back(w.handler);
            }
        }

        const int n = ::poll(pollSet.data(), static_cast<nfds_t>(pollSet.size()), -1);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            m_broken.store(true); // the owner sees isValid() turn false and stops running the loop
            return;
        }

        if (pollSet[0].revents != 0)
        {
            // Drain first: a wake-up that arrives while the work runs then stays in the counter
            // and makes the next poll return at once. Draining afterwards could swallow it and
            // leave new work waiting.
            drainWakeFd();
            runPendingWork();
        }
        for (size_t i = 1; i < pollSet.size(); ++i)
        {
            if (pollSet[i].revents == 0)
                continue;
            // A handler that ran before may have removed this descriptor (and
            // a new one may carry the same number): only the one still watched runs.
            if (!isWatched(pollSet[i].fd, handlers[i]))
                continue;
            (*handlers[i])(pollSet[i].revents);
        }
    }
}

} // namespace platform
