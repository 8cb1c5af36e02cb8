// The pattern commands and the version ping end to end: the sequence manager
// and its pump over the real link against the simulated VELIO.
#include "tests/device/SequenceProtocolFixture.h"

using namespace velio_test;

namespace
{
// The one source for what is sent and for the block it is compared with, so the tests hold
// whatever notes the fixture contains.
juce::File fixtureMidiFile()
{
    return juce::File(VELIO_TEST_FIXTURES).getChildFile("midi/rendered-2-bars.mid");
}
} // namespace

TEST_F(SequenceProtocolTest, PatternInfoIsStoredAndAShortOneLeavesTheStoredInfo)
{
    // Nearly all the values differ, so a field read from the wrong place shows up in the checks
    // below.
    model.setCurrentPattern(VelioDeviceModel::makePatternBlock(1),
                            VelioDeviceModel::makePatternInfo(3, 17, {1, 2, 3, 4, 5}, {0x1234, 0, 0, 0, 0, 0}));
    // Only the second answer is cut. The first arrives whole and fills the store that the second
    // must leave alone.
    model.script(VelioDeviceModel::kPatternInfo, 2, Reply::cutTo(19));
    ASSERT_TRUE(connect());
    auto* patterns = PatternDataManager::getInstance();

    seq->requestGetPatternInfo();
    EXPECT_EQ(resultOf(SeqKind::kGetPatternInfo), 1000);
    EXPECT_EQ(patterns->trackNumber.load(), 3);
    EXPECT_EQ(patterns->patternNumber.load(), 17);
    EXPECT_EQ(patterns->ccNumbers[4].load(), 5);
    EXPECT_EQ(patterns->trackSettings[0].load(), 0x1234);

    // Each field is now 9, so even a partly parsed short answer would overwrite the 3 or the
    // 0x1234 checked afterwards.
    model.setCurrentPattern(VelioDeviceModel::makePatternBlock(1),
                            VelioDeviceModel::makePatternInfo(9, 9, {9, 9, 9, 9, 9}, {9, 9, 9, 9, 9, 9}));
    seq->requestGetPatternInfo();
    // The 2 asks for the second report of this kind; the first one, with 1000, is already there.
    EXPECT_EQ(resultOf(SeqKind::kGetPatternInfo, 2), 1001);
    EXPECT_EQ(patterns->trackNumber.load(), 3);
    EXPECT_EQ(patterns->trackSettings[0].load(), 0x1234);
    EXPECT_TRUE(waitIdle());
}

