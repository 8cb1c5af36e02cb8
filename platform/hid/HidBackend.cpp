#include "platform/hid/HidBackend.h"

#include <mutex>

namespace platform
{

namespace
{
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
} // namespace

std::unique_ptr<HidBackend> HidBackend::create()
{
    Factory f;
    {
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
    installedFactory() = std::move(factory);
}

} // namespace platform
