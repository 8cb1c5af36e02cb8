// The simulated device's byte formats, judged by the application's readers,
// and its side of the block-by-block copies over the real link.
#include "tests/device/HidLinkFixture.h"
#include "tests/support/VelioDeviceModel.h"

#include "data/PatternInfoBlock.h"
#include "data/ProjectDataManager.h"
#include "engine/PatternData.h"

#include <cstring>
#include <set>

using namespace velio_test;

namespace
{
juce::MemoryBlock block(std::initializer_list<juce::uint8> b)
{
    const std::vector<juce::uint8> v(b);
    return juce::MemoryBlock(v.data(), v.size());
}

struct ProjectShape
{
    int numPatterns;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of ProjectShape.
void PrintTo(const ProjectShape& c, std::ostream* os)
{
    *os << c.numPatterns << " patterns";
}

class DeviceProjectShapes : public ::testing::TestWithParam<ProjectShape>
{
};
} // namespace

TEST_P(DeviceProjectShapes, ProjectBlockIsReadByTheDataLayerAsTheProjectItDescribes)
{
    const int n = GetParam().numPatterns;
    auto project = VelioDeviceModel::makeProject(9, "Song 9", n);
    // Fatal on a mismatch, because the checks below read byte 3 directly and pass 4096 as the
    // length of the block.
    ASSERT_EQ(project.infoBlock.getSize(), 4096u);
    EXPECT_TRUE(ProjectDataManager::isMatchProjectInfoSignature(project.infoBlock));
    EXPECT_EQ(static_cast<const juce::uint8*>(project.infoBlock.getData())[3], 4); // record version, big-endian
    EXPECT_EQ(ProjectDataManager::extractNumOfPatternsFromProjectInfo(project.infoBlock), n);
    EXPECT_EQ(ProjectDataManager::extractNameFromProjectInfo(project.infoBlock.getData(), 4096), "Song 9");
    ASSERT_EQ(project.numPatterns(), n);
    // The image is the project block followed by one 4096-byte block per pattern: 4096 bytes for
    // no patterns, 66 x 4096 = 270336 for 65.
    EXPECT_EQ(project.fileImage().getSize(), 4096u * static_cast<size_t>(n + 1));

    // The set drops duplicates, so its size reaches n only if every pattern block differs in
    // content; with no patterns both sides are 0.
    std::set<juce::String> distinct;
    for (auto& b : project.patternBlocks)
    {
        EXPECT_TRUE(ProjectDataManager::isMatchPatternInfoSignature(b));
        distinct.insert(juce::String::toHexString(b.getData(), static_cast<int>(b.getSize()), 0));
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(n)); // a swapped block cannot go unnoticed
}

// The generated names, such as Patterns65, must be unique and hold only letters, digits and
// underscores, so each size can be listed just once.
INSTANTIATE_TEST_SUITE_P(Sizes, DeviceProjectShapes,
                         ::testing::Values(ProjectShape{0}, ProjectShape{2}, ProjectShape{64}, ProjectShape{65}),
                         [](const auto& info) { return "Patterns" + std::to_string(info.param.numPatterns); });

TEST(VelioDeviceModelFormats, PatternBlockConvertsToTheRecordAndBackByteForByte)
{
    const auto original = VelioDeviceModel::makePatternBlock(321);
    PatternDataV3_ pattern;
    // Zeroed first, so a byte that deserialize leaves unwritten has a known value when the record
    // is serialized again.
    std::memset(&pattern, 0, sizeof(pattern));
    ASSERT_EQ(PatternInfoBlock::deserialize(original, &pattern, '3'), PatternInfoBlock::kConverted);
    EXPECT_EQ(pattern.signature, PATTERN_DATA_SIGNATURE_V3);
    // The block's number is carried in the record: 321 is 0x141, which makes this field
    // 0x01020445. Its four differing bytes would expose a wrong byte order.
    EXPECT_EQ(pattern.runDireReserved, 0x01020304u + 321u);
    juce::MemoryBlock again;
    PatternInfoBlock::serialize(again, &pattern);
    EXPECT_EQ(again, original);

    // Only the returned verdict counts here: against the expected '3', a '2' block is older and a
    // '4' block newer. The record is never initialised, so don't read its fields afterwards.
    PatternDataV3_ old;
    EXPECT_EQ(PatternInfoBlock::deserialize(VelioDeviceModel::makePatternBlock(1, '2'), &old, '3'),
              PatternInfoBlock::kOlderVersion);
    EXPECT_EQ(PatternInfoBlock::deserialize(VelioDeviceModel::makePatternBlock(1, '4'), &old, '3'),
              PatternInfoBlock::kNewerVersion);
}

TEST(VelioDeviceModelFormats, ProjectListIsWellFormedAndCarriesEntriesAndTrailer)
{
    std::vector<DeviceProject> projects = {VelioDeviceModel::makeProject(3, "Alpha", 2),
                                           VelioDeviceModel::makeProject(17, "Beta", 64)};
    auto list = VelioDeviceModel::makeProjectList(projects, 12, 900, 17);
    // Five fixed bytes plus 36 for each entry, 77 for two projects; the empty list below keeps
    // just the five.
    ASSERT_EQ(list.getSize(), 5u + 36u * 2u);
    EXPECT_EQ(ProjectDataManager::checkProjectList(list), ProjectDataManager::ProjectListShape::kWellFormed);
    const auto second = ProjectDataManager::readListEntry(list, 1);
    EXPECT_EQ(second.name, "Beta");
    EXPECT_EQ(second.numPatterns, 64);

    // The three setters each pick their own value out of the same list, so the distinct numbers
    // 12, 900 and 17 show up any mix-up between them.
    ProjectDataManager data(-1);
    data.setRemainingProjectCapacity(list);
    data.setRemainingPatternCapacity(list);
    data.setCurrentProjectId(list);
    EXPECT_EQ(data.remainingProjectCapacity.load(), 12);
    EXPECT_EQ(data.remainingPatternCapacity.load(), 900);
    EXPECT_EQ(data.currentProjectId.load(), 17);

    const auto empty = VelioDeviceModel::makeProjectList({}, 1, 2, 0);
    EXPECT_EQ(empty.getSize(), 5u);
    EXPECT_EQ(ProjectDataManager::checkProjectList(empty), ProjectDataManager::ProjectListShape::kWellFormed);
}

//==============================================================================
// The device's side of the copies, driven by hand over the framed link.
class VelioDeviceModelLink : public HidLinkFixture
{
  protected:
    // Sends a request and returns the n-th answer the link delivered.
    juce::MemoryBlock ask(juce::uint8 type, const juce::MemoryBlock& payload, int n, juce::uint8* answerType = nullptr)
    {
        // n counts all answers since the start of the test, whatever their type, so callers number
        // their requests 1, 2, 3 without gaps; an old n would return an earlier answer. The checks
        // are non-fatal because ASSERT macros cannot be used in a function that returns a value.
        EXPECT_EQ(send(type, payload, n), HidDeviceManager::kSuccess);
        RecordingHidListener::Event e;
        EXPECT_TRUE(listener.waitFor(Kind::kRecvCompleted, n, kTransferWaitMs, &e));
        if (answerType != nullptr)
            *answerType = e.dataType;
        return e.payload;
    }

