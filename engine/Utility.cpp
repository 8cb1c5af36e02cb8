/*
 * Runs the settings and project menu as a state machine driven by control commands and elapsed
 * time. InitUtility has to come first, because utl_task does nothing until both the settings block
 * and the menu state are set. A push opens the item under the list cursor for editing, and the
 * value is worked on in a copy that reaches the settings block on a second push. Project items
 * send requests instead; later calls poll for their completion and drop input meanwhile. Results
 * leave through the display buffer, the attention bits and the return value, 1 meaning that the
 * menu is to be left.
 */
#include "engine/Utility.h"

#include "engine/ProjectRam.h"
#include "engine/ProjectStore.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"

#include <cstring>
#include <new>

// ---- state ----

uint8_t* sharedUtl = nullptr;
UtilityMenuState* sharedGlb = nullptr;
// Points to the slot holding the record pointer, not to the record, so projectRecord reads
// whichever record is current at the time of use.
ProjectInfo** sharedPrj = nullptr;
// First value byte inside sharedUtl; null as long as there is no settings block, which makes it
// the test for a usable menu.
uint8_t* ssbpVal = nullptr;
ModeManagerRecord* stpUtlModeRecord = nullptr;
uint8_t* stpUtlDisplayArea = nullptr;
UtilityDisplayBuffer* stpUtlDisplayBuffer = nullptr;
// Working copy of the edited value. Turns change this one; the stored byte follows in
// finishValueEdit, so leaving the edit has nothing to undo in the settings block.
uint8_t ssbValEditing = 0;
uint8_t ssbValBackUp = 0;
int32_t ssdValForDisp = UTL_NO_DISPLAY_VALUE;
int32_t ssdMinForDisp = UTL_NO_DISPLAY_VALUE;
int32_t ssdMaxForDisp = UTL_NO_DISPLAY_VALUE;
// In busy, 0 means no command is pending, 1 a running command, and 2 a running delete of the open
// project, which is followed by creating a new one.
UtilityProjectCtrl stPrjCtrl{};
CharEditor stRename{};
// One bit per attention type. SetAttentionType adds bits and InitUtility clears them; the menu
// handler copies the set to the display without clearing it.
uint32_t gAttentionMsgFlag = 0;

// Backup of the project name while the editor works on it.
static char sucPrjNameBackup[sizeof(ProjectInfo::name)];

// Menu levels.
enum : uint8_t
{
    kLevelJumpList = 0,
    // Must stay directly above the jump list: utl_task recognises both list levels with a single
    // level <= kLevelList test.
    kLevelList = 1,
    kLevelEdit = 2,
    // Reached from the choice of a project to open or delete; the yes/no items and the settings go
    // without it.
    kLevelConfirm = 3,
};

static void writeMarker(uint8_t* at)
{
    // Copied bytewise because the target is a plain byte address with no promise of 32-bit
    // alignment.
    const uint32_t marker = UTL_SETTINGS_MARKER;
    std::memcpy(at, &marker, sizeof marker);
}

// Writes both markers and the default of every item in categories 1 and up, overwriting the values
// already there. Does nothing without a settings block.
void lclFunc_factory()
{
    if (sharedUtl == nullptr)
        return;
    writeMarker(sharedUtl);
    writeMarker(sharedUtl + UTL_OFS_END_MARKER);
    // Category 0 stores no values, so category c starts at UTL_CATEGORY_STRIDE * (c - 1): category
    // 1 at offset 0, category 3 at two strides.
    for (int category = 1; category < kUtlCatNum; ++category)
    {
        const UtilityMenuItem* items = p_allcat_valtbls[category];
        for (int item = 0; item < cuwItemsEachCat[category]; ++item)
            sharedUtl[UTL_OFS_VALUES + UTL_CATEGORY_STRIDE * (category - 1) + item] = items[item].def;
    }
}

