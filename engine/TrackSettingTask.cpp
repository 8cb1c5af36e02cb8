/*
 * Turns push-pot commands into changes of one track's settings, with a two-level state kept in
 * stTrkSet. At the list level a turn picks an item and a push opens it; at the edit level a turn
 * changes it, a push keeps it and a back undoes it. Numbers go straight into gTrackSetting through
 * the setters, so undoing means writing back valueBefore, while the name goes through stTrkRename
 * and its own backup. InitTrackSetting clears this state and installs trkset_task as the handler;
 * UpdateTrackSettingDisp only raises a flag that the next trkset_task call picks up.
 */
#include "engine/TrackSettingTask.h"

#include "engine/TrackSetting.h"

#include <cstring>

TrackSettingMenuState stTrkSet{};
CharEditor stTrkRename{};

// The track name as it was when editing began.
static char sucTrackNameBackup[TRACK_NAME_SIZE];

enum : uint8_t
{
    kTrkLevelList = 1,
    kTrkLevelEdit = 2,
};

// Gives the number that trkset_task keeps in valueBefore for undoing. The name has no number and
// falls to the default of 0; its undo is RestoreName.
static int32_t currentValue(int32_t track, int32_t item)
{
    const TrackSetting& setting = gTrackSetting[track];
    switch (item)
    {
    case kTrkSetMono:
        return static_cast<int32_t>(setting.mono);
    case kTrkSetColor:
        return static_cast<int32_t>(setting.color);
    case kTrkSetDelay:
        return setting.delay;
    case kTrkSetBankMsb:
        return setting.bankSelectMsb;
    case kTrkSetBankLsb:
        return setting.bankSelectLsb;
    case kTrkSetProgram:
        return setting.programChange;
    default:
        return 0;
    }
}

// Passes a relative change to the item's Add function; an item without one, such as the name, is
// left alone.
static void addValue(int32_t track, int32_t item, int32_t amount)
{
    switch (item)
    {
    case kTrkSetMono:
        AddMonoTrack(track, amount);
        break;
    case kTrkSetColor:
        AddTrackColor(track, amount);
        break;
    case kTrkSetDelay:
        AddTrackDelay(track, amount);
        break;
    case kTrkSetBankMsb:
        AddBankSelectMsb(track, amount);
        break;
    case kTrkSetBankLsb:
        AddBankSelectLsb(track, amount);
        break;
    case kTrkSetProgram:
        AddProgramChange(track, amount);
        break;
    default:
        break;
    }
}

// Counterpart of currentValue: writes an absolute value back through the Set functions, so an undo
// does not depend on how many turns were made.
static void restoreValue(int32_t track, int32_t item, int32_t value)
{
    switch (item)
    {
    case kTrkSetMono:
        SetMonoTrack(track, value);
        break;
    case kTrkSetColor:
        SetTrackColor(track, value);
        break;
    case kTrkSetDelay:
        SetTrackDelay(track, value);
        break;
    case kTrkSetBankMsb:
        SetBankSelectMsb(track, value);
        break;
    case kTrkSetBankLsb:
        SetBankSelectLsb(track, value);
        break;
    case kTrkSetProgram:
        SetProgramChange(track, value);
        break;
    default:
        break;
    }
}

// Shows the track's name in the editor's display area.
static void showName(int32_t track)
{
    if (stTrkSet.editorDisplayArea == nullptr)
        return;
    std::memcpy(stTrkSet.editorDisplayArea, gTrackSetting[track].name, TRACK_NAME_SIZE);
    // The last byte is forced to NUL so that the display text ends within its 32 bytes whatever
    // the record holds.
    stTrkSet.editorDisplayArea[TRACK_NAME_SIZE - 1] = '\0';
}

// The track's settings changed elsewhere (a load): show the new name, and a
// name being edited starts over from it.
static void reloadName(int32_t track)
{
    showName(track);
    // Without the restart, the backup would still hold the name from before the load, and a later
    // Back would put that old name into the new record.
    if (stTrkSet.level == kTrkLevelEdit && stTrkSet.item == kTrkSetName)
        StartRename(&stTrkRename, GetTrackNamePointerForEdit(track), sucTrackNameBackup, TRACK_NAME_SIZE);
}

// Signed turn amount; 9 and 10 count ten at a time for the delay.
static int32_t turnAmount(e_pushpot_cmd command, int32_t value, bool coarse)
{
    // Only the command gives the direction; the sign of value is dropped and 0 counts as one
    // notch. With kPushPotDown, a value of 3 or -3 gives -3, and 0 gives -1.
    int32_t size = value < 0 ? -value : value;
    if (size == 0)
        size = 1;
    switch (command)
    {
    case kPushPotUp:
        return size;
    case kPushPotDown:
        return -size;
    case kPushPotUpLarge:
        // With coarse set, a value of 2 gives 20; without it the large commands act like the plain
        // ones.
        return coarse ? 10 * size : size;
    case kPushPotDownLarge:
        return coarse ? -10 * size : -size;
    // Callers take 0 to mean that the command was not a turn, which works because a real turn
    // never yields less than one notch.
    default:
        return 0;
    }
}

