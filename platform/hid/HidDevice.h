#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>

namespace platform
{

// Property keys of a HID device, read once when it is matched.
namespace HidPropertyKey
{
constexpr const char* kVendorID = "VendorID";
constexpr const char* kProductID = "ProductID";
constexpr const char* kVersionNumber = "VersionNumber";
constexpr const char* kLocationID = "LocationID";
constexpr const char* kMaxInputReportSize = "MaxInputReportSize";
constexpr const char* kMaxOutputReportSize = "MaxOutputReportSize";
constexpr const char* kReportInterval = "ReportInterval"; // microseconds
constexpr const char* kManufacturer = "Manufacturer";
constexpr const char* kProduct = "Product";
constexpr const char* kSerialNumber = "SerialNumber";
} // namespace HidPropertyKey

enum class HidReportType
{
    kInput = 0,
    kOutput = 1,
    kFeature = 2
};

// One HID device as a back end sees it. Reference counted: the back end's
// list, the matched-device records and open device objects share it, and the
// platform resources (a hidraw descriptor) go with the last reference.
//
// Threads: properties are set by the back end before the device is reported
// and never change. The input-report callback is registered and cleared on any
// thread; deliveries happen on the run-loop thread under m_callbackMutex, so
// once registerInputReportCallback has returned, the previous callback is
// never called again. setReport is called on any thread and blocks.
class HidDevice : public juce::ReferenceCountedObject
{
  public:
    using Ptr = juce::ReferenceCountedObjectPtr<HidDevice>;

    // result 0 for success; the report is in the buffer given at registration.
    using InputReportCallback = void (*)(void* context, int result, HidDevice* sender, HidReportType type,
                                         uint32_t reportId, uint8_t* report, long length);

    ~HidDevice() override = default;

    // Numbers are kept as 64-bit integers, strings as UTF-8.
    const juce::var& getProperty(const char* key) const;
    void setProperty(const char* key, const juce::var& value);

    void registerInputReportCallback(uint8_t* report, long reportLength, InputReportCallback callback, void* context);

    // Sends length bytes as an output report with the given id. Blocks until
    // the report is sent. Returns 0 for success, else an errno value.
    virtual int setReport(HidReportType type, uint32_t reportId, const uint8_t* report, long length) = 0;

  protected:
    // Called by the back end for every report received: copies at most the
    // registered buffer's size and passes the length received.
    void deliverInputReport(const uint8_t* data, long length);

  private:
    juce::NamedValueSet m_properties;
    std::mutex m_callbackMutex;
    uint8_t* m_reportBuffer = nullptr;
    long m_reportBufferLength = 0;
    InputReportCallback m_callback = nullptr;
    void* m_context = nullptr;
};

} // namespace platform
