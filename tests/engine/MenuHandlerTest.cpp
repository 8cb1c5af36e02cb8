/*
 * Drives the settings menu through its single entry point, utl_task, and reads the outcome from
 * the globals it shares: the cursor and level in sharedGlb, the settings bytes, and the project
 * request in stPrjCmd. Level 1 is the item list, level 2 an open item, level 3 the confirmation of
 * a chosen project, and level 0 the list in category-jump mode. The value and list tests run over
 * memory owned by their fixture, while the project tests run over a SequencerSimulator. Nothing
 * executes project requests here, so a test ends one itself with finishCommand and calls the menu
 * again to let it notice.
 */
#include "engine/ProjectRam.h"
#include "engine/ProjectStore.h"
#include "engine/SequencerSimulator.h"
#include "engine/TrackSetting.h"
#include "engine/Utility.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// The smallest 32-bit integer, which neither a settings byte nor a project id shown in
// ssdValForDisp can equal.
constexpr int32_t kNoValue = static_cast<int32_t>(0x80000000u);

// A settings byte written directly to its address before the item is opened, so the menu's own
// limits do not apply to it.
struct Preset
{
    int category;
    int item;
    uint8_t value;
};

// The menu over areas of its own, as the device's mode manager would drive it.
class MenuHandler : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Gives the block known contents before InitUtility. Tests without presets then build on
        // the defaults found afterwards, such as 72 for category 11 item 3.
        std::memset(block, 0, sizeof block);
        InitUtility(block, menuState, &mode, display, displayBuffer, &slot);
    }

    // The menu's globals go back to the shared block, as the set-up leaves them.
    void TearDown() override
    {
        // The arrays belong to a fixture object that is destroyed after each test; without this
        // call the globals would keep pointing into it.
        InitUtility(share_sram.sharedUtl, share_sram.sharedGlb, &share_sram.modeManager, share_oled.displayArea,
                    share_oled.displayBuffer, &share_sram.handlers[kHandlerUtility]);
    }

    // One call of the menu. elapsed is the time since the previous call and runs the change notice
    // down; first is 1 for the call that opens the menu.
    int32_t send(e_pushpot_cmd command, int32_t value = 1, uint8_t first = 0, int32_t elapsed = 10)
    {
        return utl_task(first, command, value, 0, elapsed, 0, 0);
    }

    // Places the cursor directly, without a turn: level and lastItem keep their values, so a test
    // of lastItem has to turn as well.
    void select(int category, int item)
    {
        sharedGlb->category = static_cast<uint8_t>(category);
        sharedGlb->item = static_cast<uint8_t>(item);
    }

    // Reads the byte in the settings block, as opposed to the value being edited, which is in
    // ssbValEditing until a push or Back ends the edit.
    uint8_t stored(int category, int item) { return *GetUtilitySettingAddress(category, item); }

    // A byte array by itself guarantees an alignment of 1; these areas are also accessed through
    // wider fields, hence the alignas on each.
    alignas(4) uint8_t block[UTL_SETTINGS_SIZE];
    alignas(8) uint8_t menuState[SHARED_AREA_SIZE]{};
    ModeManagerRecord mode{};
    alignas(8) uint8_t display[SHARED_AREA_SIZE]{};
    alignas(8) uint8_t displayBuffer[SHARED_AREA_SIZE]{};
    ControlHandler slot = nullptr;
};

} // namespace

TEST_F(MenuHandler, DoesNothingBeforeTheSettingsBlockIsKnown)
{
    ssbpVal = nullptr;
    // From the item list Back returns 1, so the 0 shows that the handler returned early on the
    // null pointer.
    EXPECT_EQ(send(kPushPotBack), 0);
}

