#include "engine/Utility.h"

#include "engine/ProjectRam.h"
#include "engine/ProjectStore.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"

#include <cstring>
#include <new>

// ---- item tables: name, minimum, maximum, factory default ----

#define UTL_ACTION UTL_ACTION_ITEM, UTL_ACTION_ITEM, UTL_ACTION_ITEM

const UtilityMenuItem t_prj_table[8] = {
    { "Create New", 0, 1, 0 },
    { "Open  (recent)", UTL_ACTION },
    { "Open  (by creation)", UTL_ACTION },
    { "Open  (by name)", UTL_ACTION },
    { "Save", 0, 1, 0 },
    { "Save As", UTL_ACTION },
    { "Rename & Save", UTL_ACTION },
    { "Delete", UTL_ACTION },
};

const UtilityMenuItem t_brg_table[4] = {
    { "Display", 0, 3, 1 },
    { "Buttons Full Lit", 1, 5, 4 },
    { "Pads Full Lit", 1, 4, 3 },
    { "Pads Dim Lit", 1, 4, 3 },
};

const UtilityMenuItem t_fel_table[4] = {
    { "Velocity", 0, 1, 1 },
    { "Velocity Curve", 0, 4, 1 },
    { "Velocity Threshold", 0, 15, 4 },
    { "Velocity Sensitivity", 0, 15, 11 },
};

const UtilityMenuItem t_cg_cmn_table[2] = {
    { "CV/GATE1 From", 0, 32, 0 },
    { "CV/GATE2 From", 0, 32, 0 },
};

// Each output's range is followed by its reference note, which means
// nothing while the range is Hz/V.
const UtilityMenuItem t_cv_stg_table[4] = {
    { "CV1 Range", 0, 5, 3 },
    { "CV1 Ref. Note", 0, 8, 3 },
    { "CV2 Range", 0, 5, 3 },
    { "CV2 Ref. Note", 0, 8, 3 },
};

const UtilityMenuItem t_gate_stg_table[4] = {
    { "GATE1 Mode", 0, 2, 1 },
    { "GATE1 Polarity", 0, 1, 1 },
    { "GATE2 Mode", 0, 2, 1 },
    { "GATE2 Polarity", 0, 1, 1 },
};

const UtilityMenuItem t_sync_cmn_table[2] = {
    { "Sync Source", 0, 4, 4 },
    { "Master Clock Mode", 0, 1, 1 },
};

const UtilityMenuItem t_din_sync_stg_table[5] = {
    { "OUT1 Sync Mode", 0, 1, 0 },
    { "OUT1 Cont/Rst Start", 0, 1, 0 },
    { "OUT2 Mode", 0, 1, 0 },
    { "OUT2 Sync Mode", 0, 1, 0 },
    { "OUT2 Cont/Rst Start", 0, 1, 0 },
};

const UtilityMenuItem t_clock_stg_table[4] = {
    { "OUT Sync Mode", 0, 4, 3 },
    { "OUT Polarity", 0, 1, 1 },
    { "IN Sync Mode", 0, 6, 4 },
    { "IN Polarity", 0, 1, 1 },
};

const UtilityMenuItem t_midi_in_stg_table[3] = {
    { "Sync", 0, 1, 1 },
    { "Start/Stop", 0, 1, 1 },
    { "Rec Channel", 0, 34, 1 },
};

const UtilityMenuItem t_midi_out_stg_table[9] = {
    { "OUT1 Mode", 1, 3, 1 },
    { "OUT1 Sync", 0, 1, 1 },
    { "OUT1 Start/Stop", 0, 1, 1 },
    { "OUT2 Mode", 1, 5, 4 },
    { "OUT2 Sync", 0, 1, 1 },
    { "OUT2 Start/Stop", 0, 1, 1 },
    { "USB Mode", 0, 1, 0 },
    { "USB Sync", 0, 1, 1 },
    { "USB Start/Stop", 0, 1, 1 },
};

