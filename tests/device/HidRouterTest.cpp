// What the router hands on and what it drops, seen from the device side.
#include "tests/device/HidLinkFixture.h"

using namespace velio_test;

namespace
{
constexpr int kLogWaitMs = 3000;

Bytes report(juce::uint8 cmd, juce::uint8 second = 0)
{
    Bytes r(64, 0);
    r[0] = cmd;
    r[1] = second;
    return r;
}
} // namespace

TEST_F(HidLinkFixture, TheReportStoredBeforeTheStartIsHandedOnFirstAndDroppedAsNoCommand)
{
    LogCapture log;
    ASSERT_TRUE(connect());
    const auto r = report(0x42);
    sim.sendRawReport(r.data(), 64);
    // Each a line of its own, its parentheses balanced.
    ASSERT_TRUE(log.waitFor("CmdErr(0x42)\n", kLogWaitMs));
    const auto text = log.text();
    const auto stale = text.find("CmdErr(0x00)\n");
    ASSERT_NE(stale, std::string::npos);
    EXPECT_LT(stale, text.find("CmdErr(0x42)\n"));
}

TEST_F(HidLinkFixture, AcknowledgementsDuringAReceiveAreDropped)
{
    ASSERT_TRUE(connect());
    SimulatedVelio::Faults f;
    f.silentAfterAnswerDataReports = 0; // the receiver waits for data
    sim.setFaults(f);
    LogCapture log;
    sim.startTransfer(0x31, makePayload(100));
    ASSERT_TRUE(listener.waitFor(Kind::kRecvStarted, 1, kTransferWaitMs));
    ASSERT_TRUE(sim.waitForHostReports(1, kTransferWaitMs)); // the start acknowledgement
    const auto ack = report(0xA9);
    sim.sendRawReport(ack.data(), 64);
    EXPECT_TRUE(log.waitFor("Send Thread State Err(Cmd:169 / RecvThreadStatus:1)", kLogWaitMs));
}

TEST_F(HidLinkFixture, StartsDuringASendAreDropped)
{
    ASSERT_TRUE(connect());
    SimulatedVelio::Faults f;
    f.silentAfterStart = true;
    sim.setFaults(f);
    LogCapture log;
    auto payload = makePayload(10);
    ASSERT_TRUE(manager->sendData(0x05, payload));
    ASSERT_TRUE(sim.waitForHostReports(1, kTransferWaitMs));
    const auto start = startReport(0x31, 10, 0);
    sim.sendRawReport(start.data(), 64);
    EXPECT_TRUE(log.waitFor("Send Thread State Err(Cmd:160 / SendThreadStatus:2)", kLogWaitMs));
    EXPECT_EQ(listener.count(Kind::kRecvStarted), 0);
}

TEST_F(HidLinkFixture, AnIdenticalReportRightAfterAnotherIsDropped)
{
    ASSERT_TRUE(connect());
    LogCapture log;
    const auto a = report(0x42, 1);
    const auto b = report(0x42, 2); // differs only after the cmd byte
    const auto end = report(0x43);
    for (const auto* r : {&a, &a, &b, &a, &end})
        sim.sendRawReport(r->data(), 64);
    // Reports are delivered in order: once the last one is seen, all are.
    ASSERT_TRUE(log.waitFor("CmdErr(0x43)\n", kLogWaitMs));
    const auto text = log.text();
    size_t n = 0;
    for (auto pos = text.find("CmdErr(0x42)\n"); pos != std::string::npos; pos = text.find("CmdErr(0x42)\n", pos + 1))
        ++n;
    EXPECT_EQ(n, 3u); // a, b, a
}

namespace
{
class OddReportSizeTest : public ::testing::TestWithParam<long>
{
};
} // namespace

TEST_P(OddReportSizeTest, ReportsOfAnotherLengthThanSixtyFourAreDroppedByTheRouter)
{
    // A device whose reports are not 64 bytes long: the library passes them
    // (they have the device's own size), the router refuses them.
    const long size = GetParam();
    juce::ScopedJuceInitialiser_GUI juceInit;
    platform::VirtualHidBus bus;
    auto description = SimulatedVelio::velioDescription();
    description.maxInputReportSize = size;
    SimulatedVelio sim(description);
    RecordingHidListener listener;
    auto* manager = HidDeviceManager::getInstance();
    manager->initialize(&listener);
    sim.plugInto(bus);
    bool connected = false;
    for (int waited = 0; waited < 5000 && !connected; waited += 10)
    {
        manager->timerCallback();
        connected = listener.waitFor(Kind::kConnected, 1, 10);
    }
    ASSERT_TRUE(connected);

    LogCapture log;
    Bytes r(static_cast<size_t>(size), 0);
    r[0] = 0xA8;
    sim.sendRawReport(r.data(), size);
    EXPECT_TRUE(log.waitFor("kReadLength(64) != length(" + std::to_string(size) + ")", 3000));
    manager->finish();
    HidDeviceManager::deleteInstance();
}

INSTANTIATE_TEST_SUITE_P(Sizes, OddReportSizeTest, ::testing::Values(63L, 65L),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });
