// The project commands end to end: the sequence manager and its pump over
// the real link against the simulated VELIO.
#include "tests/device/SequenceProtocolFixture.h"

#include <algorithm>

using namespace velio_test;

namespace
{
// How a transfer ends when the device goes: by the removal itself, or by the
// first report that can no longer be written, whichever comes first.
bool isUnplugResult(HidDeviceManager::eResult r)
{
    // A cancel or one of the four write errors counts. Any other result, such as one that came
    // from waiting too long, fails the check.
    return r == HidDeviceManager::kCanceled || r == HidDeviceManager::kStartReportWriteError ||
           r == HidDeviceManager::kDataReportWriteError || r == HidDeviceManager::kStartAckWriteError ||
           r == HidDeviceManager::kDataAckWriteError;
}

// A list answer derived from the model's own, then changed by hand.
using ListMaker = std::function<juce::MemoryBlock()>;

// Builds a well-formed list of n projects without patterns, with ids from 0 to n - 1. For 129 the
// length still fits the count, so only the count itself can be objected to.
juce::MemoryBlock listOf(int n)
{
    std::vector<DeviceProject> projects;
    for (int i = 0; i < n; ++i)
        projects.push_back(VelioDeviceModel::makeProject(static_cast<juce::uint8>(i), "P" + juce::String(i), 0));
    return VelioDeviceModel::makeProjectList(projects, 3, 100, 0);
}

// Works on its own copy, which lets calls be nested to change several bytes. The index is not
// checked and must lie within the block.
juce::MemoryBlock withByte(juce::MemoryBlock block, size_t index, juce::uint8 value)
{
    static_cast<juce::uint8*>(block.getData())[index] = value;
    return block;
}

struct ListCase
{
    const char* name;
    // A function rather than a finished block, so the memory is allocated when the case runs and
    // not for the static table.
    ListMaker answer;
    int result;
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

// A length that fits neither a status nor the announced list gives 1001; a proper length with
// unacceptable content gives 1002. Byte 0 is the count and entries of 36 bytes follow, so index 37
// is the id of the second entry. Bytes 2 and 3 hold the first entry's pattern count, high byte
// first: 0x04 and 0x01 make 1025. A lone status 0 gives 1002 here, unlike the 1003 it gives for a
// delete or rename.
const ListCase kListCases[] = {
    {"BusyStatus", [] { return blockOf({2}); }, 2005},
    {"RefusedStatus", [] { return blockOf({0}); }, 1002},
    {"ThreeBytes",
     [] {
         return blockOf({0, 1, 2});
     },
     1001},
    {"TwoEntriesAnnouncedOnePresent", [] { return withByte(listOf(1), 0, 2); }, 1001},
    {"MoreThan128Projects", [] { return listOf(129); }, 1002},
    {"EntryIdAbove128", [] { return withByte(listOf(2), 1 + 36, 129); }, 1002},
    {"EntryWith1025Patterns", [] { return withByte(withByte(listOf(1), 2, 0x04), 3, 0x01); }, 1002},
};

class ProjectListAnswers : public SequenceProtocolTest, public ::testing::WithParamInterface<ListCase>
{
};
} // namespace

TEST_P(ProjectListAnswers, GiveTheirResultCodeAndStoreNothing)
{
    // Replaces the model's first answer to a list request; it has to be in place before the
    // request goes out.
    model.script(VelioDeviceModel::kList, 1, Reply::bytes(GetParam().answer()));
    ASSERT_TRUE(connect());
    seq->requestGetProjectInfo();
    const auto e = waitFor(SeqKind::kGetProjectInfo);
    EXPECT_EQ(e.result, GetParam().result);
    EXPECT_FALSE(e.changed);
    // -1 is the value for an unknown capacity, so the refused answer has left no trace in the
    // project data.
    EXPECT_EQ(ProjectDataManager::getInstance()->remainingProjectCapacity.load(), -1);
    EXPECT_TRUE(waitIdle());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProjectListAnswers, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceProtocolTest, ProjectListIsStoredOnceAndTheSameListAgainChangesNothing)
{
    model.addProject(VelioDeviceModel::makeProject(5, "Five", 2));
    model.addProject(VelioDeviceModel::makeProject(8, "Eight", 0));
    model.setCapacities(7, 300);
    model.setCurrentProjectId(8);
    ASSERT_TRUE(connect());
    auto* projects = ProjectDataManager::getInstance();

    seq->requestGetProjectInfo();
    auto first = waitFor(SeqKind::kGetProjectInfo);
    EXPECT_EQ(first.result, 1000);
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(projects->remainingProjectCapacity.load(), 7);
    EXPECT_EQ(projects->remainingPatternCapacity.load(), 300);
    EXPECT_EQ(projects->currentProjectId.load(), 8);
    EXPECT_TRUE(projects->isExistProjectName("Five"));

    // Puts the capacity back to -1 so that the second answer can be seen to leave it alone; with 7
    // still in place, storing it again would go unnoticed.
    projects->resetRemainingCapacity();
    seq->requestGetProjectInfo();
    // Waits for the second report of this kind, since the first one is still in the listener's
    // record.
    auto second = waitFor(SeqKind::kGetProjectInfo, 2);
    EXPECT_EQ(second.result, 1000);
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(projects->remainingProjectCapacity.load(), -1); // set only for a new list
}

//==============================================================================
// Delete and rename

namespace
{
// One course of a delete or rename. Either the answers are scripted, or replies is empty and the
// model does the work itself, going through workingSteps first.
struct EditCase
{
    const char* name;
    std::function<std::vector<Reply>()> replies; // scripted answers 1, 2, ...; none: the model's own
    // The percentages the model reports while it is still working, one per answer; -1 stands for a
    // working status without a percentage.
    std::vector<int> workingSteps;
    int result;
    // How many further requests the working answers must draw from the manager: two working steps
    // mean two follow-ups.
    int followUps;
    // The progress left at the end, as a fraction. With the steps 40 and 30 it is 0.4: the lower
    // percentage that came later does not pull it back.
    double progress;
};

// Replies are made when a case runs: tables live as long as the program, and
// the framework counts any block still alive at its end as a leak.
const EditCase kEditCases[] = {
    {"Done", [] { return std::vector<Reply>{Reply::status1(3)}; }, {}, 1000, 0, 0.0},
    {"Failed", [] { return std::vector<Reply>{Reply::status1(0)}; }, {}, 1003, 0, 0.0},
    {"Busy", [] { return std::vector<Reply>{Reply::status1(2)}; }, {}, 2005, 0, 0.0},
    {"UnknownStatus", [] { return std::vector<Reply>{Reply::status1(9)}; }, {}, 1002, 0, 0.0},
    {"ThreeBytes",
     [] {
         // The first byte is the status for "done", but the length is wrong, and the length
         // decides: 1001 instead of success.
         return std::vector<Reply>{Reply::bytes(blockOf({3, 0, 0}))};
     },
     {},
     1001,
     0,
     0.0},
    {"WorkingWithPercentagesThenDone", [] { return std::vector<Reply>{}; }, {40, 30}, 1000, 2, 0.4},
    {"WorkingWithoutPercentageThenDone", [] { return std::vector<Reply>{}; }, {-1}, 1000, 1, 0.0},
    {"WorkingThenFailed",
     [] {
         // A working status with 20 percent, then a failure: it draws one follow-up, leaves the
         // progress at 0.2 and ends with 1003.
         return std::vector<Reply>{Reply::bytes(blockOf({1, 20})), Reply::status1(0)};
     },
     {},
     1003,
     1,
     0.2},
};

struct EditParam
{
    juce::uint8 type;
    EditCase edit;
};

void PrintTo(const EditParam& c, std::ostream* os)
{
    *os << (c.type == VelioDeviceModel::kDelete ? "delete, " : "rename, ") << c.edit.name;
}

class DeleteAndRenameAnswers : public SequenceProtocolTest, public ::testing::WithParamInterface<EditParam>
{
};

// Pairs both request types with all eight courses, which gives 16 tests. Only the functions that
// make the replies are copied here; the replies themselves are made inside the test.
std::vector<EditParam> editParams()
{
    std::vector<EditParam> all;
    for (auto type : {VelioDeviceModel::kDelete, VelioDeviceModel::kRename})
        for (const auto& c : kEditCases)
            all.push_back({type, c});
    return all;
}
} // namespace

TEST_P(DeleteAndRenameAnswers, EndWithTheirResultAfterTheFollowUpsAndSetTheFinishedFlag)
{
    const auto& p = GetParam();
    model.addProject(VelioDeviceModel::makeProject(6, "Six", 1));
    model.setWorkingSteps(p.edit.workingSteps);
    const auto replies = p.edit.replies();
    for (size_t k = 0; k < replies.size(); ++k)
        model.script(p.type, static_cast<int>(k + 1), replies[k]);
    // The first answer waits for the announcement, which clears the progress.
    auto first = replies.empty() ? Reply::heldUntilReleased() : replies[0];
    first.held = true;
    // Scripts answer 1 a second time, now held, in place of the one set in the loop. The later
    // answers keep their scripts and go out without waiting.
    model.script(p.type, 1, first);
    ASSERT_TRUE(connect());

    if (p.type == VelioDeviceModel::kDelete)
        seq->requestDeleteProject(6);
    else
        seq->requestRenameProject(6, "Renamed");
    const auto kind = p.type == VelioDeviceModel::kDelete ? SeqKind::kDeleteProject : SeqKind::kRenameProject;
    // The hold may be released only after this report. An answer let go earlier could have its
    // percentage wiped by the announcement that follows it.
    waitFor(p.type == VelioDeviceModel::kDelete ? SeqKind::kDeleteProjectStarted : SeqKind::kRenameProjectStarted);
    model.releaseHeld();
    EXPECT_EQ(resultOf(kind), p.edit.result);
    EXPECT_TRUE(seq->requestFinished.load());
    EXPECT_DOUBLE_EQ(seq->progress.load(), p.edit.progress);
    EXPECT_TRUE(waitIdle());

    const auto requests = sim.requests();
    // The first request plus one for each working answer; the final status must not draw another.
    ASSERT_EQ(requests.size(), static_cast<size_t>(1 + p.edit.followUps));
    if (p.type == VelioDeviceModel::kDelete)
    {
        // A delete starts with the command byte 0, followed by the project's id.
        EXPECT_EQ(requests[0].payload, blockOf({0x00, 6}));
    }
    else
    {
        EXPECT_EQ(requests[0].payload.getSize(), 35u);
    }
    for (size_t k = 1; k < requests.size(); ++k)
    {
        EXPECT_EQ(requests[k].dataType, p.type);
        // A follow-up is the single byte 1 under the same data type; it does not name the project
        // again.
        EXPECT_EQ(requests[k].payload, blockOf({0x01}));
    }

    // Scripted answers bypass the model's own work, so its projects can only be checked when there
    // were none.
    if (replies.empty()) // the model did the work itself
    {
        if (p.type == VelioDeviceModel::kDelete)
        {
            EXPECT_FALSE(model.project(6).has_value());
        }
        else
        {
            EXPECT_EQ(model.project(6)->name, "Renamed");
        }
    }
    // A second report would come late, after the first one was seen. The pause gives it time to
    // arrive before the counts are taken.
    settle(150);
    EXPECT_EQ(listener.count(kind), 1);
    EXPECT_EQ(listener.count(p.type == VelioDeviceModel::kDelete ? SeqKind::kDeleteProjectStarted
                                                                 : SeqKind::kRenameProjectStarted),
              1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteAndRenameAnswers, ::testing::ValuesIn(editParams()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the two parts are joined without a separator, as in
                             // DeleteBusy.
                             return std::string(info.param.type == VelioDeviceModel::kDelete ? "Delete" : "Rename") +
                                    info.param.edit.name;
                         });

//==============================================================================
// Copy from the device

namespace
{
class CopyFromDevice : public SequenceProtocolTest, public ::testing::WithParamInterface<int>
{
};
} // namespace

TEST_P(CopyFromDevice, GivesAProjectFileByteIdenticalToTheDevicesBlocks)
{
    const int n = GetParam();
    const auto project = VelioDeviceModel::makeProject(12, "Twelve", n);
    model.addProject(project);
    ASSERT_TRUE(connect());

    seq->requestImportProjectData(12);
    EXPECT_EQ(resultOf(SeqKind::kImportProjectData), 1000);
    EXPECT_TRUE(seq->requestFinished.load());

    const auto files = dataFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].getFileName().startsWith("Copied_"));
    EXPECT_EQ(files[0].getFileExtension(), ".prj");
    EXPECT_TRUE(wholeFile(files[0]) == project.fileImage());