// Min and Max items come in pairs: Min at an even item, its Max after it.
const UtilityMenuItem t_rndset_table[10] = {
    { "Trigger Type", 0, 1, 0 },
    { "Pitch Type", 0, 1, 0 },
    { "Pitch Min", 0, 127, 48 },
    { "Pitch Max", 0, 127, 72 },
    { "Gate Min", 0, 127, 0 },
    { "Gate Max", 0, 127, 7 },
    { "Velocity Min", 0, 127, 60 },
    { "Velocity Max", 0, 127, 100 },
    { "CC Min", 0, 127, 0 },
    { "CC Max", 0, 127, 127 },
};

const UtilityMenuItem t_etc_table[6] = {
    { "Middle C", 0, 2, 1 },
    { "Auto Power Off", 0, 1, 1 },
    { "Step Preview", 0, 4, 1 },
    { "Reset All Settings", 0, 1, 0 },
    { "Restore Demo", 0, 1, 0 },
    { "System Info", UTL_ACTION },
};

#undef UTL_ACTION

const UtilityMenuItem* p_allcat_valtbls[kUtlCatNum] = {};
const uint16_t cuwItemsEachCat[kUtlCatNum] = { 8, 4, 4, 2, 4, 4, 2, 5, 4, 3, 9, 10, 6 };

// ---- option names, one per value from the item's minimum on ----

const UtilityOptionName c_brightness_disp_tbl[4] = { "1", "2", "3", "4" };
const UtilityOptionName c_brightness_btn_tbl[5] = { "1", "2", "3", "4", "5" };
const UtilityOptionName c_brightness_pad_tbl[4] = { "1", "2", "3", "4" };
const UtilityOptionName c_feeling_curve_tbl[5] = { "Soft 3", "Soft 2", "Soft 1", "Linear", "Hard" };
const UtilityOptionName c_feeling_thresh_tbl[16] = {
    "Low 4",  "Low 3",  "Low 2",  "Low 1",  "Normal", "High 1", "High 2", "High 3",
    "High 4", "High 5", "High 6", "High 7", "High 8", "High 9", "High10", "High 11",
};
const UtilityOptionName c_feeling_sensi_tbl[16] = {
    "Light 11", "Light 10", "Light 9", "Light 8", "Light 7", "Light 6", "Light 5", "Light 4",
    "Light 3",  "Light 2",  "Light 1", "Normal",  "Heavy 1", "Heavy 2", "Heavy 3", "Heavy 4",
};
const UtilityOptionName c_cvgate_common_tbl[33] = {
    "Disable",
    "MIDI Ch.1",  "MIDI Ch.2",  "MIDI Ch.3",  "MIDI Ch.4",  "MIDI Ch.5",  "MIDI Ch.6",  "MIDI Ch.7",  "MIDI Ch.8",
    "MIDI Ch.9",  "MIDI Ch.10", "MIDI Ch.11", "MIDI Ch.12", "MIDI Ch.13", "MIDI Ch.14", "MIDI Ch.15", "MIDI Ch.16",
    "USB Ch.1",   "USB Ch.2",   "USB Ch.3",   "USB Ch.4",   "USB Ch.5",   "USB Ch.6",   "USB Ch.7",   "USB Ch.8",
    "USB Ch.9",   "USB Ch.10",  "USB Ch.11",  "USB Ch.12",  "USB Ch.13",  "USB Ch.14",  "USB Ch.15",  "USB Ch.16",
};
const UtilityOptionName c_cv_range_tbl[6] = { "Hz/V 8V", "V/Oct 1V", "V/Oct 2V", "V/Oct 5V", "V/Oct 10V", "V/Oct -5V" };
const UtilityOptionName c_cv_reference_note_tbl[11] = { "C-2", "C-1", "C0", "C1", "C2", "C3",
                                                        "C4",  "C5",  "C6", "C7", "C8" };