// One edit: write the presets, open the item, turn by amount, push. Most amounts overshoot the
// range on purpose, so that the limit and not the distance decides expected.
struct EditCase
{
    const char* what;
    int category;
    int item;
    std::vector<Preset> presets;
    e_pushpot_cmd turn;
    int32_t amount;
    uint8_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EditCase. Test names allow no spaces, which is why the readable text appears here and the names
// use the index.
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.what;
}

class MenuValueEdit : public MenuHandler, public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(MenuValueEdit, TurningStaysWithinTheItemsLimitsAndPushStoresIt)
{
    const EditCase& c = GetParam();
    for (const Preset& p : c.presets)
        *GetUtilitySettingAddress(p.category, p.item) = p.value;
    select(c.category, c.item);
    send(kPushPotPush);
    // An assertion that stops the test, because a turn at level 1 would walk the list and the
    // checks below would say nothing about the value.
    ASSERT_EQ(sharedGlb->level, 2);
    send(c.turn, c.amount);
    EXPECT_EQ(ssbValEditing, c.expected);
    EXPECT_EQ(ssdValForDisp, c.expected);
    send(kPushPotPush);
    EXPECT_EQ(sharedGlb->level, 1);
    EXPECT_EQ(stored(c.category, c.item), c.expected);
}

// Paired items limit each other by their current values, not by constants. Pitch Min turned up by
// 100 stops at Pitch Max's 72, and with CC Max preset to 5, CC Min stops at 5. With category 4
// item 0 set to 0, item 1 stays at 3 despite a turn of 2, while item 3 still moves to 5.
INSTANTIATE_TEST_SUITE_P(
    Limits, MenuValueEdit,
    ::testing::Values(EditCase{"display brightness stops at 3", 1, 0, {}, kPushPotUp, 10, 3},
                      EditCase{"button brightness stops at its minimum 1", 1, 1, {}, kPushPotDown, 10, 1},
                      EditCase{"a large turn moves as far as a small one", 2, 2, {}, kPushPotUpLarge, 3, 7},
                      EditCase{"Rec Channel reaches USB Ch.16", 9, 2, {}, kPushPotUp, 100, 34},
                      EditCase{"OUT1 Mode cannot go below OUT", 10, 0, {}, kPushPotDown, 5, 1},
                      EditCase{"Pitch Min cannot pass Pitch Max", 11, 2, {}, kPushPotUp, 100, 72},
                      EditCase{"Pitch Max cannot go below Pitch Min", 11, 3, {}, kPushPotDown, 100, 48},
                      EditCase{"Gate Min may reach Gate Max", 11, 4, {{11, 5, 9}}, kPushPotUp, 9, 9},
                      EditCase{"Velocity Max stops at 127", 11, 7, {}, kPushPotUp, 100, 127},
                      EditCase{"CC Min follows a lowered CC Max", 11, 8, {{11, 9, 5}}, kPushPotUp, 50, 5},
                      EditCase{
                          "a reference note is fixed while its range is Hz/V", 4, 1, {{4, 0, 0}}, kPushPotUp, 2, 3},
                      EditCase{"CV2's reference note follows CV2's range only", 4, 3, {{4, 0, 0}}, kPushPotUp, 2, 5},
                      EditCase{"Step Preview stops at its last mode", 12, 2, {}, kPushPotUp, 9, 4}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return "Case" + std::to_string(info.index); });

// 72 turned up by 20 gives 92 in the edit. Back at level 2 drops it and steps to the list, so it
// returns 0 and the menu stays open.
TEST_F(MenuHandler, BackRestoresTheValueAsItWas)
{
    select(11, 3);
    send(kPushPotPush);
    send(kPushPotUp, 20);
    EXPECT_EQ(ssbValEditing, 92);
    EXPECT_EQ(send(kPushPotBack), 0);
    EXPECT_EQ(sharedGlb->level, 1);
    EXPECT_EQ(stored(11, 3), 72);
    EXPECT_EQ(sharedGlb->changeNoticeTimer, 0);
    EXPECT_EQ(ssdValForDisp, kNoValue);
}

