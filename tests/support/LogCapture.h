#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace velio_test
{

// Captures the debug output (JUCE writes it to std::cerr on Linux) while it
// lives; safe when several threads log at once. Lines still reach the real
// stderr so that a failing test shows them.
class LogCapture : private std::streambuf
{
  public:
    LogCapture();
    ~LogCapture() override;

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;
    bool contains(const std::string& needle) const;
    // Waits until the needle has been logged or the time-out passed.
    bool waitFor(const std::string& needle, int timeoutMs) const;
    void clear();

  private:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

    std::streambuf* m_previous;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_text;
};

} // namespace velio_test
