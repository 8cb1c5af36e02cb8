#pragma once

#include "platform/NativeThread.h"
#include "platform/RunLoop.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ombrix
{

class HidManager;

// Runs the HID manager's matching, removal and input callbacks on a native
// thread of its own at the highest priority, in a run loop with a stop source.
//
// Threads: start and stop on the owner's thread; main on the run-loop thread.
// runLoop_ and runLoopSource_ are set by main under mutex_.
class HidRunLoop
{
  public:
    // How long stop() waits for the thread before giving up on it.
    static constexpr int kStopTimeoutMs = 5000;

    explicit HidRunLoop(HidManager* owner); // initWithOwner:
    ~HidRunLoop();                          // dealloc

    bool start();
    // Asks the loop to end and waits (bounded) until the thread has finished.
    // False when it did not end in time.
    bool stop();

  private:
    void stopRunLoop(); // the stop source's perform routine
    void main();

    HidManager* owner_;
    std::unique_ptr<platform::NativeThread> thread_;
    std::atomic<uint8_t> shuldStop_{0};
    std::mutex mutex_;
    platform::RunLoop* runLoop_ = nullptr;
    platform::RunLoop::SourceId runLoopSource_ = 0;
};

// The owning handle of the run-loop object.
class HidRunLoopClass
{
  public:
    explicit HidRunLoopClass(HidManager* owner);
    ~HidRunLoopClass();

    bool start();
    bool stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace ombrix