// Up and then down ends on the value the edit began with, so the push finds no difference and the
// timer stays 0.
TEST_F(MenuHandler, OnlyARealChangeStartsTheChangeNotice)
{
    select(1, 0);
    send(kPushPotPush);
    send(kPushPotUp);
    send(kPushPotDown);
    send(kPushPotPush);
    EXPECT_EQ(sharedGlb->changeNoticeTimer, 0);

    send(kPushPotPush);
    send(kPushPotUp);
    send(kPushPotPush);
    EXPECT_EQ(stored(1, 0), 2);
    // The full 100 remains although this call passed 10 ms of elapsed time: the countdown begins
    // with the next call, where 30 leaves 70.
    EXPECT_EQ(sharedGlb->changeNoticeTimer, 100);
    send(kPushPotNone, 0, 0, 30);
    EXPECT_EQ(sharedGlb->changeNoticeTimer, 70);
}

struct MoveCase
{
    int category;
    int item;
    bool jumpMode;
    e_pushpot_cmd turn;
    int32_t amount;
    int expectedCategory;
    int expectedItem;
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << "category " << c.category << " item " << c.item << (c.jumpMode ? " jumping" : "") << ", turn "
        << static_cast<int>(c.turn) << " by " << c.amount;
}

class MenuListMove : public MenuHandler, public ::testing::WithParamInterface<MoveCase>
{
};

TEST_P(MenuListMove, TurningWalksTheItemList)
{
    const MoveCase& c = GetParam();
    // Menu mode 5 is the category-jump mode. The list is then at level 0, and a turn stops at the
    // category's first and last item.
    mode.menuMode = c.jumpMode ? 5 : 0;
    select(c.category, c.item);
    send(c.turn, c.amount);
    EXPECT_EQ(sharedGlb->level, c.jumpMode ? 0 : 1);
    EXPECT_EQ(sharedGlb->category, c.expectedCategory);
    EXPECT_EQ(sharedGlb->item, c.expectedItem);
    // Each turn also records the item under the category it arrived in; reopening the menu reads
    // this record.
    EXPECT_EQ(sharedGlb->lastItem[c.expectedCategory], c.expectedItem);
}

// The turn across a boundary counts items one by one: from category 0 item 6, four steps pass item
// 7 and then items 0 and 1 of category 1, and end on item 2. In jump mode, five steps down from
// category 11 item 2 stop at item 0.
INSTANTIATE_TEST_SUITE_P(
    Items, MenuListMove,
    ::testing::Values(MoveCase{1, 3, false, kPushPotUp, 1, 2, 0},   // past the last item: the next category
                      MoveCase{2, 0, false, kPushPotDown, 1, 1, 3}, // before the first: the previous one's last
                      MoveCase{0, 6, false, kPushPotUp, 4, 1, 2},   // across a boundary in one turn
                      MoveCase{0, 0, false, kPushPotDown, 3, 0, 0}, // the first item of all
                      MoveCase{12, 5, false, kPushPotUp, 2, 12, 5}, // the last item of all
                      MoveCase{1, 3, true, kPushPotUp, 1, 1, 3},    // category-jump mode keeps the category
                      MoveCase{11, 2, true, kPushPotDown, 5, 11, 0}));

// The return value tells the caller whether to leave the menu: 1 for Back or Close at the list, 0
// for a turn.
TEST_F(MenuHandler, BackAtTheListLeavesTheMenu)
{
    select(3, 1);
    EXPECT_EQ(send(kPushPotBack), 1);
    EXPECT_EQ(send(kPushPotClose), 1);
    EXPECT_EQ(send(kPushPotUp), 0);
}

