#pragma once

#include "platform/hid/VirtualHidBus.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velio_test
{

// A VELIO stand-in on the in-memory bus. It speaks the report framing
// exactly: it acknowledges the host's start and data reports (echoing each
// sequence number), checks the payload's CRC, and answers each request with a
// framed transfer of its own (start report, numbered data reports, each sent
// after the host's acknowledgement). Answers are scripted per data type;
// faults are set for the transfers that follow.
//
// Threads: host reports arrive on the host's writer threads and are handled
// in order on the device's own worker thread, which also sends every report.
// The records are guarded by m_mutex; tests read them from any thread.
class SimulatedVelio : private platform::VirtualHidDevice::Peer
{
  public:
    static constexpr int kHostWaitMs = 6000; // longer than the host's five tries

    // The description a VELIO gives of itself.
    static platform::VirtualHidDevice::Description velioDescription(long locationId = 0x14100000);

    explicit SimulatedVelio(const platform::VirtualHidDevice::Description& description = velioDescription());
    ~SimulatedVelio() override;

    SimulatedVelio(const SimulatedVelio&) = delete;
    SimulatedVelio& operator=(const SimulatedVelio&) = delete;

    const platform::VirtualHidDevice::Ptr& device() const { return m_device; }
    void plugInto(platform::VirtualHidBus& bus);
    void unplug();

    struct Answer
    {
        Answer() = default;
        Answer(juce::uint8 type, juce::MemoryBlock bytes) : dataType(type), payload(std::move(bytes)) {}

        juce::uint8 dataType = 0;
        juce::MemoryBlock payload;
        // Pause before this answer's start report, on top of Faults::answerDelay.
        std::chrono::milliseconds delay{0};
        // The device goes after sending this many of the answer's data
        // reports (0: right after its start report); -1 never.
        int unplugAfterDataReports = -1;
        // A transfer the device starts of its own just before this answer.
        std::shared_ptr<const Answer> precededBy;
    };
    using Responder = std::function<std::optional<Answer>(juce::uint8 dataType, const juce::MemoryBlock& payload)>;

    // Answers every request of this data type with the payload, under the same data type.
    void setAnswer(juce::uint8 requestType, const juce::MemoryBlock& payload);
    void setResponder(juce::uint8 requestType, Responder responder);
    // For data types without an answer of their own; none by default (no answer).
    void setDefaultResponder(Responder responder);

    struct Faults
    {
        // While receiving the host's request:
        bool silentAfterStart = false; // no start acknowledgement
        int silentAfterDataReport = 0; // data report k (1-based) gets no acknowledgement
        int wrongAckForDataReport = 0; // data report k is answered with wrongAckCmd
        juce::uint8 wrongAckCmd = 0xA9;
        int errorAckForDataReport = 0; // data report k is answered with an error acknowledgement
        bool errorAckAtEnd = false;    // error acknowledgement although the CRC matched
        juce::uint8 ackTypeXor = 0;    // acknowledgements carry data type ^ this
        juce::uint16 ackSeqXor = 0;    // and seq ^ this
        // While sending an answer:
        bool badAnswerCrc = false;                 // the start report carries a wrong CRC
        int silentAfterAnswerDataReports = -1;     // stop after k data reports (0: after the start)
        std::optional<juce::uint32> announcedSize; // the start report announces this size
        juce::uint16 answerStartSeq = 0;
        std::vector<juce::uint16> answerSeqs;     // seq of each data report, in order (default 1, 2, ...)
        std::chrono::milliseconds answerDelay{0}; // pause between the done acknowledgement and the answer
        // Disconnects, counted over this device's life:
        int unplugOnHostReport = 0;       // unplug when the k-th host report arrives (not acknowledged)
        int unplugAfterDeviceReports = 0; // unplug after sending k reports
    };
    void setFaults(const Faults& faults);

    // The device starts a transfer of its own, as it does for an answer.
    void startTransfer(juce::uint8 dataType, const juce::MemoryBlock& payload);
    // Sends one report exactly as given (any length) from the worker thread.
    void sendRawReport(const void* report, long length);

    struct Request
    {
        juce::uint8 dataType = 0;
        juce::MemoryBlock payload;
        bool crcMatched = false;
        // When its start report reached the device, and when its last data report did.
        std::chrono::steady_clock::time_point startedAt;
        std::chrono::steady_clock::time_point endedAt;
    };
    std::vector<Request> requests() const;
    bool waitForRequests(size_t n, int timeoutMs) const;

    // Every report as it crossed the link: from the host (64 bytes, without
    // the report id) and from the device.
    std::vector<std::vector<juce::uint8>> hostReports() const;
    std::vector<std::vector<juce::uint8>> deviceReports() const;
    bool waitForHostReports(size_t n, int timeoutMs) const;
    bool waitForDeviceReports(size_t n, int timeoutMs) const;

    // How each answer ended: the host's last acknowledgement (0xAE or 0xAF),
    // or 0 when the host stopped answering or started something else.
    std::vector<juce::uint8> answerEndings() const;
    bool waitForAnswerEndings(size_t n, int timeoutMs) const;

    void clearRecords();

    // The CRC the device computes (its own implementation).
    static juce::uint16 crc16(const juce::uint8* data, size_t length);

  private:
    struct Item
    {
        enum class Kind
        {
            kHostReport,
            kTransfer,
            kRaw
        } kind;
        std::vector<juce::uint8> bytes;
        Answer answer;
    };

    void handleOutputReport(uint32_t reportId, const uint8_t* report, long length) override;
    void workerMain();
    // Next host report, or false after the time-out or on stop. Transfers and
    // raw reports queued meanwhile wait for the worker's next idle turn.
    bool nextHostReport(std::vector<juce::uint8>& out, int timeoutMs);
    void receiveRequest(std::vector<juce::uint8> start);
    void sendAnswer(const Answer& answer);
    void send(const juce::uint8* report, long length);
    void sendAck(juce::uint8 cmd, juce::uint8 dataType, juce::uint16 seq);
    void recordEnding(juce::uint8 ack);
    Faults faults() const;
    bool countHostReportAndMaybeUnplug();

    platform::VirtualHidDevice::Ptr m_device;
    std::atomic<platform::VirtualHidBus*> m_bus{nullptr};

    mutable std::mutex m_mutex; // guards everything below but the worker's own state
    mutable std::condition_variable m_changed;
    std::deque<Item> m_queue;
    std::deque<Item> m_deferred; // transfers and raw reports queued during an exchange
    bool m_stop = false;
    Faults m_faults;
    std::map<int, Responder> m_responders;
    Responder m_defaultResponder;
    std::vector<Request> m_requests;
    std::vector<std::vector<juce::uint8>> m_hostReports;
    std::vector<std::vector<juce::uint8>> m_deviceReports;
    std::vector<juce::uint8> m_answerEndings;
    int m_hostReportsSeen = 0;             // worker thread
    int m_deviceReportsSent = 0;           // worker thread
    std::vector<juce::uint8> m_pushedBack; // worker thread: a host start that interrupted an answer

    std::thread m_worker;
};

} // namespace velio_test
