#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace velio_test
{

// Captures the debug output (JUCE writes it to std::cerr on Linux) while it
// lives; safe when several threads log at once. Lines still reach the real
// stderr so that a failing test shows them.
//
// std::cerr's buffer is replaced once, before main runs and so before any
// thread logs; captures only join and leave it (swapping a stream's buffer
// while another thread writes to it would be a data race).
class LogCapture
{
  public:
    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;
    bool contains(const std::string& needle) const;
    // Waits until the needle has been logged or the time-out passed.
    bool waitFor(const std::string& needle, int timeoutMs) const;
    void clear();

    // For the shared buffer.
    void append(const char* s, size_t n);

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_text;
};

} // namespace velio_test
