#include "device/ombrix/HidRunLoop.h"

#include "device/ombrix/HidManager.h"
#include "foundation/KzxLog.h"

#include <vector>

namespace ombrix
{

HidRunLoop::HidRunLoop(HidManager* owner) : owner_(owner) {}

HidRunLoop::~HidRunLoop() = default;

bool HidRunLoop::start()
{
    thread_ = std::make_unique<platform::NativeThread>([this] { main(); });
    return thread_->start();
}

bool HidRunLoop::stop()
{
    shuldStop_.store(1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (runLoop_ != nullptr)
        {
            runLoop_->signalSource(runLoopSource_);
            runLoop_->wakeUp();
        }
    }
    if (thread_ == nullptr)
        return true;
    if (!thread_->waitForExit(kStopTimeoutMs))
    {
        KZX_LOG_UNREACHED();
        return false;
    }
    return true;
}

void HidRunLoop::stopRunLoop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (runLoop_ != nullptr)
        runLoop_->stop();
}

void HidRunLoop::main()
{
    platform::RunLoop runLoop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runLoopSource_ = runLoop.addSource([this] { stopRunLoop(); });
        runLoop_ = &runLoop;
    }

    owner_->initializeHID(runLoop);

    // A stop asked for before the loop was stored is seen here.
    while (shuldStop_.load() == 0 && runLoop.isValid())
        runLoop.run();

    owner_->finalizeHID(runLoop);

    {
        std::lock_guard<std::mutex> lock(mutex_);
        runLoop.removeSource(runLoopSource_);
        runLoop_ = nullptr;
    }
    shuldStop_.store(0);
}

//==============================================================================
struct HidRunLoopClass::Impl
{
    HidRunLoop* object = nullptr;
};

HidRunLoopClass::HidRunLoopClass(HidManager* owner) : impl(std::make_unique<Impl>())
{
    impl->object = new HidRunLoop(owner);
}

HidRunLoopClass::~HidRunLoopClass()
{
    // A thread that would not stop may still use the object; it is left alive
    // rather than freed under it.
    delete impl->object;
}

bool HidRunLoopClass::start()
{
    return impl->object != nullptr && impl->object->start();
}

bool HidRunLoopClass::stop()
{
    if (impl->object == nullptr)
        return true;
    if (impl->object->stop())
        return true;
    // Kept, never freed, see the destructor; its owner is kept as well.
    static auto* keptForRunningThread = new std::vector<HidRunLoop*>();
    keptForRunningThread->push_back(impl->object);
    impl->object = nullptr;
    return false;
}

} // namespace ombrix