TEST_F(MenuHandler, ReopeningReturnsToTheItemLastUsedInTheCategory)
{
    select(11, 0);
    send(kPushPotUp, 4);
    EXPECT_EQ(sharedGlb->item, 4);
    // Spoils the cursor, so that the 4 expected below can come from nowhere but lastItem, which
    // the opening call with first set to 1 reads.
    sharedGlb->item = 0;
    send(kPushPotNone, 0, 1);
    EXPECT_EQ(sharedGlb->category, 11);
    EXPECT_EQ(sharedGlb->item, 4);
}

TEST_F(MenuHandler, ResetAllSettingsRaisesTheRequestAndKeepsItsByte)
{
    select(12, kUtlEtcResetAllSettings);
    send(kPushPotPush);
    send(kPushPotPush); // confirmed with "0": nothing
    EXPECT_EQ(sharedGlb->factoryResetReq, 0);
    send(kPushPotPush);
    send(kPushPotUp);
    send(kPushPotPush);
    // The reset is passed on as a request flag. The item's own byte stays 0, so the confirmation
    // is not kept as a setting.
    EXPECT_EQ(sharedGlb->factoryResetReq, 1);
    EXPECT_EQ(stored(12, kUtlEtcResetAllSettings), 0);
}

// The item opens to level 2 like a value, but turning it leaves its byte at 255.
TEST_F(MenuHandler, SystemInfoOpensAndClosesWithoutAValue)
{
    select(12, kUtlEtcSystemInfo);
    send(kPushPotPush);
    EXPECT_EQ(sharedGlb->level, 2);
    send(kPushPotUp);
    EXPECT_EQ(stored(12, kUtlEtcSystemInfo), 255);
    send(kPushPotBack);
    EXPECT_EQ(sharedGlb->level, 1);
}

// The project category runs over a set-up engine: the store is empty and the
// new project 0 is open.
class MenuProjectCommands : public ::testing::Test
{
  protected:
    int32_t send(e_pushpot_cmd command, int32_t value = 1) { return utl_task(0, command, value, 0, 10, 0, 0); }

    void select(int item)
    {
        sharedGlb->category = kUtlCatProject;
        sharedGlb->item = static_cast<uint8_t>(item);
    }

    // What the device's store and mode manager do once a command ran: the
    // command taken, its status left, the settings refresh of a load done.
    static void finishCommand(uint8_t status, uint32_t detail)
    {
        // Leaves stPrjCtrl.busy alone: the next utl_task call has to see the finished command,
        // clear the flag and set the error code.
        stPrjCmd.command = PRJ_CMD_NONE;
        stPrjCmd.status = status;
        stPrjCmd.errorDetail = detail;
        share_sram.modeManager.settingsUpdate = 0;
    }

    // As a member it is constructed before SetUp runs, so a derived fixture can already save
    // projects there.
    SequencerSimulator simulator;
};

TEST_F(MenuProjectCommands, NothingToOpenOrDeleteInAnEmptyStore)
{
    for (int item : {kUtlPrjOpenRecent, kUtlPrjOpenByCreation, kUtlPrjOpenByName, kUtlPrjDelete})
    {
        // Attention messages are bits in one mask. Clearing it on each pass makes the comparison
        // below prove that this item raised exactly this message.
        gAttentionMsgFlag = 0;
        select(item);
        send(kPushPotPush);
        EXPECT_EQ(sharedGlb->level, 1);
        EXPECT_EQ(gAttentionMsgFlag, 1u << kAttentionNoProject);
        EXPECT_EQ(stPrjCmd.command, PRJ_CMD_NONE);
    }
}

// The confirmation opens on "no", so two pushes in a row request nothing; a step up to "yes" is
// needed between them.
TEST_F(MenuProjectCommands, CreateNewAfterYesRequestsANewProjectAndWaits)
{
    select(kUtlPrjCreateNew);
    send(kPushPotPush);
    send(kPushPotPush); // "no"
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_NONE);
    EXPECT_EQ(IsProjectBusy(), 0);

    send(kPushPotPush);
    send(kPushPotUp);
    send(kPushPotPush);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_CREATE_NEW);
    EXPECT_EQ(IsProjectBusy(), 1);
    // Nothing carries the command out: the menu keeps waiting for it.
    send(kPushPotBack);
    EXPECT_EQ(IsProjectBusy(), 1);
    EXPECT_EQ(sharedGlb->level, 1);
}

