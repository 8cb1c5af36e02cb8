/*
 * Carries signals from the handler to the message thread through a non-blocking pipe. onSignal
 * writes the signal number as one byte, and onPipeReadable reads it on the message loop and calls
 * the installed handler. The pipe's read end also serves as the installed flag, with -1 meaning
 * not installed.
 */
#include "platform/desktop/TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

namespace
{
// Written by the signal handler, read on the message thread.
int s_pipe[2] = {-1, -1};
struct sigaction s_previousTerm;
struct sigaction s_previousInt;
TerminationSignals::Handler s_handler; // message thread only

void onSignal(int signalNumber)
{
    // The signal may land between a failed call and its caller's look at errno, so the value must
    // survive the write.
    const int savedErrno = errno;
    const unsigned char byte = (unsigned char)signalNumber;

    if (s_pipe[1] >= 0)
    {
        [[maybe_unused]] const auto written = ::write(s_pipe[1], &byte, 1);
    }

    errno = savedErrno;
}

void onPipeReadable(int fd)
{
    unsigned char byte = 0;

    // Reads until the pipe is empty, with one handler call per byte: SIGINT then SIGTERM gives 2,
    // then 15.
    while (::read(fd, &byte, 1) == 1)
        if (s_handler)
            s_handler((int)byte);
}
} // namespace

bool TerminationSignals::install(Handler handler)
{
    // Without this a second install would save onSignal itself as the previous handling.
    if (isInstalled())
        uninstall();

    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        s_pipe[0] = s_pipe[1] = -1;
        return false;
    }

    // The handler and the pipe callback are in place before the signals are redirected.
    s_handler = std::move(handler);
    juce::LinuxEventLoop::registerFdCallback(s_pipe[0], onPipeReadable);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &s_previousTerm);
    ::sigaction(SIGINT, &action, &s_previousInt);
    return true;
}

// Restores the signals before closing the pipe, so that later ones no longer lead to a write on a
// closed descriptor.
void TerminationSignals::uninstall()
{
    if (!isInstalled())
        return;

    ::sigaction(SIGTERM, &s_previousTerm, nullptr);
    ::sigaction(SIGINT, &s_previousInt, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback(s_pipe[0]);
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
    s_handler = nullptr;
}

bool TerminationSignals::isInstalled()
{
    return s_pipe[0] >= 0;
}

} // namespace platform