// Sets up the menu in memory owned by the caller, who must keep it alive as long as the menu is
// used. A null area is accepted and its part skipped; without a settings block or menu state
// utl_task stays idle.
void InitUtility(uint8_t* settingsBlock, uint8_t* menuState, ModeManagerRecord* modeArea, uint8_t* displayArea,
                 uint8_t* displayBuffer, ControlHandler* handlerSlot)
{
    sharedUtl = settingsBlock;
    // Placement new constructs the object inside the caller's bytes, so they must be large enough
    // and suitably aligned, and nothing here frees them.
    sharedGlb = menuState != nullptr ? new (menuState) UtilityMenuState{} : nullptr;
    stpUtlModeRecord = modeArea;
    stpUtlDisplayArea = displayArea;
    stpUtlDisplayBuffer = displayBuffer != nullptr ? new (displayBuffer) UtilityDisplayBuffer{} : nullptr;

    if (sharedGlb != nullptr)
    {
        sharedGlb->level = kLevelList;
        sharedGlb->factoryResetReq = 0;
        for (uint8_t& item : sharedGlb->lastItem)
            item = 0;
    }
    // Has to run before lclFunc_factory, which reads the item tables for the defaults.
    _fillUtilityTables();
    ssbpVal = sharedUtl != nullptr ? sharedUtl + UTL_OFS_VALUES : nullptr;
    // Resets the block to defaults on every set-up, so stored settings have to be copied in after
    // InitUtility, not before.
    lclFunc_factory();
    if (handlerSlot != nullptr)
        *handlerSlot = utl_task;

    // The display buffer's four fields and the two timers.
    if (stpUtlDisplayBuffer != nullptr)
        *stpUtlDisplayBuffer = UtilityDisplayBuffer{};
    if (sharedGlb != nullptr)
        sharedGlb->changeNoticeTimer = 0;
    stRename = CharEditor{};
    stPrjCtrl = UtilityProjectCtrl{};
    gAttentionMsgFlag = 0;
    ssbValEditing = 0;
    ssbValBackUp = 0;
    ssdValForDisp = UTL_NO_DISPLAY_VALUE;
    ssdMinForDisp = UTL_NO_DISPLAY_VALUE;
    ssdMaxForDisp = UTL_NO_DISPLAY_VALUE;
}

void InitUtilProject(ProjectInfo** projectRecordSlot)
{
    sharedPrj = projectRecordSlot;
}

// Address of a setting's byte, or null before set-up, for category 0 and for an item beyond the
// category's count. Category 2, item 3 lies at UTL_CATEGORY_STRIDE + 3 from ssbpVal.
uint8_t* GetUtilitySettingAddress(int32_t category, int32_t item)
{
    if (ssbpVal == nullptr || category < 1 || category >= kUtlCatNum || item < 0 || item >= cuwItemsEachCat[category])
        return nullptr;
    return ssbpVal + UTL_CATEGORY_STRIDE * (category - 1) + item;
}

// ---- queries over the mode record ----

// The mode record the menu was given, or the shared one before set-up.
static const ModeManagerRecord& modeRecord()
{
    // The shared record also remains in use after set-up if InitUtility was given a null mode
    // area.
    return stpUtlModeRecord != nullptr ? *stpUtlModeRecord : share_sram.modeManager;
}

int32_t IsUpdatingSettingsIdle()
{
    return modeRecord().settingsUpdate == 0 ? 1 : 0;
}

uint16_t GetPressedPadBitmap()
{
    return modeRecord().pressedPadBitmap;
}

int32_t IsCatJumpMode()
{
    // Mode 5 selects the list level that keeps the cursor inside one category; backToList and
    // utl_task both choose the level by this.
    return modeRecord().menuMode == 5 ? 1 : 0;
}

void SetAttentionType(int32_t type)
{
    // Shifting by 32 or more, or by a negative count, is undefined, so other types are ignored.
    // Type 3 sets bit value 8.
    if (type >= 0 && type < 32)
        gAttentionMsgFlag |= 1u << type;
}

// ---- project commands ----

int32_t IsProjectBusy()
{
    return stPrjCtrl.busy != 0 ? 1 : 0;
}

// Turns position n of the list an item shows into a project id. Delete walks the same order as
// Open Recent. Items without a project list give -1, which pushOnProjectChoice treats as nothing
// chosen.
int32_t _getProjectID(int32_t item, int32_t n)
{
    switch (item)
    {
    case kUtlPrjOpenRecent:
    case kUtlPrjDelete:
        return GetProjectID_ByOrder(n);
    case kUtlPrjOpenByCreation:
        return GetProjectID_ByCreation(n);
    case kUtlPrjOpenByName:
        return GetProjectID_ByAlphabet(n);
    default:
        return -1;
    }
}