TEST_F(MenuProjectCommands, SaveRequestsTheSaveOfTheOpenProject)
{
    select(kUtlPrjSave);
    send(kPushPotPush);
    send(kPushPotUp);
    send(kPushPotPush);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_SAVE);
    EXPECT_EQ(IsProjectBusy(), 1);
}

TEST_F(MenuProjectCommands, SaveAsEditsTheNameAndCancelRestoresIt)
{
    // A copy is needed because the editor changes bodyProjectInfo.name itself.
    const std::string before = bodyProjectInfo.name;
    select(kUtlPrjSaveAs);
    send(kPushPotPush);
    ASSERT_EQ(sharedGlb->level, 2);
    // Compares addresses, not characters: the editor works in place on the open project's name, so
    // cancelling has to put the old text back.
    EXPECT_EQ(stRename.text, bodyProjectInfo.name);
    EXPECT_EQ(stRename.size, 33);
    send(kPushPotUp); // first character one step up
    EXPECT_NE(std::string(bodyProjectInfo.name), before);
    send(kPushPotBack);
    EXPECT_EQ(std::string(bodyProjectInfo.name), before);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_NONE);

    send(kPushPotPush);
    send(kPushPotDown);
    send(kPushPotPush);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_SAVE_AS);
    EXPECT_EQ(IsProjectBusy(), 1);
}

TEST_F(MenuProjectCommands, RenameAndSaveSavesTheOpenProjectUnderTheEditedName)
{
    select(kUtlPrjRenameAndSave);
    send(kPushPotPush);
    ASSERT_EQ(stRename.text, bodyProjectInfo.name);
    const char first = bodyProjectInfo.name[0];
    send(kPushPotUp);
    send(kPushPotPush);
    EXPECT_NE(bodyProjectInfo.name[0], first);
    // A plain save is enough, since the new name is already in bodyProjectInfo when the request is
    // made.
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_SAVE);
    EXPECT_EQ(IsProjectBusy(), 1);
    EXPECT_EQ(sharedGlb->level, 1);
}

// A full store: the four commands that add to it are refused at the first
// push with the matching attention message, and nothing is requested.
TEST_F(MenuProjectCommands, CommandsThatAddToAFullStoreAreRefused)
{
    struct Full
    {
        uint16_t projects;
        uint16_t patterns;
        int32_t attention;
    };
    // Either limit is enough alone: 128 projects with no patterns, or 1600 patterns in a single
    // project.
    const Full fulls[] = {
        {128, 0, kAttentionProjectFull},
        {1, 1600, kAttentionPatternFull},
    };
    // The counts are overwritten to imitate a full store without filling one, and put back at the
    // end because the list is global.
    const uint16_t projects = prjInfoList.projectNum;
    const uint16_t patterns = prjInfoList.totalPatterns;
    for (const Full& full : fulls)
    {
        for (int item : {kUtlPrjCreateNew, kUtlPrjSave, kUtlPrjSaveAs, kUtlPrjRenameAndSave})
        {
            SCOPED_TRACE(item);
            prjInfoList.projectNum = full.projects;
            prjInfoList.totalPatterns = full.patterns;
            gAttentionMsgFlag = 0;
            select(item);
            send(kPushPotPush);
            EXPECT_EQ(sharedGlb->level, 1);
            EXPECT_EQ(gAttentionMsgFlag, 1u << full.attention);
            EXPECT_EQ(stPrjCmd.command, PRJ_CMD_NONE);
            EXPECT_EQ(IsProjectBusy(), 0);
        }
    }
    prjInfoList.projectNum = projects;
    prjInfoList.totalPatterns = patterns;
}