namespace
{
struct RenderCase
{
    const char* name;
    std::function<void(VelioDeviceModel&)> script;
    int result;
    // Not the same as success: 2006, 2007 and 2002 also come with a file, but one without a usable
    // rendering.
    bool fileHandedOver;
};

void PrintTo(const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

// The last argument of makePatternBlock is the data version. The application works with '3', as
// its version request in PatternToDevice shows, so '2' gives 2006 and '4' gives 2007.
const RenderCase kRenderCases[] = {
    {"CurrentPattern", [](VelioDeviceModel&) {}, 1000, true},
    {"HundredBytes", [](VelioDeviceModel& m) { m.script(0x31, 1, Reply::cutTo(100)); }, 1001, false},
    {"OlderPatternData",
     [](VelioDeviceModel& m) { m.script(0x31, 1, Reply::bytes(VelioDeviceModel::makePatternBlock(5, '2'))); }, 2006,
     true},
    {"NewerPatternData",
     [](VelioDeviceModel& m) { m.script(0x31, 1, Reply::bytes(VelioDeviceModel::makePatternBlock(5, '4'))); }, 2007,
     true},
    {"NoPatternSignature", [](VelioDeviceModel& m) { m.script(0x31, 1, Reply::badSignature()); }, 2002, true},
};

class PatternFromDevice : public SequenceProtocolTest, public ::testing::WithParamInterface<RenderCase>
{
};
} // namespace

TEST_P(PatternFromDevice, IsRenderedIntoAMidiFileOrReportsWhyNot)
{
    GetParam().script(model);
    ASSERT_TRUE(connect());

    seq->requestImportPatternData();
    const auto e = waitFor(SeqKind::kImportPatternData);
    EXPECT_EQ(e.result, GetParam().result);
    if (!GetParam().fileHandedOver)
    {
        // A default juce::File has an empty path, so this means that no file was named at all.
        EXPECT_EQ(e.file, juce::File());
    }
    else
    {
        EXPECT_TRUE(e.file.isAChildOf(PatternDataManager::dirTemp()));
        EXPECT_EQ(e.file.getFileExtension(), ".mid");
        juce::MemoryBlock smf;
        e.file.loadFileAsData(smf);
        // The size is tested first because memcmp would otherwise read past the end of a file
        // shorter than four bytes.
        const bool isMidi = smf.getSize() >= 4 && std::memcmp(smf.getData(), "MThd", 4) == 0;
        // A MIDI file header takes 14 bytes and a track header 8, so 22 bytes hold no event. The
        // comparison cuts both ways: 1000 needs more than that, and the other results must not
        // come with a filled MIDI file.
        EXPECT_EQ(isMidi && smf.getSize() > 22, GetParam().result == 1000); // more than the header on success
    }
    EXPECT_TRUE(waitIdle());
}

INSTANTIATE_TEST_SUITE_P(Cases, PatternFromDevice, ::testing::ValuesIn(kRenderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceProtocolTest, APatternThatCannotBeWrittenAsAMidiFileGives2003)
{
    ASSERT_TRUE(connect());
    // The temporary folder is a plain file: no rendering folder can be made in it.
    const auto temp = PatternDataManager::dirTemp();
    ASSERT_TRUE(temp.deleteRecursively());
    // The plain file is created in this parent folder, which therefore has to exist first.
    ASSERT_TRUE(temp.getParentDirectory().createDirectory());
    ASSERT_TRUE(temp.replaceWithText("in the way"));

    seq->requestImportPatternData();
    EXPECT_EQ(resultOf(SeqKind::kImportPatternData), 2003);
    // dirTemp() is static, so a file left at this path would also block rendering in later tests.
    temp.deleteFile();
}

namespace
{
struct SendPatternCase
{
    const char* name;
    std::function<void(VelioDeviceModel&)> script;
    // The stage that ends the request: kQueryExportPattern if it stops at the version answer,
    // kExportPatternData once the block has gone out.
    SeqKind kind;
    int result;
    // Also true where the device refuses the block or answers oddly, since that happens only after
    // sending.
    bool blockSent;
};

void PrintTo(const SendPatternCase& c, std::ostream* os)
{
    *os << c.name;
}

const SendPatternCase kSendPatternCases[] = {
    {"Stored", [](VelioDeviceModel&) {}, SeqKind::kExportPatternData, 1000, true},
    {"DevicePatternDataOlder", [](VelioDeviceModel& m) { m.setPatternDataVersion('2'); }, SeqKind::kQueryExportPattern,
     2006, false},
    {"ApplicationPatternDataOlder", [](VelioDeviceModel& m) { m.setPatternDataVersion('4'); },
     SeqKind::kQueryExportPattern, 2007, false},
    {"VersionRefused", [](VelioDeviceModel& m) { m.script(0x32, 1, Reply::status1(0)); }, SeqKind::kQueryExportPattern,
     1002, false},
    {"VersionAnswerTwoBytes",
     [](VelioDeviceModel& m) {
         m.script(0x32, 1, Reply::bytes(blockOf({1, 1})));
     },
     SeqKind::kQueryExportPattern, 1001, false},
    {"DeviceFailedToStore", [](VelioDeviceModel& m) { m.script(0x33, 1, Reply::status1(0)); },
     SeqKind::kExportPatternData, 1003, true},
    {"StoreAnswerUnknown", [](VelioDeviceModel& m) { m.script(0x33, 1, Reply::status1(4)); },
     SeqKind::kExportPatternData, 1002, true},
    {"StoreAnswerTwoBytes",
     [](VelioDeviceModel& m) {
         m.script(0x33, 1, Reply::bytes(blockOf({1, 1})));
     },
     SeqKind::kExportPatternData, 1001, true},
};

class PatternToDevice : public SequenceProtocolTest, public ::testing::WithParamInterface<SendPatternCase>
{
};
} // namespace

TEST_P(PatternToDevice, ChecksTheVersionThenSendsTheFilesPatternOrReportsWhyNot)
{
    const auto& c = GetParam();
    c.script(model);
    // Taken before anything is sent, to prove that a request stopped at the version check leaves
    // the device's pattern as it was.
    const auto before = model.currentPatternBlock();
    ASSERT_TRUE(connect());

    // This single call drives both steps: the version question 0x32 and, if the answer allows it,
    // the pattern block 0x33.
    seq->requestQueryExportablePattern(fixtureMidiFile());
    EXPECT_EQ(resultOf(c.kind), c.result);
    EXPECT_TRUE(waitIdle());
    settle(150);
    // The sum covers both stages, so a version failure followed by an export report, or a success
    // reported twice, would fail here.
    EXPECT_EQ(listener.count(SeqKind::kQueryExportPattern) + listener.count(SeqKind::kExportPatternData), 1);

    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), c.blockSent ? 2u : 1u);
    EXPECT_EQ(requests[0].dataType, 0x32);
    EXPECT_EQ(requests[0].payload, blockOf({'3'}));
    if (c.blockSent)
    {
        juce::MemoryBlock expected;
        // The expected block comes from the application's own converter, so this checks what is
        // transferred and not whether the conversion is right.
        ASSERT_TRUE(PatternDataManager::getInstance()->convertSmfToPattern(fixtureMidiFile(), expected));
        EXPECT_EQ(requests[1].dataType, 0x33);
        EXPECT_TRUE(requests[1].payload == expected);
        // In the other cases a scripted answer stands in for the model's own, so what the model
        // then holds is left open.
        if (c.result == 1000)
        {
            EXPECT_TRUE(model.currentPatternBlock() == expected);
        }
    }
    else
    {
        EXPECT_TRUE(model.currentPatternBlock() == before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PatternToDevice, ::testing::ValuesIn(kSendPatternCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceProtocolTest, AMidiFileDeletedBeforeTheVersionAnswerIsReportedAndNothingIsSent)
{
    const auto file = dataFolder.getChildFile("dropped.mid");
    ASSERT_TRUE(fixtureMidiFile().copyFileTo(file));
    // Holding the version answer opens a gap between question and answer in which the file can be
    // deleted. Without it the block might already be on its way.
    model.script(0x32, 1, Reply::heldUntilReleased());
    ASSERT_TRUE(connect());

    seq->requestQueryExportablePattern(file);
    ASSERT_TRUE(waitUntil([this] { return model.requestCount(0x32) >= 1; }));
    ASSERT_TRUE(file.deleteFile());
    model.releaseHeld();
    waitFor(SeqKind::kReadSmfError);
    EXPECT_TRUE(waitIdle());
    settle(200);
    // The version question is the only request: the file is read after the answer, and its absence
    // stops the block.
    EXPECT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(listener.reports().size(), 1u);
}

//==============================================================================
// The version ping

TEST_F(SequenceProtocolTest, AnAnsweredVersionPingEndsWithoutACallbackAndFreesThePump)
{
    ASSERT_TRUE(connect());
    seq->requestGetVersionInfo();
    // The count alone can be reached while the answer is still on its way, so the pump must be
    // idle as well.
    ASSERT_TRUE(waitUntil([this] { return model.requestCount(0x81) == 1 && idle(); }));
    seq->requestGetPatternInfo();
    EXPECT_EQ(resultOf(SeqKind::kGetPatternInfo), 1000);
    settle(3500); // past the version time-out
    // The one report is the pattern info. A ping time-out left running would have added a second.
    EXPECT_EQ(listener.reports().size(), 1u);
}

TEST_F(SequenceProtocolTest, ASilentVersionPingGives2004OnceAboutThreeSecondsLaterAndALateAnswerEndsNothing)
{
    model.scriptAll(0x81, Reply::silence());
    // Keeps the later pattern-info request waiting, so that the ping's late answer meets a request
    // in flight.
    model.script(0x30, 1, Reply::silence());
    ASSERT_TRUE(connect());

    seq->requestGetVersionInfo();
    ASSERT_TRUE(waitUntil([this] { return sim.requests().size() == 1; }));
    const auto sent = sim.requests()[0].endedAt;
    const auto timeout = waitFor(SeqKind::kGetVersionInfo, 1, 6000);
    EXPECT_EQ(timeout.result, 2004);
    EXPECT_TRUE(timeout.onMessageThread);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(timeout.at - sent).count();
    // The lower bound allows 100 ms of timing error below three seconds; the upper one is wide for
    // slow machines.
    EXPECT_GE(after, 2900);
    EXPECT_LT(after, 6000);
    EXPECT_TRUE(idle());

    // A pattern-info request goes out and waits; the ping's answer arrives late.
    seq->requestGetPatternInfo();
    ASSERT_TRUE(waitUntil([this] { return model.requestCount(0x30) == 1; }));
    model.sim().startTransfer(0x81, blockOf({'1', '.', '0'}));
    // Both requests are scripted to stay silent, so the first answer to end is the late one
    // started by hand.
    ASSERT_TRUE(sim.waitForAnswerEndings(1, 5000));
    settle(300);
    // Had the late answer been taken for the waiting request's, the type would no longer be 0x30.
    EXPECT_EQ(seq->getRequestor()->currentDataType.load(), 0x30); // still in flight
    EXPECT_EQ(listener.count(SeqKind::kGetVersionInfo), 1);
    EXPECT_EQ(listener.count(SeqKind::kGetPatternInfo), 0);
}