void _createNewSub()
{
    // Playback stops before the request goes out, and stays stopped even if the request is
    // refused.
    SetTransportState(kTransportStopped);
    const uint32_t result = CreateNewProjectReq();
    // Results below 0x20000000 count as accepted, not just 0. Track settings are reset only then,
    // so a refusal leaves them as they were.
    if (result < 0x20000000u)
    {
        InitTrackSettings();
        stPrjCtrl.busy = 1;
    }
    else
    {
        stPrjCtrl.requestErrorCode = UTL_PRJ_REQUEST_REFUSED;
    }
}

// Kind of the project command an item number stands for (the project
// category's order: create, three opens, three saves, delete).
static uint32_t commandKindOfItem(int32_t item)
{
    // Indexed by item number, so reordering the project items means reordering this table too.
    // Item 5 gives the save kind, item 7 the delete kind.
    static constexpr uint32_t kKinds[8] = {UTL_PRJ_KIND_CREATE, UTL_PRJ_KIND_OPEN,  UTL_PRJ_KIND_OPEN,
                                           UTL_PRJ_KIND_OPEN,   UTL_PRJ_KIND_SAVE,  UTL_PRJ_KIND_SAVE,
                                           UTL_PRJ_KIND_SAVE,   UTL_PRJ_KIND_DELETE};
    return item >= 0 && item < 8 ? kKinds[item] : 0;
}

// Waits for a running project command; true while it still runs.
static bool waitForProjectCommand()
{
    if (stPrjCtrl.busy == 0)
        return false;
    if (isPrjAndMmnComp() == 0)
        return true;

    // Read before busy is cleared, since the 2 is the only note that the deleted project was the
    // open one.
    const bool deletedOpenProject = stPrjCtrl.busy == 2;
    stPrjCtrl.busy = 0;
    if (isProjectCmdError() != 0)
    {
        const uint32_t detail = GetProjectCmdErrorDetail();
        const uint32_t base = detail == 1   ? UTL_PRJ_ERROR_DETAIL1
                              : detail == 2 ? UTL_PRJ_ERROR_DETAIL2
                                            : UTL_PRJ_ERROR_OTHER;
        // The kind is read from the item number alone, in every category:
        // Restore Demo (item 4 of the last category) reports like a save.
        stPrjCtrl.errorCode = base | commandKindOfItem(sharedGlb->item);
        // A failed delete returns here, before the step that creates a new project, so the open
        // project is not replaced.
        return false;
    }
    stPrjCtrl.errorCode = 0;
    // The open project is gone: the device continues with a new one.
    if (deletedOpenProject)
        _createNewSub();
    return false;
}

// Whether one more project and pattern fit into the store; raises the
// matching attention message when not.
static bool projectLimitsAllow()
{
    // Projects are checked before patterns: with both full, only the project message is raised.
    if (GetProjectNum() >= ROM_PROJECT_MAX)
    {
        SetAttentionType(kAttentionProjectFull);
        return false;
    }
    if (GetPatternNum() >= ROM_PATTERN_MAX)
    {
        SetAttentionType(kAttentionPatternFull);
        return false;
    }
    return true;
}

static bool saveFits(int32_t includeProject)
{
    // IsAbletoSave wants somewhere to put this figure, but the menu uses just the return value;
    // anything other than 1 counts as not fitting.
    int32_t over = 0;
    if (IsAbletoSave(includeProject, &over) == 1)
        return true;
    SetAttentionType(kAttentionPatternFull);
    return false;
}

// ---- the menu handler ----

static bool isUp(e_pushpot_cmd command)
{
    return command == kPushPotUp || command == kPushPotUpLarge;
}

static bool isDown(e_pushpot_cmd command)
{
    return command == kPushPotDown || command == kPushPotDownLarge;
}

static bool isBack(e_pushpot_cmd command)
{
    // The name editor does not use this grouping: there the alternate back deletes a character and
    // only the plain one leaves.
    return command == kPushPotBack || command == kPushPotBackAlt;
}

static bool isPush(e_pushpot_cmd command)
{
    return command == kPushPotPush || command == kPushPotPushAlt;
}

