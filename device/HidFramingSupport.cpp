#include "device/HidFramingSupport.h"

namespace HidFraming
{
namespace
{
constexpr int kStopWaitMs = 3000;
constexpr int kForcedStopMs = 1000;
} // namespace

bool stopFramingThread(juce::Thread& thread, juce::WaitableEvent& wakeUp)
{
    thread.signalThreadShouldExit();
    wakeUp.signal();
    return thread.waitForThreadToExit(kStopWaitMs) || thread.waitForThreadToExit(kForcedStopMs);
}
} // namespace HidFraming