    VelioDeviceModel model{sim};
};

TEST_F(VelioDeviceModelLink, CopyFromTheDeviceGivesTheProjectBlockThenEachPatternThenTheEndStatus)
{
    const auto project = VelioDeviceModel::makeProject(4, "Two", 2);
    model.addProject(project);
    ASSERT_TRUE(connect());
    // The first byte is the project's id, the second 0 to begin and 1 to go on. The model keeps
    // the position itself, so three identical requests give pattern 0, pattern 1 and then the
    // one-byte end status: n patterns take n + 2 requests.
    EXPECT_EQ(ask(0x03, block({4, 0}), 1), project.infoBlock);
    EXPECT_EQ(ask(0x03, block({4, 1}), 2), project.patternBlocks[0]);
    EXPECT_EQ(ask(0x03, block({4, 1}), 3), project.patternBlocks[1]);
    EXPECT_EQ(ask(0x03, block({4, 1}), 4), block({1}));
    EXPECT_EQ(model.importCommands(), (std::vector<int>{0, 1, 1, 1}));
}

TEST_F(VelioDeviceModelLink, CopyToTheDeviceStoresTheBlocksOnFinishAndScriptsOverrideSingleAnswers)
{
    const auto project = VelioDeviceModel::makeProject(0, "Sent", 1);
    // Changes only the second answer to 0x05, and only its type: the payload is still {1}, and the
    // pattern block it acknowledges is still stored, as the file image below confirms.
    model.script(0x05, 2, VelioDeviceModel::Reply::asType(0x30));
    ASSERT_TRUE(connect());
    EXPECT_EQ(ask(0x05, project.infoBlock, 1), block({1}));
    juce::uint8 type = 0;
    EXPECT_EQ(ask(0x05, project.patternBlocks[0], 2, &type), block({1}));
    EXPECT_EQ(type, 0x30);
    // A single 0 byte in place of a block closes the copy, and the model reports that byte as
    // exportClosing.
    EXPECT_EQ(ask(0x05, block({0}), 3), block({1}));
    EXPECT_EQ(model.exportClosing(), 0);
    const auto stored = model.project(0);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->name, "Sent");
    EXPECT_EQ(stored->fileImage(), project.fileImage());
    // Comparing the whole list also checks its trailer after the copy: 9 projects and 511 patterns
    // remaining, with 0 as the current project.
    EXPECT_EQ(model.projectList(), VelioDeviceModel::makeProjectList({project}, 9, 511, 0));
}