// Signed amount of a turn: the value's size (at least 1) in the command's
// direction; 0 for any other command.
static int32_t turnAmount(e_pushpot_cmd command, int32_t value)
{
    // The sign of value is dropped because the command gives the direction: Up with -3 gives 3,
    // Down with 3 gives -3, Up with 0 gives 1.
    int32_t size = value < 0 ? -value : value;
    if (size == 0)
        size = 1;
    if (isUp(command))
        return size;
    if (isDown(command))
        return -size;
    return 0;
}

static const UtilityMenuItem& currentItem()
{
    return p_allcat_valtbls[sharedGlb->category][sharedGlb->item];
}

static void clearValueDisplay()
{
    ssdValForDisp = UTL_NO_DISPLAY_VALUE;
    ssdMinForDisp = UTL_NO_DISPLAY_VALUE;
    ssdMaxForDisp = UTL_NO_DISPLAY_VALUE;
}

static void showValue(int32_t value, int32_t min, int32_t max)
{
    ssdValForDisp = value;
    ssdMinForDisp = min;
    ssdMaxForDisp = max;
}

// Runs at the end of utl_task. The early return during a running project command skips it, so the
// buffer keeps its last contents until the command is done.
static void updateDisplayBuffer()
{
    if (stpUtlDisplayBuffer == nullptr)
        return;
    stpUtlDisplayBuffer->category = sharedGlb->category;
    stpUtlDisplayBuffer->item = sharedGlb->item;
    stpUtlDisplayBuffer->value = ssdValForDisp;
    stpUtlDisplayBuffer->message = static_cast<int32_t>(gAttentionMsgFlag);
}

// Moves the list cursor by amount items: across categories at level 1,
// within the category at level 0; stops at the ends.
static void moveInList(int32_t amount)
{
    int32_t category = sharedGlb->category;
    int32_t item = sharedGlb->item;
    if (sharedGlb->level == kLevelJumpList)
    {
        // With 10 items and the cursor on 7, a turn of 5 stops at 9 and leaves the category alone.
        item = INT_LIMIT(0, cuwItemsEachCat[category] - 1, item + amount);
    }
    else
    {
        // Goes one item at a time so that a large turn can cross several categories of different
        // lengths. From the last item, one step up lands on item 0 of the next category; at the
        // very end further steps have no effect.
        for (; amount > 0; --amount)
        {
            if (item + 1 < cuwItemsEachCat[category])
                ++item;
            else if (category + 1 < kUtlCatNum)
            {
                ++category;
                item = 0;
            }
        }
        for (; amount < 0; ++amount)
        {
            if (item > 0)
                --item;
            else if (category > 0)
            {
                --category;
                // Stepping back enters the previous category at its last item, the mirror of the
                // upward move.
                item = cuwItemsEachCat[category] - 1;
            }
        }
    }
    sharedGlb->category = static_cast<uint8_t>(category);
    sharedGlb->item = static_cast<uint8_t>(item);
    // Remembers the place in the category where the move ended; utl_task returns to it when the
    // menu is opened again.
    sharedGlb->lastItem[category] = static_cast<uint8_t>(item);
}

// Limits of the value being edited, narrowed by the item's partner: a
// randomizer Min never above its Max, a Max never below its Min.
static void editLimits(int32_t* min, int32_t* max)
{
    const UtilityMenuItem& item = currentItem();
    *min = item.min;
    *max = item.max;
    // From item 2 on the items form pairs, Min on the even number and Max on the odd one. Item 4
    // is capped by the stored byte of item 5, and item 5 cannot go below that of item 4.
    if (sharedGlb->category == kUtlCatRandomizer && sharedGlb->item >= 2)
    {
        const uint8_t* values = GetUtilitySettingAddress(kUtlCatRandomizer, 0);
        if ((sharedGlb->item & 1) == 0)
            *max = values[sharedGlb->item + 1];
        else
            *min = values[sharedGlb->item - 1];
    }
}

// A reference note means nothing while its output's range is Hz/V.
static bool isEditLocked()
{
    // Even items hold an output's range and the odd item after each its reference note, so item 3
    // is locked while byte 2 is 0. A locked item still opens; turnValue just ignores the turns.
    if (sharedGlb->category != kUtlCatCv || (sharedGlb->item & 1) == 0)
        return false;
    return *GetUtilitySettingAddress(kUtlCatCv, sharedGlb->item - 1) == 0;
}