const UtilityOptionName c_gate_mode_tbl[3] = { "S-Trigger", "V-Trigger 5V", "V-Trigger 10V" };
const UtilityOptionName c_syn_source_tbl[5] = { "DIN MIDI", "USB MIDI", "DIN SYNC", "CLOCK", "Internal" };
const UtilityOptionName c_out_sync_24or48_tbl[2] = { "Sync24", "Sync48" };
const UtilityOptionName c_out_sync_mode_tbl[5] = { "1ppqn", "2ppqn", "4ppqn", "24ppqn", "48ppqn" };
const UtilityOptionName c_in_sync_mode_tbl[7] = { "1step", "1ppqn", "2ppqn", "4ppqn", "24ppqn", "48ppqn", "Gate" };
const UtilityOptionName c_disable_enable_tbl[2] = { "Disable", "Enable" };
const UtilityOptionName c_disable_receive_tbl[2] = { "Disable", "Receive" };
const UtilityOptionName c_disable_send_tbl[2] = { "Disable", "Send" };
const UtilityOptionName c_receiv_ch_tbl[35] = {
    "Disable",    "MIDI Ch.All",
    "MIDI Ch.1",  "MIDI Ch.2",  "MIDI Ch.3",  "MIDI Ch.4",  "MIDI Ch.5",  "MIDI Ch.6",  "MIDI Ch.7",  "MIDI Ch.8",
    "MIDI Ch.9",  "MIDI Ch.10", "MIDI Ch.11", "MIDI Ch.12", "MIDI Ch.13", "MIDI Ch.14", "MIDI Ch.15", "MIDI Ch.16",
    "USB Ch.All",
    "USB Ch.1",   "USB Ch.2",   "USB Ch.3",   "USB Ch.4",   "USB Ch.5",   "USB Ch.6",   "USB Ch.7",   "USB Ch.8",
    "USB Ch.9",   "USB Ch.10",  "USB Ch.11",  "USB Ch.12",  "USB Ch.13",  "USB Ch.14",  "USB Ch.15",  "USB Ch.16",
};
const UtilityOptionName c_disable_or_out_tbl[3] = { "OUT", "OUT+MIDI IN", "OUT+USB IN" };
const UtilityOptionName c_disable_or_out_tbl2[5] = { "OUT", "OUT+MIDI IN", "OUT+USB IN", "THRU (MIDI IN)",
                                                     "THRU (USB IN)" };
const UtilityOptionName c_disable_or_out_tblusb[2] = { "OUT", "OUT+MIDI IN" };
// The step-preview modes: what a pad plays over the sequence.
const UtilityOptionName c_disable_enable_tbl2[5] = { "Disable", "Enable", "Ena(Mute Cur Tr)", "Ena(Mute All Tr)",
                                                     "Ena(Stop/Pause)" };
const UtilityOptionName c_in_out_tbl[2] = { "IN", "OUT" };
const UtilityOptionName c_minus_plus_tbl[2] = { "-", "+" };
const UtilityOptionName c_middle_c_tbl[3] = { "C3", "C4", "C5" };
const UtilityOptionName c_random_type_trigger[2] = { "Euclid Based", "Normal" };
const UtilityOptionName c_random_type_pitch[2] = { "Melodic", "Normal" };

UtilityOptionList scStrTbl_brg[4] = {};
UtilityOptionList scStrTbl_fel[4] = {};
UtilityOptionList scStrTbl_CGOUT[2] = {};
UtilityOptionList scStrTbl_cv[4] = {};
UtilityOptionList scStrTbl_gate[4] = {};
UtilityOptionList scStrTbl_synccmn[2] = {};
UtilityOptionList scStrTbl_dinsync[5] = {};
UtilityOptionList scStrTbl_clock[4] = {};
UtilityOptionList scStrTbl_midiin[3] = {};
UtilityOptionList scStrTbl_midiout[9] = {};
UtilityOptionList scStrTbl_rnd[10] = {};
UtilityOptionList scStrTbl_etc[6] = {};
UtilityOptionList* scStrTblCat[kUtlCatNum] = {};

// ---- state ----

