/*
 * Plays the device side of a framed 64-byte report protocol, with scripted answers and faults.
 * Host reports, own transfers and raw reports are queued under m_mutex, and one worker thread
 * takes them out. A start report leads to receiveRequest(), which gathers and checks the payload,
 * records it and passes a responder's answer to sendAnswer(). During an exchange both of these
 * pull further host reports through nextHostReport(), while other queued work is set aside.
 * Outgoing reports pass through send(), which records them and applies the disconnect fault, and
 * m_changed wakes both the worker and waiting tests.
 */
#include "tests/support/SimulatedVelio.h"

#include "device/ombrix/DeviceDefs.h"

#include <algorithm>
#include <cstring>

namespace velio_test
{

namespace
{
// Start and data commands are used in both directions, and so are the acknowledgements. Byte 0
// holds the command, byte 1 the data type and bytes 2-3 the sequence number. A start report adds
// the payload size in bytes 4-7 and its CRC in bytes 8-9.
constexpr juce::uint8 kStart = 0xA0;
constexpr juce::uint8 kData = 0xA1;
constexpr juce::uint8 kStartAck = 0xA8;
constexpr juce::uint8 kDataAck = 0xA9;
constexpr juce::uint8 kDoneAck = 0xAE;
constexpr juce::uint8 kErrorAck = 0xAF;
constexpr size_t kReportSize = 64;
// What is left of a 64-byte report after the four header bytes.
constexpr size_t kBytesPerReport = 60;

juce::uint16 u16(const juce::uint8* p)
{
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    return static_cast<juce::uint16>(p[0] | (p[1] << 8));
}

juce::uint32 u32(const juce::uint8* p)
{
    // The casts come before the shifts because a plain uint8 would be promoted to signed int,
    // where shifting a high byte by 24 can reach the sign bit.
    return static_cast<juce::uint32>(p[0]) | (static_cast<juce::uint32>(p[1]) << 8) |
           (static_cast<juce::uint32>(p[2]) << 16) | (static_cast<juce::uint32>(p[3]) << 24);
}

void put16(juce::uint8* p, juce::uint16 v)
{
    p[0] = static_cast<juce::uint8>(v);
    p[1] = static_cast<juce::uint8>(v >> 8);
}

void put32(juce::uint8* p, juce::uint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<juce::uint8>(v >> (8 * i));
}
} // namespace

// Each byte is folded into the top half of the register, then shifted out over eight rounds; the
// cast to 16 bits drops the carry. The single byte 0x01 sets 0x0100, seven shifts make it 0x8000,
// and the eighth carries out and leaves 0x1021. Empty data gives 0.
juce::uint16 SimulatedVelio::crc16(const juce::uint8* data, size_t length)
{
    // Bit by bit, most significant bit first, polynomial x^16 + x^12 + x^5 + 1.
    juce::uint16 crc = 0;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= static_cast<juce::uint16>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<juce::uint16>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : (crc << 1));
    }
    return crc;
}

platform::VirtualHidDevice::Description SimulatedVelio::velioDescription(long locationId)
{
    platform::VirtualHidDevice::Description d;
    d.vendorId = ombrix::DeviceDefs::kMavlekVID;
    d.productId = ombrix::DeviceDefs::kMavlekPID_QK3;
    d.versionNumber = 0x0100;
    d.locationId = locationId;
    d.maxInputReportSize = 64;
    d.maxOutputReportSize = 64;
    d.reportInterval = 1000;
    d.manufacturer = "ORVELD";
    d.product = "VELIO";
    d.serialNumber = "SIM0001";
    return d;
}

SimulatedVelio::SimulatedVelio(const platform::VirtualHidDevice::Description& description)
    : m_device(new platform::VirtualHidDevice(description))
{
    // The worker starts last, when the members it uses are all initialised. A report that comes in
    // before it runs simply waits in the queue.
    m_device->setPeer(this);
    m_worker = std::thread([this] { workerMain(); });
}

