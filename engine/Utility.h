#pragma once

// The device's settings menu: the settings block with the factory defaults,
// the item and option-name tables of its 13 categories, the menu handler
// and the project commands it starts. The handler is installed in its slot
// by the set-up and only ever called by the device's own mode manager.

// The other menus' initialisers (quantize, pop-ups, chord, track settings)
// are declared in their own headers, included here for the set-up.
#include "engine/CharEditor.h"
#include "engine/ChordSelector.h"
#include "engine/EngineShared.h"
#include "engine/Popups.h"
#include "engine/Recording.h"
#include "engine/TrackSettingTask.h"

#include <cstddef>
#include <cstdint>

struct ProjectInfo;

// One menu item: name, limits and factory default. An action item without a
// value carries 255 in all three.
struct UtilityMenuItem
{
    char name[24];
    uint8_t min;
    uint8_t max;
    uint8_t def;
};
static_assert(sizeof(UtilityMenuItem) == 27, "UtilityMenuItem is 27 bytes");
static_assert(offsetof(UtilityMenuItem, min) == 24, "UtilityMenuItem layout");

constexpr uint8_t UTL_ACTION_ITEM = 255;

// Categories of the menu, in the order the list walks through them.
enum eUtilityCategory : int32_t
{
    kUtlCatProject = 0, // stores nothing in the settings block
    kUtlCatBrightness,
    kUtlCatPadFeel,
    kUtlCatCvGateCommon,
    kUtlCatCv,
    kUtlCatGate,
    kUtlCatSyncCommon,
    kUtlCatDinSync,
    kUtlCatClock,
    kUtlCatMidiIn,
    kUtlCatMidiOut,
    kUtlCatRandomizer,
    kUtlCatEtc,
    kUtlCatNum
};

// Project category items.
enum : int32_t
{
    kUtlPrjCreateNew = 0,
    kUtlPrjOpenRecent,
    kUtlPrjOpenByCreation,
    kUtlPrjOpenByName,
    kUtlPrjSave,
    kUtlPrjSaveAs,
    kUtlPrjRenameAndSave,
    kUtlPrjDelete,
};

// Items of the last category.
enum : int32_t
{
    kUtlEtcMiddleC = 0,
    kUtlEtcAutoPowerOff,
    kUtlEtcStepPreview,
    kUtlEtcResetAllSettings,
    kUtlEtcRestoreDemo,
    kUtlEtcSystemInfo,
};

// Settings block layout: marker, one byte per item at 5 + 16 (category - 1)
// + item, marker again at 216.
constexpr uint32_t UTL_SETTINGS_MARKER = 0x852C0005;
constexpr int UTL_SETTINGS_SIZE = 220;
constexpr int UTL_OFS_VALUES = 5;
constexpr int UTL_OFS_END_MARKER = 216;
constexpr int UTL_CATEGORY_STRIDE = 16;
static_assert(UTL_SETTINGS_SIZE == SHARED_UTILITY_SIZE, "the shared block holds the settings block");

// Shown value, minimum and maximum when nothing is shown.
constexpr int32_t UTL_NO_DISPLAY_VALUE = static_cast<int32_t>(0x80000000u);

// Change-notice time after a value was really changed (handler calls).
constexpr int32_t UTL_CHANGE_NOTICE_TIME = 100;

// Error codes of a finished project command: detail 1, 2 or other combined
// with the kind of command.
constexpr uint32_t UTL_PRJ_ERROR_DETAIL1 = 256;
constexpr uint32_t UTL_PRJ_ERROR_DETAIL2 = 512;
constexpr uint32_t UTL_PRJ_ERROR_OTHER = 1024;
constexpr uint32_t UTL_PRJ_KIND_CREATE = 1;
constexpr uint32_t UTL_PRJ_KIND_OPEN = 2;
constexpr uint32_t UTL_PRJ_KIND_SAVE = 3;
constexpr uint32_t UTL_PRJ_KIND_DELETE = 4;
// A create or demo request the RAM manager refused.
constexpr uint32_t UTL_PRJ_REQUEST_REFUSED = 515;