uint8_t* sharedUtl = nullptr;
UtilityMenuState* sharedGlb = nullptr;
ProjectInfo** sharedPrj = nullptr;
uint8_t* ssbpVal = nullptr;
ModeManagerRecord* stpUtlModeRecord = nullptr;
uint8_t* stpUtlDisplayArea = nullptr;
UtilityDisplayBuffer* stpUtlDisplayBuffer = nullptr;
uint8_t ssbValEditing = 0;
uint8_t ssbValBackUp = 0;
int32_t ssdValForDisp = UTL_NO_DISPLAY_VALUE;
int32_t ssdMinForDisp = UTL_NO_DISPLAY_VALUE;
int32_t ssdMaxForDisp = UTL_NO_DISPLAY_VALUE;
UtilityProjectCtrl stPrjCtrl {};
CharEditor stRename {};
uint32_t gAttentionMsgFlag = 0;

// Backup of the project name while the editor works on it.
static char sucPrjNameBackup[sizeof(ProjectInfo::name)];

// Menu levels.
enum : uint8_t
{
    kLevelJumpList = 0,
    kLevelList = 1,
    kLevelEdit = 2,
    kLevelConfirm = 3,
};

static void fillOptionTables()
{
    scStrTbl_brg[0] = c_brightness_disp_tbl;
    scStrTbl_brg[1] = c_brightness_btn_tbl;
    scStrTbl_brg[2] = c_brightness_pad_tbl;
    scStrTbl_brg[3] = c_brightness_pad_tbl;

    scStrTbl_fel[0] = c_disable_enable_tbl;
    scStrTbl_fel[1] = c_feeling_curve_tbl;
    scStrTbl_fel[2] = c_feeling_thresh_tbl;
    scStrTbl_fel[3] = c_feeling_sensi_tbl;

    scStrTbl_CGOUT[0] = c_cvgate_common_tbl;
    scStrTbl_CGOUT[1] = c_cvgate_common_tbl;

    scStrTbl_cv[0] = c_cv_range_tbl;
    scStrTbl_cv[1] = c_cv_reference_note_tbl;
    scStrTbl_cv[2] = c_cv_range_tbl;
    scStrTbl_cv[3] = c_cv_reference_note_tbl;

    scStrTbl_gate[0] = c_gate_mode_tbl;
    scStrTbl_gate[1] = c_minus_plus_tbl;
    scStrTbl_gate[2] = c_gate_mode_tbl;
    scStrTbl_gate[3] = c_minus_plus_tbl;

    scStrTbl_synccmn[0] = c_syn_source_tbl;
    scStrTbl_synccmn[1] = c_disable_enable_tbl;

    scStrTbl_dinsync[0] = c_out_sync_24or48_tbl;
    scStrTbl_dinsync[1] = c_disable_enable_tbl;
    scStrTbl_dinsync[2] = c_in_out_tbl;
    scStrTbl_dinsync[3] = c_out_sync_24or48_tbl;
    scStrTbl_dinsync[4] = c_disable_enable_tbl;

    scStrTbl_clock[0] = c_out_sync_mode_tbl;
    scStrTbl_clock[1] = c_minus_plus_tbl;
    scStrTbl_clock[2] = c_in_sync_mode_tbl;
    scStrTbl_clock[3] = c_minus_plus_tbl;

    scStrTbl_midiin[0] = c_disable_receive_tbl;
    scStrTbl_midiin[1] = c_disable_receive_tbl;
    scStrTbl_midiin[2] = c_receiv_ch_tbl;

    scStrTbl_midiout[0] = c_disable_or_out_tbl;
    scStrTbl_midiout[1] = c_disable_send_tbl;
    scStrTbl_midiout[2] = c_disable_send_tbl;
    scStrTbl_midiout[3] = c_disable_or_out_tbl2;
    scStrTbl_midiout[4] = c_disable_send_tbl;
    scStrTbl_midiout[5] = c_disable_send_tbl;
    scStrTbl_midiout[6] = c_disable_or_out_tblusb;
    scStrTbl_midiout[7] = c_disable_send_tbl;
    scStrTbl_midiout[8] = c_disable_send_tbl;

    scStrTbl_rnd[0] = c_random_type_trigger;
    scStrTbl_rnd[1] = c_random_type_pitch;
    for (int i = 2; i < 10; ++i)
        scStrTbl_rnd[i] = nullptr;  // numbers shown as they are

    scStrTbl_etc[0] = c_middle_c_tbl;
    scStrTbl_etc[1] = c_disable_enable_tbl;
    scStrTbl_etc[2] = c_disable_enable_tbl2;
    scStrTbl_etc[3] = nullptr;
    scStrTbl_etc[4] = nullptr;
    scStrTbl_etc[5] = nullptr;

    scStrTblCat[kUtlCatProject] = nullptr;
    scStrTblCat[kUtlCatBrightness] = scStrTbl_brg;
    scStrTblCat[kUtlCatPadFeel] = scStrTbl_fel;
    scStrTblCat[kUtlCatCvGateCommon] = scStrTbl_CGOUT;
    scStrTblCat[kUtlCatCv] = scStrTbl_cv;
    scStrTblCat[kUtlCatGate] = scStrTbl_gate;
    scStrTblCat[kUtlCatSyncCommon] = scStrTbl_synccmn;
    scStrTblCat[kUtlCatDinSync] = scStrTbl_dinsync;
    scStrTblCat[kUtlCatClock] = scStrTbl_clock;
    scStrTblCat[kUtlCatMidiIn] = scStrTbl_midiin;
    scStrTblCat[kUtlCatMidiOut] = scStrTbl_midiout;
    scStrTblCat[kUtlCatRandomizer] = scStrTbl_rnd;
    scStrTblCat[kUtlCatEtc] = scStrTbl_etc;
}

