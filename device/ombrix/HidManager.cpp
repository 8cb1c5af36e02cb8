/*
 * Keeps the list of matched devices and carries their input reports to the receiver set in each
 * record. Creating the singleton starts the run-loop thread, which sets up the platform backend in
 * initializeHID; arrivals, removals and input then come in through static callbacks whose context
 * pointer leads back to the manager or the record. A record enters the list as kMatched, startHID
 * lets its reports through, and disconnectHID closes it, takes it off the list and tells its
 * receiver. Teardown disconnects the devices first and stops the thread afterwards.
 */
#include "device/ombrix/HidManager.h"

#include "device/ombrix/DeviceDefs.h"
#include "device/ombrix/DeviceManagerUtility.h"
#include "device/ombrix/HidHelper.h"
#include "device/ombrix/LinuxHidInput.h"
#include "foundation/KzxLog.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace ombrix
{

HidManager* gHidManager = nullptr;
std::unique_ptr<platform::HidBackend> gHidBackend;

namespace
{
// Guards gHidManager: the poll on the message thread and the open on the
// device manager's thread both reach for the singleton.
std::mutex& instanceMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

HidManager* HidManager::getInstance()
{
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (gHidManager == nullptr)
        gHidManager = new HidManager();
    return gHidManager;
}

bool HidManager::deleteInstance()
{
    // Held until the thread has stopped or timed out, so a concurrent getInstance waits and then
    // creates a new manager.
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto* manager = gHidManager;
    gHidManager = nullptr;
    // With no manager there is nothing to stop: the delete of null does nothing and the result is
    // true.
    if (manager == nullptr || manager->shutDown())
    {
        delete manager;
        return true;
    }
    // The run-loop thread did not stop in time and still calls into the
    // manager (its callbacks, finalizeHID): the manager stays alive for it.
    static auto* keptForRunningThread = new std::vector<HidManager*>(); // never freed
    keptForRunningThread->push_back(manager);
    return false;
}

bool HidManager::shutDown()
{
    // Each pass removes the front record, since disconnectHID finds it by the same device pointer,
    // so the loop ends with an empty list.
    for (;;)
    {
        platform::HidDevice::Ptr first;
        {
            const juce::ScopedLock sl(m_listLock);
            if (m_devices.empty())
                break;
            first = m_devices.front()->device;
        }
        disconnectHID(first.get());
    }
    // Keeps the destructor from running the teardown a second time.
    m_shutDown = true;
    return m_runLoop->stop();
}

HidManager::HidManager()
{
    // The new thread may enter initializeHID before this constructor returns; the data members are
    // already initialised by then.
    m_runLoop = std::make_unique<HidRunLoopClass>(this);
    if (!m_runLoop->start())
        infra::KzxLog::print("HID run-loop thread could not be started");
}

HidManager::~HidManager()
{
    if (!m_shutDown)
        shutDown();
    m_runLoop.reset();
}

// Can be empty just after the first getInstance, because matching happens on the run-loop thread.
juce::StringArray HidManager::getDeviceIdentifiers()
{
    juce::StringArray ids;
    const juce::ScopedLock sl(m_listLock);
    for (const auto& info : m_devices)
        ids.add(info->identifier);
    return ids;
}

HidDeviceInfo::Ptr HidManager::getDeviceInfo(const juce::String& identifier)
{
    const juce::ScopedLock sl(m_listLock);
    for (const auto& info : m_devices)
        if (info->identifier.equalsIgnoreCase(identifier))
            return info;
    return nullptr;
}

void HidManager::startHID(const HidDeviceInfo::Ptr& info)
{
    if (info == nullptr)
        return;
    const juce::ScopedLock sl(m_listLock);
    const juce::ScopedLock ss(info->stateLock);
    // Only marks the record: the stored report goes out when the next valid report arrives, not
    // from this call. Starting a delivering record again repeats its last report in the same way.
    info->state = HidDeviceInfo::kStarted;
}

void HidManager::initializeHID(platform::RunLoop& runLoop)
{
    // What the platform cannot do for the user (above all a device node this
    // user may not open) goes to log.txt as well.
    platform::HidBackend::setLogSink([](const juce::String& text) { infra::KzxLog::fprint(text); });
    gHidBackend = platform::HidBackend::create();
    if (gHidBackend == nullptr)
    {
        infra::KzxLog::printf("%s: Could not create a IOHIDManager.", "void ombrix::HidManager::initializeHID()");
        return;
    }
    // The ids and both callbacks are set before the backend is scheduled and opened, so no event
    // can come in ahead of its handler.
    gHidBackend->setDeviceMatching(DeviceDefs::kMavlekVID, DeviceDefs::kMavlekPID_QK3);
    gHidBackend->registerDeviceMatchingCallback(&HidManager::matchingCallback, this);
    gHidBackend->registerDeviceRemovalCallback(&HidManager::removalCallback, this);
    gHidBackend->scheduleWithRunLoop(runLoop);
    // A failed open is only logged; the backend stays in place until finalizeHID.
    if (gHidBackend->open() != 0)
        infra::KzxLog::printf("%s: Could not open IOHIDManager.", "void ombrix::HidManager::initializeHID()");
}

void HidManager::finalizeHID(platform::RunLoop& runLoop)
{
    // Null when initializeHID could not create a backend.
    if (gHidBackend == nullptr)
        return;
    // The backend must let go of the run loop here, while the loop still exists: it is a local of
    // the thread's main function.
    gHidBackend->unscheduleFromRunLoop(runLoop);
    gHidBackend->close();
    gHidBackend.reset();
}

void HidManager::matchingCallback(void* context, int result, platform::HidDevice* device)
{
    // A non-zero result is dropped, so a failed match adds no record.
    if (context != nullptr && result == 0)
        static_cast<HidManager*>(context)->connectHID(device);
}

void HidManager::removalCallback(void* context, int result, platform::HidDevice* device)
{
    if (context != nullptr && result == 0)
        static_cast<HidManager*>(context)->disconnectHID(device);
}

void HidManager::connectHID(platform::HidDevice* device)
{
    if (!HidHelper::IsValidDevice(device))
        return;
    const juce::ScopedLock sl(m_listLock);
    HidDeviceInfo::Ptr info = new HidDeviceInfo();
    info->device = device;
    info->vendorID = HidHelper::GetVendorID(device);
    info->productID = HidHelper::GetProductID(device);
    info->versionNumber = HidHelper::GetVersionNumber(device);
    info->locationID = HidHelper::GetLocationID(device);
    info->maxInputReportSize = HidHelper::GetMaxInputReportSize(device);
    info->maxOutputReportSize = HidHelper::GetMaxOutputReportSize(device);
    info->reportInterval = HidHelper::GetReportInterval(device);
    info->manufacturer = HidHelper::GetManufacturer(device);
    info->product = HidHelper::GetProduct(device);
    info->serialNumber = HidHelper::GetSerialNumber(device);
    // Product, location and arrival count: product "Pad" at location 5, arriving third, gives
    // "Pad,5,3". The count keeps two equal devices apart.
    info->identifier = juce::String::fromUTF8(info->product.c_str()) +
                       juce::String::formatted(",%ld,%d", info->locationID, DeviceManagerUtility::GetDeviceCount());
    // With a size of 0 or less both buffers stay empty and a null buffer is registered below.
    if (info->maxInputReportSize > 0)
    {
        info->reportBuffer.assign(static_cast<size_t>(info->maxInputReportSize), 0);
        info->lastReport.assign(static_cast<size_t>(info->maxInputReportSize), 0);
    }
    info->open.store(1);
    info->state = HidDeviceInfo::kMatched;
    m_devices.push_back(info);
    // The platform gets raw pointers to the buffer and the record. The buffer must therefore not
    // be resized, and the list's reference keeps the record alive until disconnectHID unregisters
    // the callback.
    device->registerInputReportCallback(info->reportBuffer.empty() ? nullptr : info->reportBuffer.data(),
                                        info->maxInputReportSize, &HidManager::inputReportCallback, info.get());
}

void HidManager::disconnectHID(platform::HidDevice* device)
{
    // A device that is not on the list is ignored, so a removal reported after teardown has
    // dropped the record does nothing.
    const juce::ScopedLock sl(m_listLock);
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
    {
        if ((*it)->device.get() != device)
            continue;
        // This reference keeps the record alive after the erase, until its receiver has been told.
        HidDeviceInfo::Ptr info = *it;
        // Closed first, so that new writes and incoming reports are refused while the rest is
        // taken down.
        info->open.store(0);
        if (device != nullptr)
            device->registerInputReportCallback(nullptr, 0, nullptr, nullptr);
        m_devices.erase(it);
        // Waits for a delivery running on another thread. The receiver is then called with the
        // list lock held as well.
        const juce::ScopedLock cl(info->callbackLock);
        if (info->callback != nullptr)
            info->callback->handleHidDeviceRemoved(static_cast<HidInput*>(info->owner));
        return;
    }
}

void HidManager::inputReportCallback(void* context, int result, platform::HidDevice*, platform::HidReportType type,
                                     uint32_t, uint8_t* report, long length)
{
    if (result != 0 || type != platform::HidReportType::kInput || context == nullptr)
        return;
    auto& info = *static_cast<HidDeviceInfo*>(context);
    // Only full-size reports pass, because the copies and the comparison below use buffers of
    // exactly that size: with a size of 64, a report of 63 bytes is dropped.
    if (info.open.load() == 0 || length != info.maxInputReportSize || report == nullptr)
        return;

    int state;
    {
        const juce::ScopedLock ss(info.stateLock);
        state = info.state;
    }
    const auto size = static_cast<size_t>(length);
    // Before the start each report overwrites the one before, so only the latest is kept.
    if (state == HidDeviceInfo::kMatched)
    {
        std::memcpy(info.lastReport.data(), report, size);
        return;
    }
    if (state == HidDeviceInfo::kStarted)
    {
        // The stored report goes first, zero-filled if none came before the start. With A stored
        // and B arriving, the receiver gets A, then B; if A arrives again, it gets A once.
        storeInputData(info, info.lastReport.data(), length);
        const juce::ScopedLock ss(info.stateLock);
        info.state = HidDeviceInfo::kDelivering;
    }
    // A report equal to the last one is not delivered again, so the receiver sees changes only.
    if (std::memcmp(info.lastReport.data(), report, size) == 0)
        return;
    std::memcpy(info.lastReport.data(), report, size);
    storeInputData(info, info.lastReport.data(), length);
}

void HidManager::storeInputData(HidDeviceInfo& info, void* data, long length)
{
    // The callback and its owner are read under one lock and it is held through the call, so
    // whoever changes them under that lock waits for the delivery to end.
    const juce::ScopedLock sl(info.callbackLock);
    if (info.callback != nullptr)
        info.callback->handleIncomingHidMessage(static_cast<HidInput*>(info.owner), data, static_cast<int>(length));
}

} // namespace ombrix