SimulatedVelio::~SimulatedVelio()
{
    // The peer is detached before shutdown begins. m_stop is set under the mutex so the worker
    // cannot miss it between testing its predicate and going to sleep. The join waits for a
    // running responder or answer delay to finish; work still queued is dropped.
    m_device->setPeer(nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_worker.join();
    unplug();
}

void SimulatedVelio::plugInto(platform::VirtualHidBus& bus)
{
    // Stored before plugging in, because a fault may make the worker call unplug() as soon as
    // reports flow. The pointer is not reset afterwards and the destructor uses it again, so the
    // bus must outlive this object.
    m_bus.store(&bus);
    bus.plug(m_device);
}

void SimulatedVelio::unplug()
{
    if (auto* bus = m_bus.load())
        bus->unplug(m_device);
}

void SimulatedVelio::setAnswer(juce::uint8 requestType, const juce::MemoryBlock& payload)
{
    // The lambda holds its own copy of the payload, so the same answer can be given any number of
    // times. It replaces an earlier responder for this type.
    setResponder(requestType,
                 [payload](juce::uint8 type, const juce::MemoryBlock&) {
                     return std::optional<Answer>(Answer{type, payload});
                 });
}

void SimulatedVelio::setResponder(juce::uint8 requestType, Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty responder stored here still counts as an entry: the type then gets no answer, and
    // the default responder is not consulted.
    m_responders[requestType] = std::move(responder);
}

void SimulatedVelio::setDefaultResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultResponder = std::move(responder);
}

void SimulatedVelio::setFaults(const Faults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A request or answer in progress works on the copy it took at its beginning, so most new
    // settings apply from the next one. The two unplug counts are the exception, being read afresh
    // for each report.
    m_faults = faults;
}

SimulatedVelio::Faults SimulatedVelio::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

void SimulatedVelio::startTransfer(juce::uint8 dataType, const juce::MemoryBlock& payload)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({Item::Kind::kTransfer, {}, Answer{dataType, payload}});
    }
    m_changed.notify_all();
}

void SimulatedVelio::sendRawReport(const void* report, long length)
{
    const auto* p = static_cast<const juce::uint8*>(report);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({Item::Kind::kRaw, std::vector<juce::uint8>(p, p + length), {}});
    }
    m_changed.notify_all();
}

void SimulatedVelio::handleOutputReport(uint32_t, const uint8_t* report, long length)
{
    // Copied because the worker reads the bytes after this call has returned. The report is put on
    // record here, before handling, so hostReports() also shows reports the worker later ignores.
    std::vector<juce::uint8> bytes(report, report + length);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hostReports.push_back(bytes);
        m_queue.push_back({Item::Kind::kHostReport, std::move(bytes), {}});
    }
    m_changed.notify_all();
}

//==============================================================================
void SimulatedVelio::workerMain()
{
    for (;;)
    {
        Item item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || !m_deferred.empty() || !m_queue.empty(); });
            if (m_stop)
                return;
            // Deferred items were taken from the front of m_queue, so they are older than anything
            // left there and go first.
            auto& from = !m_deferred.empty() ? m_deferred : m_queue;
            item = std::move(from.front());
            from.pop_front();
        }
        switch (item.kind)
        {
        case Item::Kind::kRaw:
            send(item.bytes.data(), static_cast<long>(item.bytes.size()));
            break;
        case Item::Kind::kTransfer:
            sendAnswer(item.answer);
            break;
        case Item::Kind::kHostReport:
            if (countHostReportAndMaybeUnplug())
                break;
            // The size check lets receiveRequest() read the header fields without testing the
            // length again.
            if (item.bytes.size() >= kReportSize && item.bytes[0] == kStart)
                receiveRequest(std::move(item.bytes));
            break; // anything else out of an exchange is ignored, as by the device
        }
        // A host start that interrupted an answer begins the next exchange.
        while (!m_pushedBack.empty())
        {
            // A moved-from vector has no guaranteed content, so it is cleared explicitly. The loop
            // then runs again only if the answer to this request was itself interrupted by a new
            // start.
            auto start = std::move(m_pushedBack);
            m_pushedBack.clear();
            receiveRequest(std::move(start));
        }
    }
}

