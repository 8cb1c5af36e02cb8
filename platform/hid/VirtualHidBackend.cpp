// The in-memory HID back end for tests: devices on a VirtualHidBus, reports
// carried through the run loop like the Linux back end's.
#include "platform/hid/HidBackend.h"
#include "platform/hid/VirtualHidBus.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform
{

namespace
{
// Set by the bus's constructor and cleared by its destructor; back ends and devices find the bus
// through it.
std::atomic<VirtualHidBus*> gCurrentBus{nullptr};

// Waits until the deadline; the last stretch is spun so that simulated
// intervals do not drift by the scheduler's wake-up latency.
void waitUntil(std::chrono::steady_clock::time_point deadline)
{
    // Sleeps until 200 microseconds before the deadline and yields in a loop for the rest. A
    // deadline 1000 microseconds away means about 800 asleep; one 150 away is not slept for at
    // all.
    const auto spinFrom = deadline - std::chrono::microseconds(200);
    if (std::chrono::steady_clock::now() < spinFrom)
        std::this_thread::sleep_until(spinFrom);
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}
} // namespace

//==============================================================================
class VirtualHidBackend final : public HidBackend
{
  public:
    VirtualHidBackend() : m_alive(std::make_shared<int>(0)) {}
    ~VirtualHidBackend() override { close(); }

    void scheduleWithRunLoop(RunLoop& runLoop) override
    {
        std::lock_guard<std::mutex> lock(m_loopMutex);
        m_runLoop = &runLoop;
    }
    // Later calls to post() are dropped from here on. Calls already queued on the loop are not
    // withdrawn; only close() cancels those.
    void unscheduleFromRunLoop(RunLoop& runLoop) override
    {
        std::lock_guard<std::mutex> lock(m_loopMutex);
        if (m_runLoop == &runLoop)
            m_runLoop = nullptr;
    }

    int open() override
    {
        if (m_open)
            return 0;
        m_bus = VirtualHidBus::current();
        if (m_bus == nullptr)
            return ENODEV;
        m_open = true;
        // Attaching comes before listing, so a device plugged in between is not missed. It may
        // then be announced twice, and the check in deviceArrived() drops the second one.
        m_bus->attach(this);
        for (const auto& d : m_bus->pluggedDevices())
            deviceArrived(d);
        return 0;
    }

    // Detaches first, so the bus sends nothing new, then expires the token so queued calls do
    // nothing, and only then clears the callbacks and the list. No removals are reported.
    int close() override
    {
        if (!m_open)
            return 0;
        m_open = false;
        // Called without m_loopMutex held: the bus calls post() under its own lock, so holding
        // both here in the opposite order could deadlock.
        if (m_bus != nullptr)
            m_bus->detach(this);
        {
            std::lock_guard<std::mutex> lock(m_loopMutex); // post() copies m_alive on other threads
            m_alive = std::make_shared<int>(0);
        }
        for (auto& d : m_matched)
            d->registerInputReportCallback(nullptr, 0, nullptr, nullptr);
        m_matched.clear();
        return 0;
    }

    // Bus side, on any thread (the bus's lock is held).
    void deviceArrived(const VirtualHidDevice::Ptr& device)
    {
        // The match is checked later on the loop, because m_matched and the matching ids belong to
        // that thread. The lambda holds a reference, so the device lives until then.
        post(
            [this, device]
            {
                // The state may have changed while the call was queued. A device unplugged in the
                // meantime is never reported, and its queued removal then finds no entry, so the
                // client sees neither event.
                if (!isMatchingSet() || !matches(*device) || contains(device.get()) || !device->isPlugged())
                    return;
                m_matched.push_back(device);
                notifyMatched(device.get());
            });
    }

    void deviceRemoved(const VirtualHidDevice::Ptr& device)
    {
        post(
            [this, device]
            {
                auto it = std::find(m_matched.begin(), m_matched.end(), device);
                if (it == m_matched.end())
                    return;
                // The device leaves the list and loses its input callback before the removal is
                // reported, so no input report follows the removal.
                m_matched.erase(it);
                device->registerInputReportCallback(nullptr, 0, nullptr, nullptr);
                notifyRemoved(device.get());
            });
    }

    void inputReport(const VirtualHidDevice::Ptr& device, const uint8_t* data, long length)
    {
        // The caller's buffer may be gone when the loop runs the call, so the bytes are copied. A
        // negative length counts as an empty report.
        std::vector<uint8_t> copy(data, data + std::max(0L, length));
        post(
            [this, device, copy]
            {
                // Checked at delivery, so reports still queued when the device was removed are
                // dropped, as are those for a device this back end did not match.
                if (contains(device.get()))
                    device->deliverFromBus(copy.data(), static_cast<long>(copy.size()));
            });
    }

  private:
    bool matches(const VirtualHidDevice& d) const
    {
        return d.m_description.vendorId == matchVendorId() && d.m_description.productId == matchProductId();
    }

    bool contains(const VirtualHidDevice* d) const
    {
        for (const auto& m : m_matched)
            if (m.get() == d)
                return true;
        return false;
    }

    // Carries events from any thread to the run loop. Without a loop the event is lost, not kept
    // for later.
    void post(std::function<void()> fn)
    {
        std::lock_guard<std::mutex> lock(m_loopMutex);
        if (m_runLoop == nullptr)
            return;
        std::weak_ptr<int> alive = m_alive;
        m_runLoop->performOnLoop(
            [alive, fn]
            {
                // Run-loop calls and close() share one thread, so the token cannot expire between
                // this test and the call.
                if (!alive.expired())
                    fn();
            });
    }

    std::shared_ptr<int> m_alive; // replaced on close (under m_loopMutex): calls queued before it are dropped
    VirtualHidBus* m_bus = nullptr;
    bool m_open = false;
    std::mutex m_loopMutex; // guards m_runLoop
    RunLoop* m_runLoop = nullptr;
    std::vector<VirtualHidDevice::Ptr> m_matched; // run-loop thread only
};

//==============================================================================
VirtualHidDevice::VirtualHidDevice(const Description& d) : m_description(d)
{
    using namespace HidPropertyKey;
    auto num = [this](const char* key, long v) { setProperty(key, juce::var(static_cast<juce::int64>(v))); };
    num(kVendorID, d.vendorId);
    num(kProductID, d.productId);
    num(kVersionNumber, d.versionNumber);
    num(kLocationID, d.locationId);
    num(kMaxInputReportSize, d.maxInputReportSize);
    num(kMaxOutputReportSize, d.maxOutputReportSize);
    num(kReportInterval, d.reportInterval);
    // Empty strings are left out, so they read as absent, as with the Linux back end; the numbers
    // above are set even when 0.
    if (d.manufacturer.isNotEmpty())
        setProperty(kManufacturer, d.manufacturer);
    if (d.product.isNotEmpty())
        setProperty(kProduct, d.product);
    if (d.serialNumber.isNotEmpty())
        setProperty(kSerialNumber, d.serialNumber);
}

void VirtualHidDevice::setPeer(Peer* peer)
{
    // The same lock is held while the peer handles a report. Once this returns, the old peer is no
    // longer in use and may be destroyed, but a peer must not call this from its own handler.
    std::lock_guard<std::mutex> lock(m_peerMutex);
    m_peer = peer;
}

// Blocks for the next tick of the simulated link. True means the report was handed to the bus, not
// that a client received it.
bool VirtualHidDevice::sendInputReport(const void* data, long length)
{
    if (!m_plugged.load())
        return false;
    waitForNextTick();
    auto* bus = VirtualHidBus::current();
    // Checked again, because the device may have been unplugged during the wait.
    if (bus == nullptr || !m_plugged.load())
        return false;
    bus->routeInputReport(this, static_cast<const uint8_t*>(data), length);
    return true;
}

void VirtualHidDevice::failWrites(int errnoValue, int successfulWritesBefore)
{
    // The count is stored before the error number, so a writer that sees the new error also sees
    // its count. With 2 here, two writes succeed and the third returns the error.
    m_writesBeforeFailure.store(successfulWritesBefore);
    m_failErrno.store(errnoValue);
}

void VirtualHidDevice::setWriteDelay(std::chrono::microseconds delay)
{
    m_writeDelayUs.store(delay.count());
}

void VirtualHidDevice::setReportInterval(std::chrono::microseconds interval)
{
    m_intervalUs.store(interval.count());
}

// Books the next free tick under the lock and sleeps after releasing it, so several threads get
// successive ticks instead of the same one. An interval of 0 or less turns the pacing off.
void VirtualHidDevice::waitForNextTick()
{
    const long long us = m_intervalUs.load();
    if (us <= 0)
        return;
    std::chrono::steady_clock::time_point deadline;
    {
        // The link carries one report per tick in either direction.
        std::lock_guard<std::mutex> lock(m_tickMutex);
        const auto period = std::chrono::microseconds(us);
        const auto now = std::chrono::steady_clock::now();
        if (m_nextTick < now)
        {
            // Skips ticks that passed unused and keeps the phase. With a period of 1000
            // microseconds and a last tick 2500 ago, elapsed is 2 and the tick moves by 3000, to
            // 500 from now.
            const auto elapsed = (now - m_nextTick) / period;
            m_nextTick += period * (elapsed + 1);
        }
        deadline = m_nextTick;
        // Reserves this tick, so the next caller waits one period longer.
        m_nextTick += period;
    }
    waitUntil(deadline);
}

// The checks run in a fixed order: arguments, plugged state, write delay, planned failure, then
// the tick. A planned failure therefore returns without using a tick.
int VirtualHidDevice::setReport(HidReportType type, uint32_t reportId, const uint8_t* report, long length)
{
    if (type != HidReportType::kOutput || length < 0 || (length > 0 && report == nullptr))
        return EINVAL;
    if (!m_plugged.load())
        return ENODEV;
    // Counts attempts that fail later as well, while m_written below counts only reports that got
    // through.
    m_attempts.fetch_add(1);
    if (const long long delay = m_writeDelayUs.load(); delay > 0)
        waitUntil(std::chrono::steady_clock::now() + std::chrono::microseconds(delay));
    if (const int err = m_failErrno.load(); err != 0)
    {
        if (m_writesBeforeFailure.load() <= 0)
            return err;
        m_writesBeforeFailure.fetch_sub(1);
    }
    waitForNextTick();
    // An unplug during the delay or the tick makes the write fail, as with a real device that goes
    // in the middle of a write.
    if (!m_plugged.load())
        return ENODEV;
    m_written.fetch_add(1);
    std::lock_guard<std::mutex> lock(m_peerMutex);
    // The peer runs on the writer's thread, and the caller's buffer is passed on without a copy,
    // so it must not be kept after the call. Without a peer the write still succeeds.
    if (m_peer != nullptr)
        m_peer->handleOutputReport(reportId, report, length);
    return 0;
}

//==============================================================================
VirtualHidBus::VirtualHidBus()
{
    // Published before the factory is installed, so a back end made by it can find the bus in
    // open().
    gCurrentBus.store(this);
    HidBackend::setFactory([]() -> std::unique_ptr<HidBackend> { return std::make_unique<VirtualHidBackend>(); });
}

VirtualHidBus::~VirtualHidBus()
{
    // Restores the normal back end first, so create() makes no more virtual ones while the bus is
    // taken down.
    HidBackend::setFactory({});
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Devices can outlive the bus through other references; marking them unplugged makes their
    // later sends and writes fail.
    for (auto& d : m_devices)
        d->m_plugged.store(false);
    m_devices.clear();
    gCurrentBus.store(nullptr);
}

VirtualHidBus* VirtualHidBus::current()
{
    return gCurrentBus.load();
}

// A null device or one already plugged in is ignored, so each device is in the list at most once.
void VirtualHidBus::plug(const VirtualHidDevice::Ptr& device)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (device == nullptr || std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end())
        return;
    // Set before the back ends are told, because their queued call reports only devices that are
    // still plugged in.
    device->m_plugged.store(true);
    m_devices.push_back(device);
    for (auto* b : m_backends)
        b->deviceArrived(device);
}