    // Command 0 starts the copy and draws the project block; each 1 asks for what comes next. With
    // two patterns that is 0, 1, 1, 1: two for the patterns and the last for the end status.
    std::vector<int> expected{0};
    expected.insert(expected.end(), static_cast<size_t>(n + 1), 1);
    EXPECT_EQ(model.importCommands(), expected);
    EXPECT_TRUE(waitIdle());
    settle(150);
    EXPECT_EQ(listener.count(SeqKind::kImportProjectData), 1);
    // The copy must end through its own report alone, with no link error beside it.
    EXPECT_EQ(listener.count(SeqKind::kReceiveError) + listener.count(SeqKind::kSendError), 0);
}

INSTANTIATE_TEST_SUITE_P(PatternCounts, CopyFromDevice, ::testing::Values(0, 2, 64),
                         [](const auto& info) { return "Patterns" + std::to_string(info.param); });

namespace
{
struct ImportCase
{
    const char* name;
    std::function<void(VelioDeviceModel&)> script;
    // All the reports expected for the copy, in order. Two values mean that the manager sent an
    // abort and the device's answer to it was reported as well.
    std::vector<int> results;
    // Whether command 2, the abort, must have gone to the device, exactly once.
    bool aborted;
};

void PrintTo(const ImportCase& c, std::ostream* os)
{
    *os << c.name;
}

// The project has three patterns, so answer 1 is the project block, answers 2 to 4 are the
// patterns and answer 5 is the end status. Blocks are 4096 bytes: with 4095 or 4097 the result is
// 1001, an abort follows, and its answer adds 1000. A status in place of a block, or a block with
// a wrong signature, ends the copy without an abort. An end status that comes before the last
// pattern gives 1002, even though it reports no failure.
const ImportCase kImportCases[] = {
    {"StartFailed", [](VelioDeviceModel& m) { m.script(0x03, 1, Reply::status1(0)); }, {1003}, false},
    {"StartBusy", [](VelioDeviceModel& m) { m.script(0x03, 1, Reply::status1(2)); }, {2005}, false},
    {"StartUnknownStatus", [](VelioDeviceModel& m) { m.script(0x03, 1, Reply::status1(9)); }, {1002}, false},
    {"EndStatusBeforeTheProjectBlock",
     [](VelioDeviceModel& m) { m.script(0x03, 1, Reply::status1(1)); },
     {1002},
     false},
    {"EndStatusAfterOneOfThreePatterns", [](VelioDeviceModel& m) { m.endImportAfterPatterns(1); }, {1002}, false},
    {"EndStatusFailedAfterTheLastPattern",
     [](VelioDeviceModel& m) { m.script(0x03, 5, Reply::status1(0)); },
     {1003},
     false},
    {"ProjectBlockOneByteShort",
     [](VelioDeviceModel& m) { m.script(0x03, 1, Reply::cutTo(4095)); },
     {1001, 1000},
     true},
    {"PatternBlockOneByteShort",
     [](VelioDeviceModel& m) { m.script(0x03, 3, Reply::cutTo(4095)); },
     {1001, 1000},
     true},
    {"PatternBlockOneByteLong", [](VelioDeviceModel& m) { m.script(0x03, 2, Reply::cutTo(4097)); }, {1001, 1000}, true},
    {"BlockWithNeitherSignature", [](VelioDeviceModel& m) { m.script(0x03, 3, Reply::badSignature()); }, {1002}, false},
};

class CopyFromDeviceFailures : public SequenceProtocolTest, public ::testing::WithParamInterface<ImportCase>
{
};
} // namespace