bool SimulatedVelio::countHostReportAndMaybeUnplug()
{
    // Only the worker touches this counter, so it needs no lock. With unplugOnHostReport = 3 the
    // third report unplugs the device and is handled no further. The test is for equality, so
    // later reports do not trigger it again.
    ++m_hostReportsSeen;
    const auto f = faults();
    if (f.unplugOnHostReport != 0 && m_hostReportsSeen == f.unplugOnHostReport)
    {
        unplug();
        return true;
    }
    return false;
}

bool SimulatedVelio::nextHostReport(std::vector<juce::uint8>& out, int timeoutMs)
{
    // One fixed deadline for the whole call: reports skipped below do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const bool any =
                m_changed.wait_until(lock, deadline,
                                     [this]
                                     {
                                         if (m_stop)
                                             return true;
                                         // Transfers and raw reports wait until this exchange is over.
                                         while (!m_queue.empty() && m_queue.front().kind != Item::Kind::kHostReport)
                                         {
                                             // Done inside the predicate because the mutex is held
                                             // there. Without it, a transfer at the front would
                                             // hide the host report behind it and the exchange
                                             // would time out. Appending keeps the deferred items
                                             // in their order.
                                             m_deferred.push_back(std::move(m_queue.front()));
                                             m_queue.pop_front();
                                         }
                                         return !m_queue.empty();
                                     });
            if (!any || m_stop)
                return false;
            out = std::move(m_queue.front().bytes);
            m_queue.pop_front();
        }
        // The report that caused the unplug is swallowed, and the wait goes on until another
        // report, the deadline or a stop.
        if (countHostReportAndMaybeUnplug())
            continue;
        if (out.size() >= kReportSize)
            return true;
    }
}

void SimulatedVelio::receiveRequest(std::vector<juce::uint8> start)
{
    // Repeats only when the host sends a new start in the middle of its data; the payload gathered
    // so far is then discarded.
    for (;;)
    {
        const auto startedAt = std::chrono::steady_clock::now();
        const auto f = faults();
        const juce::uint8 type = start[1];
        // An XOR with 0 changes nothing, so acknowledgements are correct by default. With
        // ackSeqXor = 1, sequence number 4 is acknowledged as 5.
        auto ack = [this, &f, type](juce::uint8 cmd, juce::uint16 seq)
        { sendAck(cmd, static_cast<juce::uint8>(type ^ f.ackTypeXor), static_cast<juce::uint16>(seq ^ f.ackSeqXor)); };
        const juce::uint32 size = u32(start.data() + 4);
        const juce::uint16 expectedCrc = u16(start.data() + 8);
        // A start must carry sequence number 0 and announce at most 1048576 bytes, which also
        // bounds the buffer allocated below.
        if (u16(start.data() + 2) != 0 || size > 1u << 20)
            return; // not a start the device takes
        if (f.silentAfterStart)
            return;
        ack(kStartAck, 0);

        std::vector<juce::uint8> payload(size);
        size_t received = 0;
        int k = 0;
        bool restarted = false;
        for (;;)
        {
            std::vector<juce::uint8> r;
            if (!nextHostReport(r, kHostWaitMs))
                return;
            if (r[0] == kStart)
            {
                start = std::move(r);
                restarted = true;
                break;
            }
            // Other commands are passed over without an acknowledgement and do not count towards
            // k, though each one starts a fresh wait.
            if (r[0] != kData)
                continue;
            // k counts data reports as they arrive, from 1, whatever their sequence number. The
            // report-numbered faults compare with it, so their default of 0 never matches.
            ++k;
            const juce::uint16 seq = u16(r.data() + 2);
            // The last report may be partly padding: a payload of 100 bytes takes 60 and then 40.
            // The limit keeps received from passing the payload size, so the subtraction cannot
            // wrap. A size of 0 copies nothing and is complete after one data report.
            const size_t n = std::min(kBytesPerReport, payload.size() - received);
            if (n > 0)
                std::memcpy(payload.data() + received, r.data() + 4, n);
            received += n;
            const bool done = received >= payload.size();

            if (f.silentAfterDataReport == k)
                return;
            if (f.errorAckForDataReport == k)
            {
                ack(kErrorAck, seq);
                return;
            }
            if (f.wrongAckForDataReport == k)
            {
                // The bytes have been stored already, so the exchange can go on if the host
                // accepts this reply. On the final report it ends here, with no request recorded
                // and no answer sent.
                ack(f.wrongAckCmd, seq);
                if (done)
                    return;
                continue;
            }
            if (!done)
            {
                ack(kDataAck, seq);
                continue;
            }

            // errorAckAtEnd refuses the request without touching crcOk, so the record still tells
            // that the CRC matched. A request with a wrong CRC is recorded too.
            const bool crcOk = crc16(payload.data(), payload.size()) == expectedCrc;
            const bool accept = crcOk && !f.errorAckAtEnd;

            // On record before the last acknowledgement: a test that saw the
            // host's send complete finds the request here.
            Responder responder;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back({type, juce::MemoryBlock(payload.data(), payload.size()), crcOk, startedAt,
                                      std::chrono::steady_clock::now()});
                auto it = m_responders.find(type);
                // Copied under the lock and called after it is released, so a responder may itself
                // use setAnswer() or requests().
                responder = it != m_responders.end() ? it->second : m_defaultResponder;
            }
            m_changed.notify_all();
            ack(accept ? kDoneAck : kErrorAck, seq);
            if (accept && responder)
                if (auto answer = responder(type, juce::MemoryBlock(payload.data(), payload.size())))
                    sendAnswer(*answer);
            return;
        }
        if (!restarted)
            return;
    }
}

