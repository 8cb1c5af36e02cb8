#pragma once

#include "device/HidDeviceManager.h"
#include "platform/hid/VirtualHidBus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingHidListener.h"
#include "tests/support/SimulatedVelio.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <thread>
#include <vector>

namespace velio_test
{

using Kind = RecordingHidListener::Kind;
using Bytes = std::vector<juce::uint8>;

// Long enough for five one-second tries and the thread hand-overs after them.
constexpr int kTransferWaitMs = 15000;

inline juce::MemoryBlock makePayload(size_t size, int salt = 0)
{
    juce::MemoryBlock block(size, false);
    auto* p = static_cast<juce::uint8*>(block.getData());
    for (size_t i = 0; i < size; ++i)
        p[i] = static_cast<juce::uint8>((i * 7 + 3 + static_cast<size_t>(salt)) & 0xFF);
    return block;
}

inline Bytes bytesOf(const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const juce::uint8*>(block.getData());
    return Bytes(p, p + block.getSize());
}

// Reports built by hand from the framing rules: 64 bytes, little-endian fields.
inline Bytes startReport(juce::uint8 type, juce::uint32 size, juce::uint16 crc)
{
    Bytes r(64, 0);
    r[0] = 0xA0;
    r[1] = type;
    r[4] = size & 0xFF;
    r[5] = (size >> 8) & 0xFF;
    r[6] = (size >> 16) & 0xFF;
    r[7] = (size >> 24) & 0xFF;
    r[8] = crc & 0xFF;
    r[9] = crc >> 8;
    return r;
}

inline Bytes dataReport(juce::uint8 type, juce::uint16 seq, const juce::MemoryBlock& payload)
{
    Bytes r(64, 0);
    r[0] = 0xA1;
    r[1] = type;
    r[2] = seq & 0xFF;
    r[3] = seq >> 8;
    const size_t offset = (static_cast<size_t>(seq) - 1) * 60;
    const auto* p = static_cast<const juce::uint8*>(payload.getData());
    for (size_t i = 0; i < 60 && offset + i < payload.getSize(); ++i)
        r[4 + i] = p[offset + i];
    return r;
}

inline Bytes ackReport(juce::uint8 cmd, juce::uint8 type, juce::uint16 seq)
{
    Bytes r(64, 0);
    r[0] = cmd;
    r[1] = type;
    r[2] = seq & 0xFF;
    r[3] = seq >> 8;
    return r;
}

inline size_t dataReportCount(size_t payloadSize)
{
    return payloadSize == 0 ? 1 : (payloadSize + 59) / 60;
}

// The manager against a simulated VELIO on the in-memory bus. The test thread
// is the message thread; the poll is driven by calling timerCallback.
class HidLinkFixture : public ::testing::Test
{
  protected:
    void SetUp() override { manager = HidDeviceManager::getInstance(); }

    void TearDown() override
    {
        manager->finish();
        HidDeviceManager::deleteInstance();
        manager = nullptr;
    }

    // Polls until the n-th connection (or disconnection) was reported.
    bool pollUntil(Kind kind, int n, int timeoutMs = 5000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 10)
        {
            manager->timerCallback();
            if (listener.waitFor(kind, n, 10))
                return true;
        }
        return false;
    }

    bool connect()
    {
        manager->initialize(&listener);
        sim.plugInto(bus);
        return pollUntil(Kind::kConnected, listener.count(Kind::kConnected) + 1);
    }

    // Sends and waits for the n-th send completion.
    HidDeviceManager::eResult send(juce::uint8 type, juce::MemoryBlock payload, int n = 1)
    {
        EXPECT_TRUE(manager->sendData(type, payload));
        RecordingHidListener::Event e;
        EXPECT_TRUE(listener.waitFor(Kind::kSendCompleted, n, kTransferWaitMs, &e));
        return e.result;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    platform::VirtualHidBus bus;
    SimulatedVelio sim;
    RecordingHidListener listener;
    HidDeviceManager* manager = nullptr;
};

} // namespace velio_test