// Attention messages the menu raises (flag numbers of SetAttentionType).
enum : int32_t
{
    kAttentionProjectFull = 1,   // 128 projects stored
    kAttentionPatternFull = 2,   // 1600 patterns stored, or the save does not fit
    kAttentionNameNotUnique = 3, // a stored project has the name
    kAttentionNoProject = 4,     // nothing to open or delete
};

typedef char UtilityOptionName[24];
typedef const UtilityOptionName* UtilityOptionList; // first name of an option table, or null

// Menu state, kept in the shared block. Level 1 is the item list, 0 the same
// list in the device's category-jump mode, 2 and above an item being changed
// or an action being confirmed.
struct UtilityMenuState
{
    uint8_t level;
    uint8_t category;
    uint8_t item;
    uint8_t lastItem[kUtlCatNum]; // item last used in each category
    uint8_t factoryResetReq;
    int32_t changeNoticeTimer; // counts down by the elapsed milliseconds
};
static_assert(sizeof(UtilityMenuState) <= SHARED_AREA_SIZE, "menu state fits its shared area");

// The four fields of the menu's display buffer.
struct UtilityDisplayBuffer
{
    int32_t category;
    int32_t item;
    int32_t value;   // UTL_NO_DISPLAY_VALUE for none
    int32_t message; // attention flags shown
};
static_assert(sizeof(UtilityDisplayBuffer) <= SHARED_AREA_SIZE, "display buffer fits its shared area");

// State of a project command started from the menu.
struct UtilityProjectCtrl
{
    int32_t choice;            // chosen place in a project order, or the yes/no flag
    uint8_t confirmStage;      // 1 while a chosen project waits for the second push
    int32_t secondChoice;      // the project id waiting for that push
    int32_t choiceNum;         // number of choices
    uint8_t busy;              // 1 a request runs; 2 a delete of the open project runs
    uint32_t errorCode;        // of the last command, 0 when it succeeded
    uint32_t requestErrorCode; // UTL_PRJ_REQUEST_REFUSED after a refused create or demo request
};

// Item tables of the 13 categories.
extern const UtilityMenuItem t_prj_table[8];
extern const UtilityMenuItem t_brg_table[4];
extern const UtilityMenuItem t_fel_table[4];
extern const UtilityMenuItem t_cg_cmn_table[2];
extern const UtilityMenuItem t_cv_stg_table[4];
extern const UtilityMenuItem t_gate_stg_table[4];
extern const UtilityMenuItem t_sync_cmn_table[2];
extern const UtilityMenuItem t_din_sync_stg_table[5];
extern const UtilityMenuItem t_clock_stg_table[4];
extern const UtilityMenuItem t_midi_in_stg_table[3];
extern const UtilityMenuItem t_midi_out_stg_table[9];
extern const UtilityMenuItem t_rndset_table[10];
extern const UtilityMenuItem t_etc_table[6];
extern const UtilityMenuItem* p_allcat_valtbls[kUtlCatNum];
extern const uint16_t cuwItemsEachCat[kUtlCatNum];

