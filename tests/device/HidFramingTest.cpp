// Payloads of every size class, both ways, checked byte for byte and report
// for report against the framing rules.
#include "tests/device/HidLinkFixture.h"

using namespace velio_test;

namespace
{
// Checks the 64-byte report exchange between HidDeviceManager and the simulated device in both
// directions, byte for byte. The parameterised tests take a payload size, run one transfer, and
// compare the recorded host and device reports with lists built by startReport, dataReport and
// ackReport. The tests after them use the fixture directly, for one fixed size, for an answer that
// follows at once, and for faults set on the simulated device. A test has to connect before it
// sends or starts a transfer.
class HidFramingTest : public HidLinkFixture, public ::testing::WithParamInterface<size_t>
{
};

constexpr juce::uint8 kSendType = 0x05;
constexpr juce::uint8 kAnswerType = 0x31;
} // namespace

TEST_P(HidFramingTest, SendsThePayloadAsAStartReportAndNumberedDataReports)
{
    const size_t size = GetParam();
    ASSERT_TRUE(connect());
    const auto payload = makePayload(size);

    EXPECT_EQ(send(kSendType, payload), HidDeviceManager::kSuccess);
    EXPECT_DOUBLE_EQ(manager->getProgressOfSending(), 1.0);

    ASSERT_TRUE(sim.waitForRequests(1, kTransferWaitMs));
    const auto request = sim.requests().at(0);
    EXPECT_EQ(request.dataType, kSendType);
    EXPECT_TRUE(request.crcMatched);
    EXPECT_EQ(bytesOf(request.payload), bytesOf(payload));

    // Even an empty payload takes one data report, so the loop below runs at least once. Size 60
    // gives 1 report, 61 gives 2, and 4613 gives 77, the last carrying 53 bytes.
    const size_t n = dataReportCount(size);
    std::vector<Bytes> expectedHost{
        startReport(kSendType, static_cast<juce::uint32>(size),
                    SimulatedVelio::crc16(static_cast<const juce::uint8*>(payload.getData()), size))};
    std::vector<Bytes> expectedDevice{ackReport(0xA8, kSendType, 0)};
    for (size_t k = 1; k <= n; ++k)
    {
        expectedHost.push_back(dataReport(kSendType, static_cast<juce::uint16>(k), payload));
        // Numbering starts at 1, and the last data report is answered with 0xAE instead of 0xA9.
        // With a size of 0 or 1 the first data report is also the last, so no 0xA9 appears.
        expectedDevice.push_back(ackReport(k < n ? 0xA9 : 0xAE, kSendType, static_cast<juce::uint16>(k)));
    }
    EXPECT_EQ(sim.hostReports(), expectedHost);
    EXPECT_EQ(sim.deviceReports(), expectedDevice);
}

TEST_P(HidFramingTest, ReceivesAPayloadTheDeviceStartsAndAcknowledgesEveryReport)
{
    const size_t size = GetParam();
    if (size == 0)
        GTEST_SKIP() << "an announced size of 0 is refused; see the result tests";
    ASSERT_TRUE(connect());
    const auto payload = makePayload(size, 11);

    sim.startTransfer(kAnswerType, payload);
    RecordingHidListener::Event done;
    ASSERT_TRUE(listener.waitFor(Kind::kRecvCompleted, 1, kTransferWaitMs, &done));
    EXPECT_EQ(listener.count(Kind::kRecvStarted), 1);
    EXPECT_EQ(done.result, HidDeviceManager::kSuccess);
    EXPECT_EQ(done.dataType, kAnswerType);
    EXPECT_EQ(bytesOf(done.payload), bytesOf(payload));
    EXPECT_DOUBLE_EQ(manager->getProgressOfReceving(), 1.0);

    const size_t n = dataReportCount(size);
    std::vector<Bytes> expectedHost{ackReport(0xA8, kAnswerType, 0)};
    for (size_t k = 1; k <= n; ++k)
        expectedHost.push_back(ackReport(k < n ? 0xA9 : 0xAE, kAnswerType, static_cast<juce::uint16>(k)));
    // The device must have recorded the end of its transfer before the lists are compared,
    // otherwise the final 0xAE could still be absent from hostReports.
    ASSERT_TRUE(sim.waitForAnswerEndings(1, kTransferWaitMs));
    EXPECT_EQ(sim.hostReports(), expectedHost);
    EXPECT_EQ(sim.answerEndings(), std::vector<juce::uint8>{0xAE});
}