// The expected code joins two parts. The detail gives the high one: 1 gives 256, 2 gives 512, and
// 3 or 9 gives 1024. The item gives the low one: 1 for create, 2 for open, 3 for either save, 4
// for delete. A save failing with detail 2 is thus 512 + 3 = 515.
struct ErrorCase
{
    int item;
    uint32_t detail;
    uint32_t expected;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << "item " << c.item << ", detail " << c.detail;
}

class MenuProjectErrors : public MenuProjectCommands, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(MenuProjectErrors, AFailedCommandLeavesItsErrorCode)
{
    const ErrorCase& c = GetParam();
    select(c.item);
    stPrjCtrl.busy = 1;
    stPrjCmd.command = PRJ_CMD_NONE;
    // The command is already taken but its status is still busy, so an empty command field alone
    // must not end the wait.
    stPrjCmd.status = PRJ_STATUS_BUSY;
    send(kPushPotUp);
    EXPECT_EQ(IsProjectBusy(), 1);
    EXPECT_EQ(sharedGlb->item, c.item); // input waits while the store works

    finishCommand(0x40, c.detail);
    send(kPushPotNone);
    EXPECT_EQ(IsProjectBusy(), 0);
    EXPECT_EQ(stPrjCtrl.errorCode, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, MenuProjectErrors,
                         ::testing::Values(ErrorCase{kUtlPrjCreateNew, 1, 257},
                                           ErrorCase{kUtlPrjOpenByCreation, 2, 514},
                                           ErrorCase{kUtlPrjOpenByName, 9, 1026}, ErrorCase{kUtlPrjSave, 2, 515},
                                           ErrorCase{kUtlPrjRenameAndSave, 1, 259}, ErrorCase{kUtlPrjDelete, 3, 1028}));

TEST_F(MenuProjectCommands, ASuccessfulCommandClearsTheErrorCode)
{
    select(kUtlPrjSave);
    stPrjCtrl.busy = 1;
    // A code left from an earlier failed save, 256 + 3, which success has to remove.
    stPrjCtrl.errorCode = 259;
    finishCommand(0, 0);
    send(kPushPotNone);
    EXPECT_EQ(IsProjectBusy(), 0);
    EXPECT_EQ(stPrjCtrl.errorCode, 0u);
}

TEST_F(MenuProjectCommands, DeletingTheOpenProjectCreatesANewOneOnceDone)
{
    select(kUtlPrjDelete);
    // The value 2 marks a delete of the open project. When it succeeds, the menu requests a new
    // project by itself and stays busy, now for that second command.
    stPrjCtrl.busy = 2;
    finishCommand(0, 0);
    send(kPushPotNone);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_CREATE_NEW);
    EXPECT_EQ(IsProjectBusy(), 1);
}

TEST_F(MenuProjectCommands, RestoreDemoAfterYesRequestsTheDemoAndRebuildsTrackSettings)
{
    // Any value other than the default works here; track 3 gets colour 3 when the settings are
    // rebuilt, which shows that the 9 was replaced.
    gTrackSetting[3].color = 9;
    sharedGlb->category = kUtlCatEtc;
    sharedGlb->item = kUtlEtcRestoreDemo;
    send(kPushPotPush);
    send(kPushPotUp);
    send(kPushPotPush);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_OPEN_DEMO);
    EXPECT_EQ(IsProjectBusy(), 1);
    EXPECT_EQ(gTrackSetting[3].color, 3u);
    EXPECT_EQ(*GetUtilitySettingAddress(kUtlCatEtc, kUtlEtcRestoreDemo), 0);

    // Its error kind comes from the item number 4, as a save's does.
    finishCommand(0x40, 2);
    send(kPushPotNone);
    EXPECT_EQ(stPrjCtrl.errorCode, 512u | 3u);
}