void SimulatedVelio::sendAnswer(const Answer& answer)
{
    // The preceding transfer runs as a complete exchange with its own ending, so such an answer
    // adds two entries to answerEndings().
    if (answer.precededBy)
        sendAnswer(*answer.precededBy);
    const auto f = faults();
    if (f.answerDelay.count() > 0 || answer.delay.count() > 0)
        std::this_thread::sleep_for(f.answerDelay + answer.delay);

    const auto* bytes = static_cast<const juce::uint8*>(answer.payload.getData());
    const size_t size = answer.payload.getSize();
    juce::uint16 crc = crc16(bytes, size);
    // XOR with a non-zero constant always gives a different value, so the announced CRC is sure to
    // be wrong.
    if (f.badAnswerCrc)
        crc = static_cast<juce::uint16>(crc ^ 0x5A5A);

    juce::uint8 report[kReportSize] = {};
    report[0] = kStart;
    report[1] = answer.dataType;
    put16(report + 2, f.answerStartSeq);
    // Only the announced figure changes; the number of data reports below still follows the real
    // payload size.
    put32(report + 4, f.announcedSize.value_or(static_cast<juce::uint32>(size)));
    put16(report + 8, crc);
    send(report, kReportSize);
    if (answer.unplugAfterDataReports == 0)
    {
        unplug();
        recordEnding(0);
        return;
    }

    // The host's answer to each report, or false when it has none.
    auto awaitAck = [this](juce::uint8& cmd)
    {
        std::vector<juce::uint8> r;
        for (;;)
        {
            if (!nextHostReport(r, kHostWaitMs))
                return false;
            if (r[0] == kStart)
            {
                // Kept for workerMain(), which begins the new request once this answer has
                // unwound. The caller sees false, as for a time-out.
                m_pushedBack = std::move(r);
                return false;
            }
            cmd = r[0];
            return true;
        }
    };

    juce::uint8 cmd = 0;
    if (!awaitAck(cmd) || cmd != kStartAck)
    {
        recordEnding(0);
        return;
    }

    // Rounds up: 100 bytes need (100 + 59) / 60 = 2 reports and 60 bytes need 1. An empty payload
    // still gets one data report, filled with zeros, so that the host has something to finish on.
    const size_t count = std::max<size_t>(1, (size + kBytesPerReport - 1) / kBytesPerReport);
    for (size_t k = 1; k <= count; ++k)
    {
        // k - 1 reports have been sent at this point, so a value of 2 stops when k is 3. The sign
        // is tested first because -1 cast to size_t would be a huge number.
        if (f.silentAfterAnswerDataReports >= 0 && static_cast<size_t>(f.silentAfterAnswerDataReports) == k - 1)
        {
            recordEnding(0);
            return;
        }
        std::memset(report, 0, sizeof(report));
        report[0] = kData;
        report[1] = answer.dataType;
        // Scripted numbers cover the first reports; those beyond the list fall back to their own
        // position k.
        put16(report + 2, k <= f.answerSeqs.size() ? f.answerSeqs[k - 1] : static_cast<juce::uint16>(k));
        const size_t offset = (k - 1) * kBytesPerReport;
        if (offset < size)
            std::memcpy(report + 4, bytes + offset, std::min(kBytesPerReport, size - offset));
        send(report, kReportSize);
        if (answer.unplugAfterDataReports > 0 && static_cast<size_t>(answer.unplugAfterDataReports) == k)
        {
            unplug();
            recordEnding(0);
            return;
        }

        if (!awaitAck(cmd))
        {
            recordEnding(0);
            return;
        }
        // Only a data acknowledgement before the last report continues the transfer. A done
        // acknowledgement to report 1 of 2 ends it and is recorded as 0; on report 2 it is
        // recorded as 0xAE.
        if (k < count && cmd == kDataAck)
            continue;
        recordEnding(k == count && (cmd == kDoneAck || cmd == kErrorAck) ? cmd : 0);
        return;
    }
}