// 60 and 61 straddle one data report; 4096 is a pattern block; 4613 the list of 128 projects.
INSTANTIATE_TEST_SUITE_P(PayloadSizes, HidFramingTest, ::testing::Values(0, 1, 60, 61, 4096, 4613),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST_F(HidLinkFixture, APatternBlockTakesSixtyNineDataReportsTheLastCarryingSixteenBytes)
{
    ASSERT_TRUE(connect());
    const auto payload = makePayload(4096);
    EXPECT_EQ(send(0x32, payload), HidDeviceManager::kSuccess);
    const auto host = sim.hostReports();
    // One start report plus 69 data reports: 68 full ones carry 68 * 60 = 4080 bytes, which leaves
    // 16 for the last.
    ASSERT_EQ(host.size(), 70u);
    const Bytes& last = host.back();
    EXPECT_EQ(last[2] | (last[3] << 8), 69);
    EXPECT_EQ(last[4 + 15], static_cast<const juce::uint8*>(payload.getData())[4095]);
    for (size_t i = 4 + 16; i < 64; ++i)
        EXPECT_EQ(last[i], 0) << "byte " << i;
}

TEST_F(HidLinkFixture, AnAnswerThatFollowsTheDoneAcknowledgementAtOnceIsReceived)
{
    // The simulated device starts its answer right after its last acknowledgement.
    ASSERT_TRUE(connect());
    const auto block = makePayload(4096, 5);
    sim.setAnswer(0x31, block);
    constexpr int kRounds = 20;
    // The round starts at 1 because it is also the running number of completions to wait for, and
    // the listener's counts are not reset between rounds.
    for (int round = 1; round <= kRounds; ++round)
    {
        EXPECT_EQ(send(0x31, juce::MemoryBlock(), round), HidDeviceManager::kSuccess);
        RecordingHidListener::Event answer;
        ASSERT_TRUE(listener.waitFor(Kind::kRecvCompleted, round, kTransferWaitMs, &answer)) << "round " << round;
        EXPECT_EQ(answer.result, HidDeviceManager::kSuccess);
        EXPECT_EQ(bytesOf(answer.payload), bytesOf(block));
    }
}

TEST_F(HidLinkFixture, TheSenderLooksOnlyAtTheCmdByteOfAnAcknowledgement)
{
    ASSERT_TRUE(connect());
    SimulatedVelio::Faults f;
    f.ackTypeXor = 0x5A;
    f.ackSeqXor = 0x1234;
    sim.setFaults(f);
    EXPECT_EQ(send(0x05, makePayload(4096)), HidDeviceManager::kSuccess);
    // Index 0 is the start acknowledgement, so index 1 answers the first data report. Its type
    // becomes 0x5F and its number 0x1235, and the send succeeded all the same.
    EXPECT_EQ(sim.deviceReports().at(1), ackReport(0xA9, 0x05 ^ 0x5A, 1 ^ 0x1234));
}

TEST_F(HidLinkFixture, TheReceiverTakesDataReportsInArrivalOrderAndEchoesEachSeq)
{
    ASSERT_TRUE(connect());
    SimulatedVelio::Faults f;
    f.answerSeqs = {1, 1, 7}; // a repeated and a skipped number
    sim.setFaults(f);
    // 150 bytes travel as 60, 60 and 30. The two reports numbered 1 differ in their payload, as 60
    // * 7 = 420 is no multiple of 256; were they identical, the router would drop the second.
    const auto payload = makePayload(150, 2);
    sim.startTransfer(0x30, payload);

    RecordingHidListener::Event done;
    ASSERT_TRUE(listener.waitFor(Kind::kRecvCompleted, 1, kTransferWaitMs, &done));
    EXPECT_EQ(done.result, HidDeviceManager::kSuccess);
    EXPECT_EQ(bytesOf(done.payload), bytesOf(payload));
    ASSERT_TRUE(sim.waitForAnswerEndings(1, kTransferWaitMs));
    // The third report ends the transfer although its number is 7, because the announced 150 bytes
    // are then complete.
    const std::vector<Bytes> expected{ackReport(0xA8, 0x30, 0), ackReport(0xA9, 0x30, 1), ackReport(0xA9, 0x30, 1),
                                      ackReport(0xAE, 0x30, 7)};
    EXPECT_EQ(sim.hostReports(), expected);
}
