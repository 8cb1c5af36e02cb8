#pragma once

#include <functional>

namespace platform
{

// Turns SIGTERM and SIGINT into a call on the message thread, so that the
// program ends the way its close button ends it (the orderly shutdown runs).
//
// The handler only writes one byte to a pipe; the message loop watches the
// pipe's read end and calls the handler there. Install on the message thread
// after the message manager exists; uninstall restores the signals' previous
// handling.
class TerminationSignals
{
  public:
    using Handler = std::function<void(int signalNumber)>;

    // False when the pipe or the handlers could not be set up.
    static bool install(Handler handler);
    static void uninstall();
    static bool isInstalled();
};

} // namespace platform