static void fillItemTables()
{
    p_allcat_valtbls[kUtlCatProject] = t_prj_table;
    p_allcat_valtbls[kUtlCatBrightness] = t_brg_table;
    p_allcat_valtbls[kUtlCatPadFeel] = t_fel_table;
    p_allcat_valtbls[kUtlCatCvGateCommon] = t_cg_cmn_table;
    p_allcat_valtbls[kUtlCatCv] = t_cv_stg_table;
    p_allcat_valtbls[kUtlCatGate] = t_gate_stg_table;
    p_allcat_valtbls[kUtlCatSyncCommon] = t_sync_cmn_table;
    p_allcat_valtbls[kUtlCatDinSync] = t_din_sync_stg_table;
    p_allcat_valtbls[kUtlCatClock] = t_clock_stg_table;
    p_allcat_valtbls[kUtlCatMidiIn] = t_midi_in_stg_table;
    p_allcat_valtbls[kUtlCatMidiOut] = t_midi_out_stg_table;
    p_allcat_valtbls[kUtlCatRandomizer] = t_rndset_table;
    p_allcat_valtbls[kUtlCatEtc] = t_etc_table;
}

static void writeMarker(uint8_t* at)
{
    const uint32_t marker = UTL_SETTINGS_MARKER;
    std::memcpy(at, &marker, sizeof marker);
}

void lclFunc_factory()
{
    if (sharedUtl == nullptr)
        return;
    writeMarker(sharedUtl);
    writeMarker(sharedUtl + UTL_OFS_END_MARKER);
    for (int category = 1; category < kUtlCatNum; ++category)
    {
        const UtilityMenuItem* items = p_allcat_valtbls[category];
        for (int item = 0; item < cuwItemsEachCat[category]; ++item)
            sharedUtl[UTL_OFS_VALUES + UTL_CATEGORY_STRIDE * (category - 1) + item] = items[item].def;
    }
}