// Two stored projects: 0 (open, saved first) and 1 (saved last, so first in
// the recent order).
class MenuStoredProjects : public MenuProjectCommands
{
  protected:
    // The order of the two saves makes project 1 the most recent. A failed assertion here keeps
    // the test body from running on a half-filled store.
    void SetUp() override
    {
        ASSERT_EQ(SaveProjectIntoRom(&bodyProjectInfo, 0), 0);
        ProjectInfo other = bodyProjectInfo;
        other.id = 1;
        other.serial = 0xFFFFFFFFu;
        std::snprintf(other.name, sizeof other.name, "Other");
        ASSERT_EQ(SaveProjectIntoRom(&other, 0), 0);
        ASSERT_EQ(GetProjectNum(), 2);
        // Saving the second project does not open it: 0 stays the current one, which the delete
        // test depends on.
        ASSERT_EQ(GetCurrentProjectId(), 0);
    }
};

// ssdValForDisp holds the project's id, not its place in the list, and the same id becomes the
// command's argument. The first push at level 2 leads to level 3 without a request; the push there
// sends it.
TEST_F(MenuStoredProjects, OpenChoosesInItsOrderAndRequestsOnTheSecondPush)
{
    select(kUtlPrjOpenRecent);
    send(kPushPotPush);
    EXPECT_EQ(sharedGlb->level, 2);
    EXPECT_EQ(ssdValForDisp, 1); // the project saved last comes first
    send(kPushPotUp, 5);
    EXPECT_EQ(ssdValForDisp, 0); // the last of two
    send(kPushPotPush);
    EXPECT_EQ(sharedGlb->level, 3);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_NONE);
    send(kPushPotBack); // back to the choice
    EXPECT_EQ(sharedGlb->level, 2);
    send(kPushPotPush);
    send(kPushPotPush);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_LOAD);
    EXPECT_EQ(stPrjCmd.argument, 0u);
    EXPECT_EQ(IsProjectBusy(), 1);
    EXPECT_EQ(sharedGlb->level, 1);
}

TEST_F(MenuStoredProjects, OpenByNameFollowsTheNameOrder)
{
    select(kUtlPrjOpenByName);
    send(kPushPotPush);
    EXPECT_EQ(ssdValForDisp, 1); // "Other" before "Project 0"
}

TEST_F(MenuStoredProjects, DeletingTheOpenProjectIsRememberedUntilItIsDone)
{
    select(kUtlPrjDelete);
    send(kPushPotPush);
    send(kPushPotDown);
    EXPECT_EQ(ssdValForDisp, 1);
    send(kPushPotUp);
    send(kPushPotPush);
    send(kPushPotPush);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_DELETE);
    EXPECT_EQ(stPrjCmd.argument, 0u);
    // The chosen id 0 is the open project, so busy becomes 2 instead of 1 and the menu knows at
    // completion that a new project is needed.
    EXPECT_EQ(stPrjCtrl.busy, 2);

    finishCommand(0, 0);
    send(kPushPotNone);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_CREATE_NEW);
    EXPECT_EQ(IsProjectBusy(), 1);
}

TEST_F(MenuStoredProjects, SaveAsRefusesANameAStoredProjectHas)
{
    select(kUtlPrjSaveAs);
    send(kPushPotPush);
    // Writes the clashing name straight into the text being edited, which spares the test from
    // entering it character by character.
    std::snprintf(bodyProjectInfo.name, sizeof bodyProjectInfo.name, "Other");
    send(kPushPotPush);
    // Masks the one bit, since the flag was not cleared beforehand and could hold others.
    EXPECT_EQ(gAttentionMsgFlag & (1u << kAttentionNameNotUnique), 1u << kAttentionNameNotUnique);
    EXPECT_EQ(sharedGlb->level, 2); // still editing
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_NONE);
    send(kPushPotDown); // "Nther"
    send(kPushPotPush);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_SAVE_AS);
}