static void startValueEdit()
{
    const uint8_t stored = *GetUtilitySettingAddress(sharedGlb->category, sharedGlb->item);
    ssbValEditing = stored;
    // Kept to tell on the closing push whether the value changed, and to reset the working copy on
    // back.
    ssbValBackUp = stored;
    int32_t min = 0;
    int32_t max = 0;
    editLimits(&min, &max);
    showValue(stored, min, max);
    sharedGlb->level = kLevelEdit;
}

static void turnValue(int32_t amount)
{
    if (isEditLocked())
        return;
    int32_t min = 0;
    int32_t max = 0;
    editLimits(&min, &max);
    // Added in 32 bits so that 250 + 10 is 260 when compared with the limit, not a wrapped 4. If
    // the partner has lowered the maximum to 50 while the value is 60, a turn of +5 leaves 60 and
    // a turn of -3 gives 57.
    int32_t value = ssbValEditing + amount;
    // A value already outside the narrowed limits only moves back inside.
    if (amount > 0)
        value = value > max ? (ssbValEditing > max ? ssbValEditing : max) : value;
    else
        value = value < min ? (ssbValEditing < min ? ssbValEditing : min) : value;
    ssbValEditing = static_cast<uint8_t>(value);
    showValue(value, min, max);
}

// Common way out of edit and confirm. It also ends a pending confirmation and blanks the displayed
// value; it stores nothing, so callers write or restore first.
static void backToList()
{
    sharedGlb->level = IsCatJumpMode() != 0 ? kLevelJumpList : kLevelList;
    stPrjCtrl.confirmStage = 0;
    clearValueDisplay();
}

// Push while a settings value is edited.
static void finishValueEdit()
{
    const int32_t category = sharedGlb->category;
    const int32_t item = sharedGlb->item;
    // The two commands of this category act only on a value of 1; a push on 0 just closes. The
    // reset is merely flagged in factoryResetReq, not carried out here.
    if (category == kUtlCatEtc && item == kUtlEtcResetAllSettings)
    {
        // A command: the byte keeps its 0.
        if (ssbValEditing == 1)
            sharedGlb->factoryResetReq = 1;
    }
    else if (category == kUtlCatEtc && item == kUtlEtcRestoreDemo)
    {
        if (ssbValEditing == 1)
        {
            if (OpenDemoProjectReq() == 0)
            {
                InitTrackSettings();
                stPrjCtrl.busy = 1;
            }
            else
            {
                stPrjCtrl.requestErrorCode = UTL_PRJ_REQUEST_REFUSED;
            }
        }
    }
    else
    {
        uint8_t* stored = GetUtilitySettingAddress(category, item);
        *stored = ssbValEditing;
        // A push without a change writes the same byte back but starts no change notice.
        if (ssbValEditing != ssbValBackUp)
            sharedGlb->changeNoticeTimer = UTL_CHANGE_NOTICE_TIME;
    }
    backToList();
}

static ProjectInfo* projectRecord()
{
    return sharedPrj != nullptr ? *sharedPrj : nullptr;
}

// Push on an item of the project category in the list.
static void startProjectCommand()
{
    const int32_t item = sharedGlb->item;
    // Clears what an earlier command left behind, so the choice starts at position 0 without a
    // pending confirmation.
    stPrjCtrl.confirmStage = 0;
    stPrjCtrl.choice = 0;
    switch (item)
    {
    case kUtlPrjCreateNew:
    case kUtlPrjSave:
        // Checked before the level changes: on refusal the menu stays in the list with the
        // attention message raised.
        if (!projectLimitsAllow() || (item == kUtlPrjSave && !saveFits(0)))
            return;
        stPrjCtrl.choiceNum = 2; // no, yes
        // Starts on 0, no, so pushing twice without a turn does not run the command.
        showValue(0, 0, 1);
        sharedGlb->level = kLevelEdit;
        return;
    case kUtlPrjSaveAs:
    case kUtlPrjRenameAndSave:
    {
        ProjectInfo* record = projectRecord();
        // Save As adds a project to the store and passes 1 to the check; Rename and Save passes 0.
        if (record == nullptr || !projectLimitsAllow() || !saveFits(item == kUtlPrjSaveAs ? 1 : 0))
            return;
        // The backup buffer has the size of the record's name, so a name of full length fits into
        // it.
        StartRename(&stRename, record->name, sucPrjNameBackup, static_cast<int32_t>(sizeof(record->name)));
        sharedGlb->level = kLevelEdit;
        return;
    }
    default:
    {
        const int32_t count = GetProjectNum();
        if (count <= 0)
        {
            SetAttentionType(kAttentionNoProject);
            return;
        }
        // The choice is a position, 0 to 4 with five projects, while the display gets the id of
        // the project at that position.
        stPrjCtrl.choiceNum = count;
        showValue(_getProjectID(item, 0), 0, count - 1);
        sharedGlb->level = kLevelEdit;
        return;
    }
    }
}

