/*
 * Copies what is written to std::cerr into the captures alive and points log.txt at a private file
 * meanwhile. One process-wide buffer forwards to the real stderr and calls append() on its
 * registered captures, which store the text and wake waiters. Writers lock the buffer's mutex
 * first and a capture's second, so a capture must not call the buffer while holding its own.
 */
#include "tests/support/LogCapture.h"

#include "foundation/KzxLog.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <streambuf>
#include <vector>

namespace velio_test
{

namespace
{
// The buffer behind std::cerr for the whole process: everything goes on to
// the real stderr and to every capture alive.
class CaptureBuffer : public std::streambuf
{
  public:
    CaptureBuffer() : m_previous(std::cerr.rdbuf(this)) {}

    void add(LogCapture* capture)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_captures.push_back(capture);
    }

    void remove(LogCapture* capture)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_captures.erase(std::remove(m_captures.begin(), m_captures.end(), capture), m_captures.end());
    }

  private:
    int overflow(int c) override
    {
        // eof means there is no character to write, and not_eof() returns a value that reports
        // success.
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        const char ch = static_cast<char>(c);
        xsputn(&ch, 1);
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // Held through the appends, so once remove() returns no writer is still using that capture
        // and it can be destroyed.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_previous != nullptr)
            m_previous->sputn(s, n);
        for (auto* capture : m_captures)
            capture->append(s, static_cast<size_t>(n));
        // Reports full success whatever the real stderr accepted, so that std::cerr does not go
        // into a failed state.
        return n;
    }

    std::mutex m_mutex; // guards m_captures and serialises writers
    std::streambuf* const m_previous;
    std::vector<LogCapture*> m_captures;
};

// Made during static initialisation; never destroyed, so that output written
// while the process ends still has somewhere to go.
CaptureBuffer& captureBuffer()
{
    static auto* buffer = new CaptureBuffer();
    return *buffer;
}

[[maybe_unused]] const bool kInstalledBeforeMain = (captureBuffer(), true);
} // namespace

LogCapture::LogCapture()
    : m_previousLogFile(infra::KzxLog::getLogFile()), m_logFolder(makeUniqueTempFolder("velio-log-capture"))
{
    captureBuffer().add(this);
    infra::KzxLog::setDebuggerOverrideForTesting(false);
    infra::KzxLog::setLogFileForTesting(m_logFolder.getChildFile("log.txt"));
}

// Leaves the shared buffer first, then redirects logging away from the folder before deleting it.
LogCapture::~LogCapture()
{
    stopCapturing();
    infra::KzxLog::setLogFileForTesting(m_previousLogFile);
    infra::KzxLog::setDebuggerOverrideForTesting(std::nullopt);
    m_logFolder.deleteRecursively(false);
}

void LogCapture::stopCapturing()
{
    {
        // The flag makes a second call harmless, as when the destructor follows take(). The lock
        // ends before remove(), because taking the two mutexes in the opposite order to a writer
        // could deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_capturing)
            return;
        m_capturing = false;
    }
    captureBuffer().remove(this);
}

std::string LogCapture::take()
{
    stopCapturing();
    return text();
}

juce::String LogCapture::logFileText() const
{
    return m_logFolder.getChildFile("log.txt").loadFileAsString();
}

int LogCapture::logFileCount(const juce::String& needle) const
{
    const auto all = logFileText();
    int n = 0;
    // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2 and counts as 2. An empty needle
    // counts as 0.
    for (int i = all.indexOf(needle); i >= 0 && needle.isNotEmpty(); i = all.indexOf(i + needle.length(), needle))
        ++n;
    return n;
}

int LogCapture::logFileFailures(const juce::String& function, const juce::String& condition) const
{
    int n = 0;
    // The "(" after the name keeps a longer function name with the same beginning from matching.
    for (const auto& line : juce::StringArray::fromLines(logFileText()))
        if (line.contains(function + "(") && line.endsWith(" - " + condition))
            ++n;
    return n;
}

// An empty pair, one line and its ending hold three CR LFs; taking off 2 leaves 1.
int LogCapture::logFileLines() const
{
    // The first line of a run is preceded by an empty pair of lines.
    return logFileCount("\r\n") - (logFileText().startsWith("\r\n\r\n") ? 2 : 0);
}

void LogCapture::append(const char* s, size_t n)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text.append(s, n);
    }
    m_changed.notify_all();
}

std::string LogCapture::text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

bool LogCapture::contains(const std::string& needle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text.find(needle) != std::string::npos;
}

// Searches the whole text on each wake-up, so text logged before the call counts, and a needle
// split over two writes is found once the second arrives.
bool LogCapture::waitFor(const std::string& needle, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_text.find(needle) != std::string::npos; });
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.clear();
}

} // namespace velio_test
