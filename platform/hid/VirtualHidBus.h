#pragma once

#include "platform/hid/HidDevice.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace platform
{

class VirtualHidBackend;

// A device on the in-memory bus. The host side is the HidDevice interface the
// HID library uses; the device side is a Peer that receives every output
// report and sends input reports with sendInputReport.
//
// Threads: any. Output reports reach the peer on the writer's thread;
// input reports reach the host on the run-loop thread of every back end that
// matched the device, in the order sent.
class VirtualHidDevice final : public HidDevice
{
  public:
    using Ptr = juce::ReferenceCountedObjectPtr<VirtualHidDevice>;

    struct Description
    {
        long vendorId = 0;
        long productId = 0;
        long versionNumber = 0x0100;
        long locationId = 0x14100000;
        long maxInputReportSize = 64;
        long maxOutputReportSize = 64;
        long reportInterval = 1000; // as the device describes itself, microseconds
        juce::String manufacturer;
        juce::String product;
        juce::String serialNumber;
    };

    struct Peer
    {
        virtual ~Peer() = default;
        // The report without its report id; must not block for long.
        virtual void handleOutputReport(uint32_t reportId, const uint8_t* report, long length) = 0;
    };

    explicit VirtualHidDevice(const Description& description);

    void setPeer(Peer* peer);

    // Device to host. False when the device is not on a bus.
    bool sendInputReport(const void* data, long length);

    // Faults. A write fails with errnoValue once `successfulWritesBefore` more
    // writes have succeeded (errnoValue 0 turns it off).
    void failWrites(int errnoValue, int successfulWritesBefore = 0);
    // Every write takes this long before it returns.
    void setWriteDelay(std::chrono::microseconds delay);
    // One report per interval: each report in either direction waits for the
    // next tick of a clock with this period (0: no waiting).
    void setReportInterval(std::chrono::microseconds interval);

    int setReport(HidReportType type, uint32_t reportId, const uint8_t* report, long length) override;

    bool isPlugged() const { return m_plugged.load(); }
    long getWrittenReportCount() const { return m_written.load(); }
    // Writes begun, including those still blocked in their delay or failed.
    long getWriteAttemptCount() const { return m_attempts.load(); }

  private:
    friend class VirtualHidBus;
    friend class VirtualHidBackend;

    void waitForNextTick();
    void deliverFromBus(const uint8_t* data, long length) { deliverInputReport(data, length); }

    const Description m_description;
    std::mutex m_peerMutex; // guards m_peer and serialises calls into it
    Peer* m_peer = nullptr;
    std::atomic<bool> m_plugged{false};
    std::atomic<long> m_written{0};
    std::atomic<long> m_attempts{0};
    std::atomic<int> m_failErrno{0};
    std::atomic<int> m_writesBeforeFailure{0};
    std::atomic<long long> m_writeDelayUs{0};
    std::atomic<long long> m_intervalUs{0};
    std::mutex m_tickMutex;
    std::chrono::steady_clock::time_point m_nextTick{};
};

// The in-memory bus. While one exists, the HID library of this process uses it
// instead of the Linux back end (it must exist before the library starts).
class VirtualHidBus
{
  public:
    VirtualHidBus();
    ~VirtualHidBus();

    VirtualHidBus(const VirtualHidBus&) = delete;
    VirtualHidBus& operator=(const VirtualHidBus&) = delete;

    void plug(const VirtualHidDevice::Ptr& device);
    void unplug(const VirtualHidDevice::Ptr& device);

    // For the back ends.
    static VirtualHidBus* current();
    void attach(VirtualHidBackend* backend);
    void detach(VirtualHidBackend* backend);
    std::vector<VirtualHidDevice::Ptr> pluggedDevices();
    void routeInputReport(VirtualHidDevice* device, const uint8_t* data, long length);

  private:
    std::recursive_mutex m_mutex; // guards m_devices and m_backends
    std::vector<VirtualHidDevice::Ptr> m_devices;
    std::vector<VirtualHidBackend*> m_backends;
};

} // namespace platform
