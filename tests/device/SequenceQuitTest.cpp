// Quitting: once it has begun, no new request reaches the device, not even the
// follow-on of a query that the device answers during the quit.
#include "tests/device/SequenceProtocolFixture.h"

using namespace velio_test;

namespace
{
juce::File fixtureMidiFile()
{
    return juce::File(VELIO_TEST_FIXTURES).getChildFile("midi/rendered-2-bars.mid");
}

// A query whose answer "yes" would reserve the request that changes the device.
struct QueryCase
{
    const char* name;
    juce::uint8 query;    // held back by the device until the quit has begun
    juce::uint8 followOn; // what the answer 1 would send
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuitWhileAQueryIsAnswered : public SequenceProtocolTest, public ::testing::WithParamInterface<QueryCase>
{
  protected:
    void ask()
    {
        if (GetParam().query == VelioDeviceModel::kRoomQuery)
        {
            const auto project = VelioDeviceModel::makeProject(1, "Out Song", 3);
            const auto file = writeProjectFile(project, "Out Song.prj");
            seq->requestQueryExportableProject(file, project.numPatterns());
        }
        else
        {
            seq->requestQueryExportablePattern(fixtureMidiFile());
        }
    }
};
} // namespace

TEST_P(QuitWhileAQueryIsAnswered, EndsTheQueryWithoutItsFollowOnAndLeavesTheDeviceAsItWas)
{
    const auto& c = GetParam();
    model.script(c.query, 1, Reply::heldUntilReleased());
    const auto patternBefore = model.currentPatternBlock();
    ASSERT_TRUE(connect());

    ask();
    ASSERT_TRUE(waitUntil([&] { return model.requestCount(c.query) >= 1; }));
    seq->beginQuit();
    EXPECT_TRUE(seq->isQuitting());
    // A poll and a click that come after the quit began are refused as well.
    seq->requestGetProjectInfo();
    seq->requestImportPatternData();
    model.releaseHeld();

    EXPECT_TRUE(waitIdle());
    settle(400); // more than the pump's pause and round: a follow-on would be out by now
    EXPECT_EQ(model.requestCount(c.followOn), 0);
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].dataType, c.query);
    EXPECT_TRUE(model.receivedExportBlocks().empty());
    EXPECT_TRUE(model.currentPatternBlock() == patternBefore);
    EXPECT_EQ(listener.count(SeqKind::kExportProjectDataStarted), 0);
    EXPECT_EQ(listener.count(SeqKind::kReadSmfError) + listener.count(SeqKind::kReadProjectFileError), 0);
}

INSTANTIATE_TEST_SUITE_P(Queries, QuitWhileAQueryIsAnswered,
                         ::testing::Values(QueryCase{"RoomForAProject", VelioDeviceModel::kRoomQuery,
                                                     VelioDeviceModel::kProjectToDevice},
                                           QueryCase{"PatternVersion", VelioDeviceModel::kPatternVersion,
                                                     VelioDeviceModel::kPatternToDevice}),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// A copy that runs when the quit begins is still closed on the device.
TEST_F(SequenceProtocolTest, QuitDuringACopyToTheDeviceStillSendsTheAbortOnCancel)
{
    const auto project = VelioDeviceModel::makeProject(1, "Out Song", 8);
    const auto file = writeProjectFile(project, "Out Song.prj");
    model.script(VelioDeviceModel::kProjectToDevice, 3, Reply::delayed(std::chrono::milliseconds(300)));
    ASSERT_TRUE(connect());

    seq->requestQueryExportableProject(file, project.numPatterns());
    ASSERT_TRUE(waitUntil([&] { return model.receivedExportBlocks().size() >= 2; }));
    seq->beginQuit();
    seq->requestCancel();

    EXPECT_TRUE(waitIdle());
    EXPECT_EQ(model.exportClosing(), HidSequenceManager::kExportProjectDataAbort);
    EXPECT_LT(model.receivedExportBlocks().size(), static_cast<size_t>(project.numPatterns() + 1));
    EXPECT_EQ(resultOf(SeqKind::kExportProjectData), 1000);
}
