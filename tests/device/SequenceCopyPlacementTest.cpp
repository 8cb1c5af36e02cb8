// A project that reaches the computer whole but cannot be placed in the data
// folder is a failed copy: the user must not be told it is there.
#include "tests/device/SequenceProtocolFixture.h"

using namespace velio_test;

namespace
{
struct PlacementCase
{
    const char* name;
    SeqKind kind;
    std::function<void(HidSequenceManager&, VelioDeviceModel&, const DeviceProject&)> start;
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

const PlacementCase kPlacementCases[] = {
    {"CopyFromTheDevice", SeqKind::kImportProjectData,
     [](HidSequenceManager& seq, VelioDeviceModel&, const DeviceProject& p) { seq.requestImportProjectData(p.id); }},
    {"UnaskedProjectBlock", SeqKind::kImportProjectDataForDevelop,
     [](HidSequenceManager&, VelioDeviceModel& m, const DeviceProject& p) { m.sendUnaskedProjectBlock(p.infoBlock); }},
};

class CopyPlacement : public SequenceProtocolTest, public ::testing::WithParamInterface<PlacementCase>
{
};
} // namespace

TEST_P(CopyPlacement, ThatFailsIsReportedAsAFailureOnce)
{
    const auto& c = GetParam();
    const auto project = VelioDeviceModel::makeProject(5, "Placed", 2);
    model.addProject(project);
    ASSERT_TRUE(connect());

    // The data folder is gone and a plain file has its name: nothing can be
    // moved into it.
    ASSERT_TRUE(dataFolder.deleteRecursively());
    ASSERT_TRUE(dataFolder.replaceWithText("not a folder"));

    c.start(*seq, model, project);
    EXPECT_EQ(resultOf(c.kind), HidSequenceManager::kResultInvalidResponse);
    EXPECT_TRUE(waitIdle());
    settle(200);
    EXPECT_EQ(listener.count(c.kind), 1);
    EXPECT_TRUE(dataFolder.existsAsFile());
    EXPECT_EQ(dataFolder.loadFileAsString(), "not a folder");
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyPlacement, ::testing::ValuesIn(kPlacementCases),
                         [](const auto& info) { return std::string(info.param.name); });