void SimulatedVelio::recordEnding(juce::uint8 ack)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answerEndings.push_back(ack);
    }
    m_changed.notify_all();
}

void SimulatedVelio::send(const juce::uint8* report, long length)
{
    // After an unplug, reports are dropped without being recorded or counted.
    if (!m_device->isPlugged())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before it is sent, so a test that sees the host react finds the report here.
        // The lock is released before the device call, so a host reply made from within it could
        // enter handleOutputReport() without deadlock.
        m_deviceReports.emplace_back(report, report + length);
    }
    m_changed.notify_all();
    m_device->sendInputReport(report, length);
    // Counts acknowledgements and raw reports as well as transfers, and is used by the worker
    // alone.
    ++m_deviceReportsSent;
    const auto f = faults();
    if (f.unplugAfterDeviceReports != 0 && m_deviceReportsSent == f.unplugAfterDeviceReports)
        unplug();
}

void SimulatedVelio::sendAck(juce::uint8 cmd, juce::uint8 dataType, juce::uint16 seq)
{
    juce::uint8 report[kReportSize] = {};
    report[0] = cmd;
    report[1] = dataType;
    put16(report + 2, seq);
    send(report, kReportSize);
}

//==============================================================================
std::vector<SimulatedVelio::Request> SimulatedVelio::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool SimulatedVelio::waitForRequests(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts what is on record since the last clearRecords(), so requests that came before this
    // call are included.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
}

std::vector<std::vector<juce::uint8>> SimulatedVelio::hostReports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hostReports;
}

std::vector<std::vector<juce::uint8>> SimulatedVelio::deviceReports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceReports;
}

bool SimulatedVelio::waitForHostReports(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_hostReports.size() >= n; });
}

bool SimulatedVelio::waitForDeviceReports(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_deviceReports.size() >= n; });
}

std::vector<juce::uint8> SimulatedVelio::answerEndings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answerEndings;
}

bool SimulatedVelio::waitForAnswerEndings(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_answerEndings.size() >= n; });
}

void SimulatedVelio::clearRecords()
{
    // Only the records go. Responders, faults, queued work and the two unplug counters stay, so
    // the disconnect faults keep counting over the device's life.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_hostReports.clear();
    m_deviceReports.clear();
    m_answerEndings.clear();
}

} // namespace velio_test