// The name editor. true when the menu is to be left.
static bool editName(e_pushpot_cmd command, int32_t value, int32_t elapsed)
{
    // Automatic cursor movement lasts only while cursor commands keep coming; any other command
    // ends it before it acts.
    if (command != kPushPotCursorRight && command != kPushPotCursorLeft)
        StopAutoSelect(&stTrkRename);
    switch (command)
    {
    case kPushPotBack:
        // Back undoes the edit but stays in the menu, while kPushPotClose undoes it and also
        // leaves.
        RestoreName(&stTrkRename);
        stTrkSet.level = kTrkLevelList;
        return false;
    case kPushPotBackAlt:
        Backspace(&stTrkRename);
        return false;
    case kPushPotPush:
        // A push needs no store step: it keeps the name by returning to the list without
        // RestoreName.
        stTrkSet.level = kTrkLevelList;
        return false;
    case kPushPotPushAlt:
        InsertChara(&stTrkRename);
        return false;
    case kPushPotCursorRight:
        AutoSelect(&stTrkRename, 1, elapsed);
        return false;
    case kPushPotCursorLeft:
        AutoSelect(&stTrkRename, -1, elapsed);
        return false;
    case kPushPotClose:
        RestoreName(&stTrkRename);
        stTrkSet.level = kTrkLevelList;
        return true;
    default:
        break;
    }
    // At most one of the two loops runs, depending on the sign, and each notch moves the character
    // by one. For a command that is not a turn both are skipped.
    for (int32_t amount = turnAmount(command, value, false); amount > 0; --amount)
        ChangeCharaNext(&stTrkRename);
    for (int32_t amount = turnAmount(command, value, false); amount < 0; ++amount)
        ChangeCharaPrev(&stTrkRename);
    return false;
}

// The return value is 1 when the menu is to be left and 0 when it stays open.
int32_t trkset_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t, int32_t elapsed, uint8_t track,
                    uint8_t)
{
    // Must come before anything that uses track as an index into gTrackSetting.
    if (track >= TRACK_NUM)
        return 0;
    if (first != 0)
    {
        stTrkSet.level = kTrkLevelList;
        stTrkSet.item = kTrkSetName;
        // Opening the menu goes through the same reload path as a load, so the name is shown
        // before the command is handled.
        stTrkSet.reloadReq = 1;
    }
    if (stTrkSet.reloadReq != 0)
    {
        stTrkSet.reloadReq = 0;
        reloadName(track);
    }

    // Any level other than editing is treated as the list and normalised to it.
    if (stTrkSet.level != kTrkLevelEdit)
    {
        stTrkSet.level = kTrkLevelList;
        const int32_t amount = turnAmount(command, value, false);
        if (amount != 0)
        {
            // The selection stops at the ends instead of wrapping: item 5 turned by 3 becomes 6,
            // the last one, and item 1 turned by -3 becomes 0. The sum is an int, so it can go
            // below zero before it is limited.
            stTrkSet.item = static_cast<uint8_t>(INT_LIMIT(0, kTrkSetItemNum - 1, stTrkSet.item + amount));
            return 0;
        }
        if (command == kPushPotBack || command == kPushPotBackAlt || command == kPushPotClose)
            return 1;
        if (command == kPushPotPush || command == kPushPotPushAlt)
        {
            stTrkSet.level = kTrkLevelEdit;
            // The undo copy has to be taken here, before the first change: the name's by
            // StartRename, a number's in valueBefore.
            if (stTrkSet.item == kTrkSetName)
                StartRename(&stTrkRename, GetTrackNamePointerForEdit(track), sucTrackNameBackup, TRACK_NAME_SIZE);
            else
                stTrkSet.valueBefore = currentValue(track, stTrkSet.item);
        }
        return 0;
    }

    if (stTrkSet.item == kTrkSetName)
    {
        const bool leave = editName(command, value, elapsed);
        // Shown after every command, so typed characters and a restored name both reach the
        // display, even when the menu is being left.
        showName(track);
        return leave ? 1 : 0;
    }

    // Only the delay, with its range of 0 to 63, takes the large commands as tens.
    const int32_t amount = turnAmount(command, value, stTrkSet.item == kTrkSetDelay);
    if (amount != 0)
    {
        addValue(track, stTrkSet.item, amount);
        return 0;
    }
    if (command == kPushPotPush || command == kPushPotPushAlt)
    {
        stTrkSet.level = kTrkLevelList;
        return 0;
    }
    if (command == kPushPotBack || command == kPushPotBackAlt || command == kPushPotClose)
    {
        // The turns have already changed the live setting, so leaving without a push has to write
        // the old value back.
        restoreValue(track, stTrkSet.item, stTrkSet.valueBefore);
        stTrkSet.level = kTrkLevelList;
        return command == kPushPotClose ? 1 : 0;
    }
    return 0;
}

void InitTrackSetting(uint8_t* shiftKeyArea, uint8_t* displayArea, uint8_t* editorDisplayArea,
                      ControlHandler* handlerSlot)
{
    // Clears the whole state first, so the areas must be assigned after it.
    stTrkSet = TrackSettingMenuState{};
    stTrkSet.level = kTrkLevelList;
    stTrkSet.item = kTrkSetName;
    stTrkSet.shiftKeyArea = shiftKeyArea;
    stTrkSet.displayArea = displayArea;
    stTrkSet.editorDisplayArea = editorDisplayArea;
    stTrkRename = CharEditor{};
    if (handlerSlot != nullptr)
        *handlerSlot = trkset_task;
}

void UpdateTrackSettingDisp()
{
    // Only a request: the name is copied at the next trkset_task call, which knows the track.
    stTrkSet.reloadReq = 1;
}
