/*
 * Chooses which HID back end is created and where its log text goes. create uses the installed
 * factory or else the Linux back end, and log uses the sink or else JUCE's debug output.
 */
#include "platform/hid/HidBackend.h"

#include <atomic>
#include <mutex>

namespace platform
{

namespace
{
// Built on first use, so static initialisers elsewhere may call in any order.
std::mutex& factoryMutex()
{
    static std::mutex m;
    return m;
}

HidBackend::Factory& installedFactory()
{
    static HidBackend::Factory f;
    return f;
}
std::atomic<HidBackend::LogSink> gLogSink{nullptr};
} // namespace

void HidBackend::setLogSink(LogSink sink)
{
    gLogSink.store(sink);
}

void HidBackend::log(const juce::String& text)
{
    if (auto sink = gLogSink.load())
        sink(text);
    else
        juce::Logger::outputDebugString(text);
}

std::unique_ptr<HidBackend> HidBackend::create()
{
    Factory f;
    {
        // Only the copy is made under the lock, so a factory may itself call setFactory.
        std::lock_guard<std::mutex> lock(factoryMutex());
        f = installedFactory();
    }
    if (f)
        return f();
    return createLinuxHidBackend();
}

void HidBackend::setFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    // An empty factory brings the Linux back end back.
    installedFactory() = std::move(factory);
}

} // namespace platform
