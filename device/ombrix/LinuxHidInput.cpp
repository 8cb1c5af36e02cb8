/*
 * Ties one HID device record to an input callback from construction to destruction, and in between
 * passes writes, report sizes and identification through from that record.
 */
#include "device/ombrix/LinuxHidInput.h"

#include "device/ombrix/HidManager.h"

namespace ombrix
{

LinuxHidInput::LinuxHidInput(const juce::String& identifier, const HidDeviceInfo::Ptr& info, HidInputCallback* callback)
    : m_identifier(identifier), m_info(info), m_callback(callback)
{
    const juce::ScopedLock sl(m_info->callbackLock);
    m_info->callback = m_callback;
    m_info->owner = this;
}

LinuxHidInput::~LinuxHidInput()
{
    {
        const juce::ScopedLock sl(m_info->callbackLock);
        m_info->callback = nullptr;
        m_info->owner = nullptr;
    }
    // The reference is dropped after the block above has ended: the lock is a member of the
    // record, which has to outlive the ScopedLock.
    m_info = nullptr;
}

int LinuxHidInput::writeHidMessage(void* data, int length)
{
    return static_cast<int>(m_info->writeOutputData(data, length));
}

void LinuxHidInput::start()
{
    HidManager::getInstance()->startHID(m_info);
}

// Leaves the callback registered; only the destructor takes it out of the record.
void LinuxHidInput::stop() {}

int LinuxHidInput::getInputSize()
{
    return static_cast<int>(m_info->maxInputReportSize);
}

int LinuxHidInput::getOutputSize()
{
    return static_cast<int>(m_info->maxOutputReportSize);
}

// Reads both fields without taking callbackLock, so the call does not wait on that lock.
bool LinuxHidInput::isLeaving()
{
    return m_info->open.load() == 0 || m_info->gone.load();
}

void LinuxHidInput::getDeviceNotification(DeviceNotification& n)
{
    n.vendorID = static_cast<juce::uint32>(m_info->vendorID);
    n.productID = static_cast<juce::uint32>(m_info->productID);
    n.versionNumber = static_cast<juce::uint32>(m_info->versionNumber);
    n.manufacturer = juce::String::fromUTF8(m_info->manufacturer.c_str());
    n.product = juce::String::fromUTF8(m_info->product.c_str());
    n.identifier = m_identifier;
}

} // namespace ombrix
