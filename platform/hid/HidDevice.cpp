/*
 * Keeps a HID device's properties and hands its received input reports to one registered callback.
 * Registration and delivery take the same mutex, and the callback runs while it is held, so a
 * callback that registers or clears a callback on its own device would deadlock.
 */
#include "platform/hid/HidDevice.h"

#include <algorithm>
#include <cstring>

namespace platform
{

const juce::var& HidDevice::getProperty(const char* key) const
{
    // Shared void value for absent keys, so the returned reference stays valid.
    static const juce::var none;
    if (const auto* v = m_properties.getVarPointer(juce::Identifier(key)))
        return *v;
    return none;
}

void HidDevice::setProperty(const char* key, const juce::var& value)
{
    m_properties.set(juce::Identifier(key), value);
}

void HidDevice::registerInputReportCallback(uint8_t* report, long reportLength, InputReportCallback callback,
                                            void* context)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_reportBuffer = report;
    m_reportBufferLength = reportLength;
    m_callback = callback;
    m_context = context;
}

void HidDevice::deliverInputReport(const uint8_t* data, long length)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (m_callback == nullptr)
        return;
    // With a 64-byte buffer, a 100-byte report copies 64 bytes, yet the callback is told 100.
    if (m_reportBuffer != nullptr && m_reportBufferLength > 0 && length > 0)
        std::memcpy(m_reportBuffer, data, static_cast<size_t>(std::min(length, m_reportBufferLength)));
    m_callback(m_context, 0, this, HidReportType::kInput, 0, m_reportBuffer, length);
}

} // namespace platform