void InitUtility(uint8_t* settingsBlock, uint8_t* menuState, ModeManagerRecord* modeArea, uint8_t* displayArea,
                 uint8_t* displayBuffer, ControlHandler* handlerSlot)
{
    sharedUtl = settingsBlock;
    sharedGlb = menuState != nullptr ? new (menuState) UtilityMenuState {} : nullptr;
    stpUtlModeRecord = modeArea;
    stpUtlDisplayArea = displayArea;
    stpUtlDisplayBuffer = displayBuffer != nullptr ? new (displayBuffer) UtilityDisplayBuffer {} : nullptr;

    if (sharedGlb != nullptr)
    {
        sharedGlb->level = kLevelList;
        sharedGlb->factoryResetReq = 0;
        for (uint8_t& item : sharedGlb->lastItem)
            item = 0;
    }
    fillItemTables();
    fillOptionTables();
    ssbpVal = sharedUtl != nullptr ? sharedUtl + UTL_OFS_VALUES : nullptr;
    lclFunc_factory();
    if (handlerSlot != nullptr)
        *handlerSlot = utl_task;

    // The display buffer's four fields and the two timers.
    if (stpUtlDisplayBuffer != nullptr)
        *stpUtlDisplayBuffer = UtilityDisplayBuffer {};
    if (sharedGlb != nullptr)
        sharedGlb->changeNoticeTimer = 0;
    stRename = CharEditor {};
    stPrjCtrl = UtilityProjectCtrl {};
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
    return modeRecord().menuMode == 5 ? 1 : 0;
}

void SetAttentionType(int32_t type)
{
    if (type >= 0 && type < 32)
        gAttentionMsgFlag |= 1u << type;
}

// ---- project commands ----

int32_t IsProjectBusy()
{
    return stPrjCtrl.busy != 0 ? 1 : 0;
}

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
    SetTransportState(kTransportStopped);
    const uint32_t result = CreateNewProjectReq();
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

// Kind of the project command an item of the project category starts.
static uint32_t commandKindOfItem(int32_t item)
{
    static constexpr uint32_t kKinds[8] = { UTL_PRJ_KIND_CREATE, UTL_PRJ_KIND_OPEN, UTL_PRJ_KIND_OPEN,
                                            UTL_PRJ_KIND_OPEN,   UTL_PRJ_KIND_SAVE, UTL_PRJ_KIND_SAVE,
                                            UTL_PRJ_KIND_SAVE,   UTL_PRJ_KIND_DELETE };
    return item >= 0 && item < 8 ? kKinds[item] : 0;
}

// Waits for a running project command; true while it still runs.
static bool waitForProjectCommand()
{
    if (stPrjCtrl.busy == 0)
        return false;
    if (isPrjAndMmnComp() == 0)
        return true;

    const bool deletedOpenProject = stPrjCtrl.busy == 2;
    stPrjCtrl.busy = 0;
    if (isProjectCmdError() != 0)
    {
        const uint32_t detail = GetProjectCmdErrorDetail();
        const uint32_t base = detail == 1 ? UTL_PRJ_ERROR_DETAIL1
                              : detail == 2 ? UTL_PRJ_ERROR_DETAIL2
                                            : UTL_PRJ_ERROR_OTHER;
        // Restore Demo, the one command outside the project category, opens a project.
        const uint32_t kind = sharedGlb->category == kUtlCatProject ? commandKindOfItem(sharedGlb->item)
                                                                    : UTL_PRJ_KIND_OPEN;
        stPrjCtrl.errorCode = base | kind;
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
        item = INT_LIMIT(0, cuwItemsEachCat[category] - 1, item + amount);
    }
    else
    {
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
                item = cuwItemsEachCat[category] - 1;
            }
        }
    }
    sharedGlb->category = static_cast<uint8_t>(category);
    sharedGlb->item = static_cast<uint8_t>(item);
    sharedGlb->lastItem[category] = static_cast<uint8_t>(item);
}

// Limits of the value being edited, narrowed by the item's partner: a
// randomizer Min never above its Max, a Max never below its Min.
static void editLimits(int32_t* min, int32_t* max)
{
    const UtilityMenuItem& item = currentItem();
    *min = item.min;
    *max = item.max;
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
    if (sharedGlb->category != kUtlCatCv || (sharedGlb->item & 1) == 0)
        return false;
    return *GetUtilitySettingAddress(kUtlCatCv, sharedGlb->item - 1) == 0;
}