// Push on the chosen project: first push chooses, the second requests.
static void pushOnProjectChoice()
{
    const int32_t item = sharedGlb->item;
    if (stPrjCtrl.confirmStage == 0)
    {
        const int32_t id = _getProjectID(item, stPrjCtrl.choice);
        if (id < 0)
            return;
        // The id is kept, not the position, so the second push acts on exactly the project that
        // was confirmed even if the list order changes in between.
        stPrjCtrl.secondChoice = id;
        stPrjCtrl.confirmStage = 1;
        sharedGlb->level = kLevelConfirm;
        return;
    }
    const int32_t id = stPrjCtrl.secondChoice;
    if (item == kUtlPrjDelete)
    {
        // Compared before the delete is requested, while the current id still describes the
        // project that is open.
        const bool isOpenProject = id == GetCurrentProjectId();
        if (DeleProjectReq(id) == 0)
            stPrjCtrl.busy = isOpenProject ? 2 : 1;
    }
    else
    {
        SetTransportState(kTransportStopped);
        if (LoadProjectReq(id) == 0)
            stPrjCtrl.busy = 1;
    }
    backToList();
}

// The character editor on the project name. true when the handler is to
// leave the menu.
static bool editProjectName(e_pushpot_cmd command, int32_t value, int32_t elapsed)
{
    // Automatic selection lasts only as long as cursor commands keep arriving; a call with any
    // other command ends it.
    if (command != kPushPotCursorRight && command != kPushPotCursorLeft)
        StopAutoSelect(&stRename);
    switch (command)
    {
    case kPushPotBack:
        RestoreName(&stRename);
        backToList();
        return false;
    case kPushPotBackAlt:
        Backspace(&stRename);
        return false;
    case kPushPotPushAlt:
        InsertChara(&stRename);
        return false;
    case kPushPotCursorRight:
        AutoSelect(&stRename, 1, elapsed);
        return false;
    case kPushPotCursorLeft:
        AutoSelect(&stRename, -1, elapsed);
        return false;
    case kPushPotClose:
        RestoreName(&stRename);
        backToList();
        return true;
    case kPushPotPush:
    {
        // A name already taken leaves the editor open with its text, so that it can be altered and
        // pushed again.
        if (IsThisNameUnique(stRename.text) == 0)
        {
            SetAttentionType(kAttentionNameNotUnique);
            return false;
        }
        const int32_t result = sharedGlb->item == kUtlPrjSaveAs ? SaveAsProjectReq() : SaveProjectReq();
        if (result == 0)
            stPrjCtrl.busy = 1;
        else
            RestoreName(&stRename); // another command is pending: nothing was saved
        backToList();
        return false;
    }
    default:
        break;
    }
    // Of these two loops at most one runs, depending on the sign of the amount; a turn of 3 moves
    // the character on by three single steps.
    for (int32_t amount = turnAmount(command, value); amount > 0; --amount)
        ChangeCharaNext(&stRename);
    for (int32_t amount = turnAmount(command, value); amount < 0; ++amount)
        ChangeCharaPrev(&stRename);
    return false;
}