// Option-name tables (for items whose minimum is 1, the first name belongs
// to the value 1).
extern const UtilityOptionName c_brightness_disp_tbl[4];
extern const UtilityOptionName c_brightness_btn_tbl[5];
extern const UtilityOptionName c_brightness_pad_tbl[4];
extern const UtilityOptionName c_feeling_curve_tbl[5];
extern const UtilityOptionName c_feeling_thresh_tbl[16];
extern const UtilityOptionName c_feeling_sensi_tbl[16];
extern const UtilityOptionName c_cvgate_common_tbl[33];
extern const UtilityOptionName c_cv_range_tbl[6];
extern const UtilityOptionName c_cv_reference_note_tbl[11];
extern const UtilityOptionName c_gate_mode_tbl[3];
extern const UtilityOptionName c_syn_source_tbl[5];
extern const UtilityOptionName c_out_sync_24or48_tbl[2];
extern const UtilityOptionName c_out_sync_mode_tbl[5];
extern const UtilityOptionName c_in_sync_mode_tbl[7];
extern const UtilityOptionName c_disable_enable_tbl[2];
extern const UtilityOptionName c_disable_receive_tbl[2];
extern const UtilityOptionName c_disable_send_tbl[2];
extern const UtilityOptionName c_receiv_ch_tbl[35];
extern const UtilityOptionName c_disable_or_out_tbl[3];
extern const UtilityOptionName c_disable_or_out_tbl2[5];
extern const UtilityOptionName c_disable_or_out_tblusb[2];
extern const UtilityOptionName c_disable_enable_tbl2[5];
extern const UtilityOptionName c_in_out_tbl[2];
extern const UtilityOptionName c_minus_plus_tbl[2];
extern const UtilityOptionName c_middle_c_tbl[3];
extern const UtilityOptionName c_random_type_trigger[2];
extern const UtilityOptionName c_random_type_pitch[2];

// Per-category arrays of option tables (null: the value is shown as a
// number) and the arrays of categories 1..12 (category 0 has none).
extern UtilityOptionList scStrTbl_brg[4];
extern UtilityOptionList scStrTbl_fel[4];
extern UtilityOptionList scStrTbl_CGOUT[2];
extern UtilityOptionList scStrTbl_cv[4];
extern UtilityOptionList scStrTbl_gate[4];
extern UtilityOptionList scStrTbl_synccmn[2];
extern UtilityOptionList scStrTbl_dinsync[5];
extern UtilityOptionList scStrTbl_clock[4];
extern UtilityOptionList scStrTbl_midiin[3];
extern UtilityOptionList scStrTbl_midiout[9];
extern UtilityOptionList scStrTbl_rnd[10];
extern UtilityOptionList scStrTbl_etc[6];
extern UtilityOptionList* scStrTblCat[kUtlCatNum];

// Kept addresses and menu state.
extern uint8_t* sharedUtl;          // settings block
extern UtilityMenuState* sharedGlb; // menu state
extern ProjectInfo** sharedPrj;     // slot holding the project record's address
extern uint8_t* ssbpVal;            // byte 5 of the settings block; null until InitUtility
extern ModeManagerRecord* stpUtlModeRecord;
extern uint8_t* stpUtlDisplayArea;
extern UtilityDisplayBuffer* stpUtlDisplayBuffer;
extern uint8_t ssbValEditing;
extern uint8_t ssbValBackUp;
extern int32_t ssdValForDisp;
extern int32_t ssdMinForDisp;
extern int32_t ssdMaxForDisp;
extern UtilityProjectCtrl stPrjCtrl;
extern CharEditor stRename;        // the menu's editor of project names
extern uint32_t gAttentionMsgFlag; // bit n: attention message n raised

// Set-up.
void InitUtility(uint8_t* settingsBlock, uint8_t* menuState, ModeManagerRecord* modeArea, uint8_t* displayArea,
                 uint8_t* displayBuffer, ControlHandler* handlerSlot);
void lclFunc_factory();
// Points the category and option arrays at their tables (part of InitUtility).
void _fillUtilityTables();
void InitUtilProject(ProjectInfo** projectRecordSlot);

// The byte of an item in the settings block, or null for category 0 or an
// item outside its category.
uint8_t* GetUtilitySettingAddress(int32_t category, int32_t item);

// Project commands.
int32_t IsProjectBusy();
int32_t _getProjectID(int32_t item, int32_t n);
void _createNewSub();

// The menu handler.
int32_t utl_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed, uint8_t track,
                 uint8_t unused2);

// Queries over the mode record and the attention messages.
int32_t IsUpdatingSettingsIdle();
uint16_t GetPressedPadBitmap();
int32_t IsCatJumpMode();
void SetAttentionType(int32_t type);
