// A project that reaches the computer whole but cannot be placed in the data
// folder is a failed copy: the user must not be told it is there.
#include "tests/device/SequenceProtocolFixture.h"
#include "tests/support/ScopedFuseFat.h"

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

//==============================================================================
// A data folder on a USB stick or a share reached through FUSE, whose file
// system has neither renameat2's flags nor hard links.

namespace
{
class CopyOntoFuse : public SequenceProtocolTest, public ::testing::WithParamInterface<ScopedFuseFat::Kind>
{
};
} // namespace

TEST_P(CopyOntoFuse, ArrivesWholeUnderItsNameAndKeepsTheFileThatWasThere)
{
    ScopedFuseFat disk(dataFolder, GetParam());
    if (!disk.isMounted())
        GTEST_SKIP() << disk.whyNot();
    const auto project = VelioDeviceModel::makeProject(5, "Placed", 3);
    model.addProject(project);
    const auto there = VelioDeviceModel::makeProject(6, "There", 1);
    const auto old = writeProjectFile(there, "There.prj");
    ASSERT_TRUE(connect());

    seq->requestImportProjectData(project.id);
    const auto done = waitFor(SeqKind::kImportProjectData);
    EXPECT_EQ(done.result, HidSequenceManager::kResultSuccess);
    EXPECT_EQ(done.fault, ProjectSaveFault::kNone);
    EXPECT_TRUE(waitIdle());

    const auto names = namesIn(dataFolder);
    ASSERT_EQ(names.size(), 2) << names.joinIntoString(", ") << ": no hidden part file beside them";
    EXPECT_TRUE(names[0].startsWith("Copied_") && names[0].endsWith(".prj")) << names[0];
    EXPECT_EQ(wholeFile(dataFolder.getChildFile(names[0])), project.fileImage());
    EXPECT_EQ(names[1], "There.prj");
    EXPECT_EQ(wholeFile(old), there.fileImage());
    EXPECT_FALSE(ProjectDataManager::dirTempFile().exists());
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyOntoFuse, ::testing::Values(ScopedFuseFat::Kind::kFat, ScopedFuseFat::Kind::kExfat),
                         [](const auto& info) { return std::string(nameOf(info.param)); });