void VirtualHidBus::unplug(const VirtualHidDevice::Ptr& device)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = std::find(m_devices.begin(), m_devices.end(), device);
    if (it == m_devices.end())
        return;
    // Cleared before the back ends are told, so writers fail at once, even while the removal is
    // still waiting on the run loop.
    device->m_plugged.store(false);
    m_devices.erase(it);
    for (auto* b : m_backends)
        b->deviceRemoved(device);
}

void VirtualHidBus::attach(VirtualHidBackend* backend)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_backends.push_back(backend);
}

void VirtualHidBus::detach(VirtualHidBackend* backend)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_backends.erase(std::remove(m_backends.begin(), m_backends.end(), backend), m_backends.end());
}

// Returns a copy, so the caller can go through it without the bus's lock while devices come and
// go.
std::vector<VirtualHidDevice::Ptr> VirtualHidBus::pluggedDevices()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_devices;
}

void VirtualHidBus::routeInputReport(VirtualHidDevice* device, const uint8_t* data, long length)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!device->isPlugged())
        return;
    // The queued deliveries need a counted reference, and the caller passed only a plain pointer.
    VirtualHidDevice::Ptr keep(device);
    // Goes to each attached back end; the back end itself drops reports of devices it has not
    // matched.
    for (auto* b : m_backends)
        b->inputReport(keep, data, length);
}

} // namespace platform