TEST_P(CopyFromDeviceFailures, ReportTheirResultsAndLeaveNoFile)
{
    const auto& c = GetParam();
    model.addProject(VelioDeviceModel::makeProject(2, "Three", 3));
    c.script(model);
    ASSERT_TRUE(connect());

    seq->requestImportProjectData(2);
    // Asks for the reports one by one, since a case can have two; the count further down makes
    // sure that no more followed.
    for (size_t k = 0; k < c.results.size(); ++k)
        EXPECT_EQ(resultOf(SeqKind::kImportProjectData, static_cast<int>(k + 1)), c.results[k]) << "report " << k;
    EXPECT_TRUE(waitIdle());
    settle(200);
    EXPECT_EQ(listener.count(SeqKind::kImportProjectData), static_cast<int>(c.results.size()));
    // Blocks received before the failure must not show up in the data folder, not even as a
    // partial project.
    EXPECT_TRUE(dataFiles().isEmpty());
    EXPECT_TRUE(seq->requestFinished.load());
    const auto commands = model.importCommands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 2), c.aborted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyFromDeviceFailures, ::testing::ValuesIn(kImportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceProtocolTest, CancelDuringACopyFromTheDeviceTellsTheDeviceToAbortAndLeavesNoFile)
{
    model.addProject(VelioDeviceModel::makeProject(3, "Cancelled", 3));
    // The first answer is the project block and the second is pattern block 1, so holding the
    // third stops the copy halfway, with blocks already received.
    model.script(0x03, 3, Reply::heldUntilReleased()); // pattern block 2
    ASSERT_TRUE(connect());

    seq->requestImportProjectData(3);
    ASSERT_TRUE(waitUntil([this] { return model.requestCount(0x03) >= 3; }));
    seq->requestCancel();
    // The flag must be set before the answer is released. Otherwise the block could be handled
    // first and the copy would ask for the next one as if nothing had happened.
    ASSERT_TRUE(waitUntil([this] { return seq->importItem.cancel.load(); }));
    model.releaseHeld();
    // 1000 is the device's answer to the abort. A cancelled copy therefore ends with the success
    // code, and only the missing file tells it from a complete one.
    EXPECT_EQ(resultOf(SeqKind::kImportProjectData), 1000);
    // Start, two requests for patterns, then the abort: the held block is not followed by a
    // further 1.
    EXPECT_EQ(model.importCommands(), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_TRUE(dataFiles().isEmpty());
    EXPECT_TRUE(seq->requestFinished.load());
    EXPECT_TRUE(waitIdle());

    // The cancel is over: the next copy runs whole.
    seq->requestImportProjectData(3);
    // Reaching 1000 is not enough proof here, since a cancelled copy gives it too; the file
    // checked next shows that the cancel flag did not carry over.
    EXPECT_EQ(resultOf(SeqKind::kImportProjectData, 2), 1000);
    EXPECT_EQ(dataFiles().size(), 1);
}

TEST_F(SequenceProtocolTest, UnplugDuringACopyFromTheDeviceEndsItAtOnceWithOneErrorAndNoFile)
{
    model.addProject(VelioDeviceModel::makeProject(4, "Unplugged", 3));
    model.script(0x03, 3, Reply::unplugAfter(20)); // in the middle of pattern block 2
    ASSERT_TRUE(connect());

    seq->requestImportProjectData(4);
    // At once: well before the link's own time-outs of five seconds.
    const auto error = waitFor(SeqKind::kReceiveError, 1, 3000);
    EXPECT_EQ(error.dataType, 0x03);
    EXPECT_TRUE(isUnplugResult(error.error)) << error.error;
    // The lost connection is noticed separately from the failed transfer, so it is waited for on
    // its own.
    EXPECT_TRUE(waitUntil([this] { return !seq->connected.load(); }, 5000));
    settle(300);
    // The three kinds are added up because the unplug could otherwise be reported twice, once as a
    // link error and once as the result of the copy.
    EXPECT_EQ(listener.count(SeqKind::kReceiveError) + listener.count(SeqKind::kSendError) +
                  listener.count(SeqKind::kImportProjectData),
              1);
    EXPECT_TRUE(dataFiles().isEmpty());
    EXPECT_TRUE(seq->requestFinished.load());
    // Checked without waiting: after the error nothing more can arrive from the device to end the
    // request, so it must be closed by now.
    EXPECT_TRUE(idle());
}

//==============================================================================
// Copy to the device

namespace
{
class CopyToDevice : public SequenceProtocolTest, public ::testing::WithParamInterface<int>
{
};
} // namespace

TEST_P(CopyToDevice, SendsExactlyTheFilesBlocksInOrderAndTheDeviceStoresThem)
{
    const int n = GetParam();
    const auto project = VelioDeviceModel::makeProject(0, "Outgoing", n);
    const auto file = writeProjectFile(project, "Outgoing.prj");
    ASSERT_TRUE(connect());

    // Only the room query is requested here. The manager starts the copy by itself once the device
    // has answered that there is room.
    seq->requestQueryExportableProject(file, n);
    EXPECT_EQ(resultOf(SeqKind::kExportProjectData), 1000);
    EXPECT_TRUE(seq->requestFinished.load());

    const auto blocks = model.receivedExportBlocks();
    // The project block comes first and one block for each pattern follows.
    ASSERT_EQ(blocks.size(), static_cast<size_t>(n + 1));
    EXPECT_TRUE(blocks[0] == project.infoBlock);
    for (int k = 0; k < n; ++k)
        EXPECT_TRUE(blocks[static_cast<size_t>(k + 1)] == project.patternBlocks[static_cast<size_t>(k)]) << k;
    // 0 closes a copy that is complete, while an abort closes it with 1.
    EXPECT_EQ(model.exportClosing(), 0);
    ASSERT_EQ(model.projects().size(), 1u);
    EXPECT_TRUE(model.projects()[0].fileImage() == project.fileImage());

    // The room query asked for n patterns, and nothing but the copy followed it.
    const auto requests = sim.requests();
    // The room query, n + 1 blocks and the closing request: with three patterns that makes six.
    ASSERT_EQ(requests.size(), static_cast<size_t>(1 + (n + 1) + 1));
    EXPECT_EQ(requests[0].dataType, 0x04);
    // The pattern count goes out as two bytes, high byte first, so 64 becomes 0x00 0x40.
    EXPECT_EQ(requests[0].payload, blockOf({static_cast<juce::uint8>(n >> 8), static_cast<juce::uint8>(n)}));
    EXPECT_EQ(requests.back().payload, blockOf({0}));
    EXPECT_TRUE(waitIdle());
    settle(150);
    // Exactly one report may exist apart from the start announcements, however many of those there
    // were. A result for the room query would break the sum, so a granted query must stay
    // unreported.
    EXPECT_EQ(listener.reports().size(), static_cast<size_t>(1 + (listener.count(SeqKind::kExportProjectDataStarted))));
    EXPECT_TRUE(file.existsAsFile());
}

INSTANTIATE_TEST_SUITE_P(PatternCounts, CopyToDevice, ::testing::Values(0, 3, 64),
                         [](const auto& info) { return "Patterns" + std::to_string(info.param); });

namespace
{
struct ExportCase
{
    const char* name;
    std::function<void(VelioDeviceModel&)> script;
    // The step that must report the failure: the room query before anything is copied, or the copy
    // itself.
    SeqKind kind;
    int result;
};

void PrintTo(const ExportCase& c, std::ostream* os)
{
    *os << c.name;
}

// The file has two patterns, so for type 0x05 answer 1 is for the project block, answers 2 and 3
// for the patterns and answer 4 for the closing request. Status 0 means "no room" with 2001 for
// the query but a failure with 1003 during the copy. A capacity of one pattern is one too few for
// this file and gives the same 2001.
const ExportCase kExportCases[] = {
    {"NoRoom", [](VelioDeviceModel& m) { m.script(0x04, 1, Reply::status1(0)); }, SeqKind::kQueryExportProject, 2001},
    {"NoRoomByTheDevicesCapacity", [](VelioDeviceModel& m) { m.setCapacities(1, 1); }, SeqKind::kQueryExportProject,
     2001},
    {"RoomQueryBusy", [](VelioDeviceModel& m) { m.script(0x04, 1, Reply::status1(2)); }, SeqKind::kQueryExportProject,
     2005},
    {"RoomQueryUnknownStatus", [](VelioDeviceModel& m) { m.script(0x04, 1, Reply::status1(7)); },
     SeqKind::kQueryExportProject, 1002},
    {"RoomQueryTwoBytes",
     [](VelioDeviceModel& m) {
         m.script(0x04, 1, Reply::bytes(blockOf({1, 1})));
     },
     SeqKind::kQueryExportProject, 1001},
    {"ProjectBlockFailed", [](VelioDeviceModel& m) { m.script(0x05, 1, Reply::status1(0)); },
     SeqKind::kExportProjectData, 1003},
    {"PatternBlockUnknownStatus", [](VelioDeviceModel& m) { m.script(0x05, 2, Reply::status1(5)); },
     SeqKind::kExportProjectData, 1002},
    {"PatternBlockAnsweredWithTwoBytes",
     [](VelioDeviceModel& m) {
         // Answers to a block are a single status byte; with two bytes the length decides,
         // whatever the first one says.
         m.script(0x05, 3, Reply::bytes(blockOf({1, 1})));
     },
     SeqKind::kExportProjectData, 1001},
    {"FinishAnsweredWithTwoBytes",
     [](VelioDeviceModel& m) {
         m.script(0x05, 4, Reply::bytes(blockOf({1, 0})));
     },
     SeqKind::kExportProjectData, 1001},
};

class CopyToDeviceFailures : public SequenceProtocolTest, public ::testing::WithParamInterface<ExportCase>
{
};
} // namespace

TEST_P(CopyToDeviceFailures, ReportTheirResultOnceAndEndTheCopy)
{
    const auto& c = GetParam();
    const auto project = VelioDeviceModel::makeProject(0, "Outgoing", 2);
    const auto file = writeProjectFile(project, "Outgoing.prj");
    c.script(model);
    ASSERT_TRUE(connect());

    seq->requestQueryExportableProject(file, 2);
    EXPECT_EQ(resultOf(c.kind), c.result);
    EXPECT_TRUE(waitIdle());
    settle(200);
    // Counts both kinds together: a refused room query must not be followed by a copy that reports
    // as well.
    EXPECT_EQ(listener.count(SeqKind::kQueryExportProject) + listener.count(SeqKind::kExportProjectData), 1);
    // The flag is checked only for failures in the copy itself; for a failed room query this test
    // says nothing about it.
    if (c.kind == SeqKind::kExportProjectData)
    {
        EXPECT_TRUE(seq->requestFinished.load());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyToDeviceFailures, ::testing::ValuesIn(kExportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SequenceProtocolTest, AProjectFileThatCannotBeReadIsReportedAndNothingIsSent)
{
    // The file claims three patterns and holds one.
    auto project = VelioDeviceModel::makeProject(0, "Short", 3);
    // Only the pattern blocks are cut. The project block still states three patterns, which is
    // what the file is measured against.
    project.patternBlocks.resize(1);
    const auto file = writeProjectFile(project, "Short.prj");
    ASSERT_TRUE(connect());

    seq->requestQueryExportableProject(file, 3);
    waitFor(SeqKind::kReadProjectFileError);
    EXPECT_TRUE(waitIdle());
    settle(200);
    const auto requests = sim.requests();
    // The room query had already gone out when the file was found to be too short, but not a
    // single block followed it.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].dataType, 0x04);
    EXPECT_EQ(listener.reports().size(), 1u);
}

TEST_F(SequenceProtocolTest, APatternBlockThatCannotBeReadMidCopyAbortsItAndTheDeviceAnswerEndsIt)
{
    const auto project = VelioDeviceModel::makeProject(0, "Shrinking", 3);
    const auto file = writeProjectFile(project, "Shrinking.prj");
    model.script(0x05, 2, Reply::heldUntilReleased()); // the answer to pattern block 0
    ASSERT_TRUE(connect());

    seq->requestQueryExportableProject(file, 3);
    ASSERT_TRUE(waitUntil([this] { return model.requestCount(0x05) >= 2; }));
    // 2 * 4096 bytes leave the project block and pattern block 0, both of which are already sent.
    // This only has an effect because the blocks are read from the file one at a time during the
    // copy.
    ASSERT_TRUE(file.replaceWithData(project.fileImage().getData(), 2 * 4096)); // pattern block 1 is gone
    model.releaseHeld();
    // This is the device's answer to the abort, so the copy ends with 1000 although it failed. The
    // read error is what tells the user, and it is a report of its own.
    EXPECT_EQ(resultOf(SeqKind::kExportProjectData), 1000);
    EXPECT_EQ(listener.count(SeqKind::kReadProjectFileError), 1);
    EXPECT_EQ(model.exportClosing(), 1);
    EXPECT_EQ(model.receivedExportBlocks().size(), 2u);
    // The device had accepted two blocks, but an aborted copy must not leave a project there.
    EXPECT_TRUE(model.projects().empty());
}

TEST_F(SequenceProtocolTest, CancelDuringACopyToTheDeviceTellsTheDeviceToAbort)
{
    const auto project = VelioDeviceModel::makeProject(0, "Cancelled", 3);
    const auto file = writeProjectFile(project, "Cancelled.prj");
    // Holds the answer to pattern block 0, so that the cancel arrives while the manager is waiting
    // between two blocks.
    model.script(0x05, 2, Reply::heldUntilReleased());
    ASSERT_TRUE(connect());

    seq->requestQueryExportableProject(file, 3);
    ASSERT_TRUE(waitUntil([this] { return model.requestCount(0x05) >= 2; }));
    seq->requestCancel();
    // As with the copy from the device, the answer must not be released before the flag is set, or
    // pattern block 1 could still go out.
    ASSERT_TRUE(waitUntil([this] { return seq->exportItem.cancel.load(); }));
    model.releaseHeld();
    EXPECT_EQ(resultOf(SeqKind::kExportProjectData), 1000);
    EXPECT_EQ(model.exportClosing(), 1);
    EXPECT_EQ(model.receivedExportBlocks().size(), 2u);
    EXPECT_TRUE(model.projects().empty());
    EXPECT_TRUE(seq->requestFinished.load());
    EXPECT_TRUE(waitIdle());
    EXPECT_EQ(dataFiles().size(), 1); // only the file that was sent
}

TEST_F(SequenceProtocolTest, UnplugDuringACopyToTheDeviceEndsItAtOnceWithOneError)
{
    const auto project = VelioDeviceModel::makeProject(0, "Unplugged", 3);
    const auto file = writeProjectFile(project, "Unplugged.prj");
    // Slow enough that the device can go in the middle of a block.
    sim.device()->setReportInterval(std::chrono::microseconds(500));
    ASSERT_TRUE(connect());

    seq->requestQueryExportableProject(file, 3);
    // The device goes while pattern block 1 is on its way to it.
    ASSERT_TRUE(waitUntil([this] { return model.requestCount(0x05) >= 2; }));
    const auto reportsBefore = sim.hostReports().size();
    // A block of 4096 bytes takes 69 data reports of 60 bytes, so 30 more reports end well inside
    // pattern block 1.
    ASSERT_TRUE(waitUntil([&] { return sim.hostReports().size() >= reportsBefore + 30; }));
    sim.unplug();

    const auto error = waitFor(SeqKind::kSendError, 1, 3000);
    EXPECT_EQ(error.dataType, 0x05);
    EXPECT_TRUE(isUnplugResult(error.error)) << error.error;
    EXPECT_TRUE(waitUntil([this] { return !seq->connected.load(); }, 5000));
    settle(300);
    EXPECT_EQ(listener.count(SeqKind::kReceiveError) + listener.count(SeqKind::kSendError) +
                  listener.count(SeqKind::kExportProjectData),
              1);
    EXPECT_TRUE(model.projects().empty());
    // Only the project block and pattern block 0 arrived whole; the block cut off by the unplug
    // must not be counted.
    EXPECT_EQ(model.receivedExportBlocks().size(), 2u);
    EXPECT_TRUE(seq->requestFinished.load());
    EXPECT_TRUE(idle());
}

//==============================================================================
// The unasked project block

TEST_F(SequenceProtocolTest, AnUnaskedProjectBlockBecomesAProjectFileAndAShortOneIsRefused)
{
    const auto project = VelioDeviceModel::makeProject(9, "Unasked", 2);
    ASSERT_TRUE(connect());

    model.sendUnaskedProjectBlock(project.infoBlock);
    EXPECT_EQ(resultOf(SeqKind::kImportProjectDataForDevelop), 1000);
    const auto files = dataFiles();
    ASSERT_EQ(files.size(), 1);
    // The file holds the project block alone, although the project has two patterns: nothing asks
    // the device for the rest.
    EXPECT_TRUE(wholeFile(files[0]) == project.infoBlock);

    // 100 bytes are too few for a project block. This gives 1001, and the file from the first
    // block stays the only one.
    model.sendUnaskedProjectBlock(juce::MemoryBlock(project.infoBlock.getData(), 100));
    EXPECT_EQ(resultOf(SeqKind::kImportProjectDataForDevelop, 2), 1001);
    EXPECT_EQ(dataFiles().size(), 1);
}

TEST_F(SequenceProtocolTest, AnUnaskedProjectBlockDuringACopyFromTheDeviceLeavesTheCopyWhole)
{
    const auto copied = VelioDeviceModel::makeProject(1, "Copied", 3);
    const auto unasked = VelioDeviceModel::makeProject(2, "Unasked", 1);
    model.addProject(copied);
    // The unasked block arrives while the manager is waiting for pattern block 2, where it could
    // be mistaken for the expected answer.
    model.script(0x03, 3, Reply::afterUnasked(unasked.infoBlock)); // before pattern block 2
    ASSERT_TRUE(connect());

    seq->requestImportProjectData(1);
    EXPECT_EQ(resultOf(SeqKind::kImportProjectData), 1000);
    // The two results have kinds of their own, so they can be waited for in this order whichever
    // came first.
    EXPECT_EQ(resultOf(SeqKind::kImportProjectDataForDevelop), 1000);

    const auto files = dataFiles();
    ASSERT_EQ(files.size(), 2);
    // The files are told apart by their contents, because the order in which they are listed is
    // not fixed by this test.
    int whole = 0, single = 0;
    for (const auto& f : files)
    {
        const auto data = wholeFile(f);
        whole += data == copied.fileImage() ? 1 : 0;
        single += data == unasked.infoBlock ? 1 : 0;
    }
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(single, 1);
}

TEST_F(SequenceProtocolTest, UnplugAsTheAnswerToABlockStartsGivesAtMostOneErrorAndNeverOneWithoutARequest)
{
    // The device takes the block, acknowledges it, begins its answer and goes:
    // the send and the receive both meet the unplug, in either order. Several
    // rounds, since which one meets it first is a race.
    const auto project = VelioDeviceModel::makeProject(0, "Unplugged", 1);
    const auto file = writeProjectFile(project, "Unplugged.prj");
    // Applies to all answers of this type, so the same script serves the later rounds too, when
    // the device is plugged in again.
    model.scriptAll(0x05, Reply::unplugAfter(0));
    for (int round = 1; round <= 4; ++round)
    {
        // Without this the errors of earlier rounds would be added up and break the limit of one.
        listener.clear();
        ASSERT_TRUE(connect()) << "round " << round;
        seq->requestQueryExportableProject(file, 1);
        // The lost connection is the only event certain to come: a round may end without any
        // error, so there is none to wait for.
        ASSERT_TRUE(waitUntil([this] { return !seq->connected.load(); }, 5000)) << "round " << round;
        settle(300);
        const auto errors =
            listener.events(SeqKind::kSendError).size() + listener.events(SeqKind::kReceiveError).size();
        EXPECT_LE(errors, 1u) << "round " << round;
        // An error must name the export as its request. One with another type would mean it was
        // reported after the request had already been closed.
        for (auto kind : {SeqKind::kSendError, SeqKind::kReceiveError})
            for (const auto& e : listener.events(kind))
                EXPECT_EQ(e.dataType, 0x05) << "round " << round;
        EXPECT_EQ(listener.count(SeqKind::kExportProjectData), 0);
        EXPECT_TRUE(seq->requestFinished.load());
        EXPECT_TRUE(idle());
    }
}

TEST_F(SequenceProtocolTest, ACopyTheDataFolderCannotTakeGives1002AndLeavesNoFile)
{
    // The data folder's path names a plain file: nothing can be moved into it.
    const auto blocked = dataFolder.getChildFile("not a folder");
    ASSERT_TRUE(blocked.replaceWithText("in the way"));
    // The setting takes the path as it is, so the failure comes only later, when a finished copy
    // is to be moved into place.
    ASSERT_TRUE(DirectorySettingManager::getInstance()->setDataDirectory(blocked.getFullPathName()));
    const auto project = VelioDeviceModel::makeProject(5, "Blocked", 2);
    model.addProject(project);
    ASSERT_TRUE(connect());

    seq->requestImportProjectData(5);
    // All blocks arrived intact, but the copy still counts as failed because its file could not be
    // put in place.
    EXPECT_EQ(resultOf(SeqKind::kImportProjectData), 1002);
    model.sendUnaskedProjectBlock(project.infoBlock);
    EXPECT_EQ(resultOf(SeqKind::kImportProjectDataForDevelop), 1002);
    EXPECT_TRUE(waitIdle());
    const auto left = dataFiles();
    // dataFiles() lists the folder around the blocking file, so this also shows that nothing was
    // left beside it.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0], blocked);
    EXPECT_EQ(blocked.loadFileAsString(), "in the way");
}