// Level 2 and 3 in the project category. true when the menu is to be left.
static bool handleProjectEdit(e_pushpot_cmd command, int32_t value, int32_t elapsed)
{
    const int32_t item = sharedGlb->item;
    if (item == kUtlPrjSaveAs || item == kUtlPrjRenameAndSave)
        return editProjectName(command, value, elapsed);

    if (command == kPushPotClose)
    {
        backToList();
        return true;
    }
    if (isBack(command))
    {
        // Back from the confirmation returns to the choice at the same position; a second back
        // then leads to the list.
        if (stPrjCtrl.confirmStage != 0)
        {
            stPrjCtrl.confirmStage = 0;
            sharedGlb->level = kLevelEdit;
        }
        else
        {
            backToList();
        }
        return false;
    }
    const int32_t amount = turnAmount(command, value);
    if (amount != 0)
    {
        // Turns are ignored during confirmation, so the project shown stays the one the next push
        // acts on.
        if (stPrjCtrl.confirmStage != 0)
            return false;
        stPrjCtrl.choice = INT_LIMIT(0, stPrjCtrl.choiceNum - 1, stPrjCtrl.choice + amount);
        const bool yesNo = item == kUtlPrjCreateNew || item == kUtlPrjSave;
        // Yes/no items show the choice itself, 0 or 1; the others show the id of the chosen
        // project.
        showValue(yesNo ? stPrjCtrl.choice : _getProjectID(item, stPrjCtrl.choice), 0, stPrjCtrl.choiceNum - 1);
        return false;
    }
    if (!isPush(command))
        return false;

    if (item == kUtlPrjCreateNew || item == kUtlPrjSave)
    {
        // Only yes sends a request; either answer closes the item.
        if (stPrjCtrl.choice == 1)
        {
            if (item == kUtlPrjCreateNew)
                _createNewSub();
            else if (SaveProjectReq() == 0)
                stPrjCtrl.busy = 1;
        }
        backToList();
        return false;
    }
    pushOnProjectChoice();
    return false;
}

// Handles one command, then refreshes the display buffer. Returns 1 when the menu is to be left,
// otherwise 0, which is also the answer before set-up and while a project command runs.
int32_t utl_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t, int32_t elapsed, uint8_t, uint8_t)
{
    if (ssbpVal == nullptr || sharedGlb == nullptr)
        return 0;

    // Comes before the wait below, so the notice keeps running out during a project command. With
    // 30 left and 50 elapsed it ends at 0 rather than going negative.
    if (sharedGlb->changeNoticeTimer > 0 && elapsed > 0)
        sharedGlb->changeNoticeTimer = INT_LIMIT(0, UTL_CHANGE_NOTICE_TIME, sharedGlb->changeNoticeTimer - elapsed);
    if (waitForProjectCommand())
        return 0;

    if (first != 0)
    {
        // Opening the menu puts the cursor back on the category's remembered item, and any edit
        // still open is dropped without being stored.
        sharedGlb->item = sharedGlb->lastItem[sharedGlb->category];
        backToList();
    }

    int32_t leave = 0;
    if (sharedGlb->level <= kLevelList)
    {
        // Set again on every call in the list, so a change of the jump mode takes effect without
        // reopening the menu.
        sharedGlb->level = IsCatJumpMode() != 0 ? kLevelJumpList : kLevelList;
        const int32_t amount = turnAmount(command, value);
        if (amount != 0)
        {
            moveInList(amount);
        }
        else if (isBack(command) || command == kPushPotClose)
        {
            leave = 1;
        }
        else if (isPush(command))
        {
            // Project items are sorted out first, then items whose limits are both
            // UTL_ACTION_ITEM: those have no value to edit, so they change level without loading
            // the working copy.
            if (sharedGlb->category == kUtlCatProject)
                startProjectCommand();
            else if (currentItem().min == UTL_ACTION_ITEM && currentItem().max == UTL_ACTION_ITEM)
                sharedGlb->level = kLevelEdit; // an information screen
            else
                startValueEdit();
        }
    }
    else if (sharedGlb->category == kUtlCatProject)
    {
        leave = handleProjectEdit(command, value, elapsed) ? 1 : 0;
    }
    else if (currentItem().min == UTL_ACTION_ITEM && currentItem().max == UTL_ACTION_ITEM)
    {
        // The information screen closes on any back or push.
        if (isBack(command) || isPush(command))
            backToList();
        else if (command == kPushPotClose)
        {
            backToList();
            leave = 1;
        }
    }
    else
    {
        const int32_t amount = turnAmount(command, value);
        if (amount != 0)
        {
            turnValue(amount);
        }
        else if (isPush(command))
        {
            finishValueEdit();
        }
        else if (isBack(command) || command == kPushPotClose)
        {
            // The stored byte was not touched during the edit, so resetting the working copy is
            // enough to cancel. Back stays in the menu, Close leaves it.
            ssbValEditing = ssbValBackUp;
            backToList();
            leave = command == kPushPotClose ? 1 : 0;
        }
    }
    updateDisplayBuffer();
    return leave;
}
