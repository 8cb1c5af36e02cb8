#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace velio_test
{

// The tests' one log capture. While it lives it keeps the debug output (JUCE
// writes it to std::cerr on Linux; every log.txt line goes there too), safe
// when several threads log at once, and sends the lines meant for log.txt into
// a file of its own, written as if no debugger were attached. Debug lines
// still reach the real stderr so that a failing test shows them.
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

    // The debug output so far.
    std::string text() const;
    bool contains(const std::string& needle) const;
    // Waits until the needle has been logged or the time-out passed.
    bool waitFor(const std::string& needle, int timeoutMs) const;
    void clear();
    // The debug output so far; nothing more is kept after this.
    std::string take();

    // What went to log.txt, lines ending in CR LF.
    juce::String logFileText() const;
    int logFileCount(const juce::String& needle) const;
    // log.txt lines "<signature> - <condition>" of the named function (given
    // with its class, e.g. "infra::ValueTreeTools::streamToValueTree"); the
    // rest of the signature is the compiler's spelling and is not compared.
    int logFileFailures(const juce::String& function, const juce::String& condition) const;
    int logFileLines() const;

    // For the shared buffer.
    void append(const char* s, size_t n);

  private:
    void stopCapturing();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_text;
    bool m_capturing = true;
    const juce::File m_previousLogFile;
    const juce::File m_logFolder;
};

} // namespace velio_test
