#include "tests/support/LogCapture.h"

#include <chrono>

namespace velio_test
{

LogCapture::LogCapture() : m_previous(std::cerr.rdbuf(this)) {}

LogCapture::~LogCapture()
{
    std::cerr.rdbuf(m_previous);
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

int LogCapture::overflow(int c)
{
    if (c == traits_type::eof())
        return traits_type::not_eof(c);
    const char ch = static_cast<char>(c);
    xsputn(&ch, 1);
    return c;
}

std::streamsize LogCapture::xsputn(const char* s, std::streamsize n)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text.append(s, static_cast<size_t>(n));
        if (m_previous != nullptr)
            m_previous->sputn(s, n);
    }
    m_changed.notify_all();
    return n;
}

} // namespace velio_test