static void startValueEdit()
{
    const uint8_t stored = *GetUtilitySettingAddress(sharedGlb->category, sharedGlb->item);
    ssbValEditing = stored;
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
    int32_t value = ssbValEditing + amount;
    // A value already outside the narrowed limits only moves back inside.
    if (amount > 0)
        value = value > max ? (ssbValEditing > max ? ssbValEditing : max) : value;
    else
        value = value < min ? (ssbValEditing < min ? ssbValEditing : min) : value;
    ssbValEditing = static_cast<uint8_t>(value);
    showValue(value, min, max);
}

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
    stPrjCtrl.confirmStage = 0;
    stPrjCtrl.choice = 0;
    switch (item)
    {
    case kUtlPrjCreateNew:
    case kUtlPrjSave:
        if (!projectLimitsAllow() || (item == kUtlPrjSave && !saveFits(0)))
            return;
        stPrjCtrl.choiceNum = 2;  // no, yes
        showValue(0, 0, 1);
        sharedGlb->level = kLevelEdit;
        return;
    case kUtlPrjSaveAs:
    case kUtlPrjRenameAndSave:
    {
        ProjectInfo* record = projectRecord();
        if (record == nullptr || !projectLimitsAllow() || !saveFits(item == kUtlPrjSaveAs ? 1 : 0))
            return;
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
        stPrjCtrl.secondChoice = id;
        stPrjCtrl.confirmStage = 1;
        sharedGlb->level = kLevelConfirm;
        return;
    }
    const int32_t id = stPrjCtrl.secondChoice;
    if (item == kUtlPrjDelete)
    {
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
        if (IsThisNameUnique(stRename.text) == 0)
        {
            SetAttentionType(kAttentionNameNotUnique);
            return false;
        }
        const int32_t result = sharedGlb->item == kUtlPrjSaveAs ? SaveAsProjectReq() : SaveProjectReq();
        if (result == 0)
            stPrjCtrl.busy = 1;
        else
            RestoreName(&stRename);  // another command is pending: nothing was saved
        backToList();
        return false;
    }
    default:
        break;
    }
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
        if (stPrjCtrl.confirmStage != 0)
            return false;
        stPrjCtrl.choice = INT_LIMIT(0, stPrjCtrl.choiceNum - 1, stPrjCtrl.choice + amount);
        const bool yesNo = item == kUtlPrjCreateNew || item == kUtlPrjSave;
        showValue(yesNo ? stPrjCtrl.choice : _getProjectID(item, stPrjCtrl.choice), 0, stPrjCtrl.choiceNum - 1);
        return false;
    }
    if (!isPush(command))
        return false;

    if (item == kUtlPrjCreateNew || item == kUtlPrjSave)
    {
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

int32_t utl_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t, int32_t elapsed, uint8_t, uint8_t)
{
    if (ssbpVal == nullptr || sharedGlb == nullptr)
        return 0;

    if (sharedGlb->changeNoticeTimer > 0 && elapsed > 0)
        sharedGlb->changeNoticeTimer = INT_LIMIT(0, UTL_CHANGE_NOTICE_TIME, sharedGlb->changeNoticeTimer - elapsed);
    if (waitForProjectCommand())
        return 0;

    if (first != 0)
    {
        sharedGlb->item = sharedGlb->lastItem[sharedGlb->category];
        backToList();
    }

    int32_t leave = 0;
    if (sharedGlb->level <= kLevelList)
    {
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
            if (sharedGlb->category == kUtlCatProject)
                startProjectCommand();
            else if (currentItem().min == UTL_ACTION_ITEM && currentItem().max == UTL_ACTION_ITEM)
                sharedGlb->level = kLevelEdit;  // an information screen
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
            ssbValEditing = ssbValBackUp;
            backToList();
            leave = command == kPushPotClose ? 1 : 0;
        }
    }
    updateDisplayBuffer();
    return leave;
}
