#pragma once

// Project RAM manager: the current project record, the layout of the virtual
// RAM and its pattern pointer table, the pattern slots and their bookkeeping,
// undo slots and the project command requests of the device's menus.

#include "engine/EngineDefs.h"
#include "engine/PatternData.h"

#include <cstddef>
#include <cstdint>

// Block of one track inside the project record.
struct ProjectTrackBlock
{
    uint8_t patternBitmap[8];                      // pattern p: bit 0x80 >> (p & 7) of byte p >> 3
    uint16_t patternSector[PATTERN_NUM_PER_TRACK]; // 0xFFFF none
    uint8_t trackSetting[96];                      // TrackSetting (64 bytes) + 32 unused
};
static_assert(sizeof(ProjectTrackBlock) == 232, "ProjectTrackBlock size");
static_assert(offsetof(ProjectTrackBlock, patternSector) == 8, "ProjectTrackBlock layout");
static_assert(offsetof(ProjectTrackBlock, trackSetting) == 136, "ProjectTrackBlock layout");

// The project record (4096 bytes, native order).
struct ProjectInfo
{
    uint32_t signature; // 0x83490004: 0x8349 marks a record, low half the version
    char name[33];
    uint8_t unused37;
    uint16_t id;                        // 0..127; 128 = no project
    uint32_t serial;                    // creation serial; 0xFFFFFFFF not yet saved
    ProjectTrackBlock track[TRACK_NUM]; // 44 + 232 t
    uint8_t patternSet[256];            // 3756: 16 sets x 16 tracks
    uint32_t word4012;                  // 0 in a new project
    uint16_t tempo;                     // 4016: tenths of BPM, 300..3000
    uint8_t unused4018[78];
};
static_assert(sizeof(ProjectInfo) == 4096, "ProjectInfo size");
static_assert(offsetof(ProjectInfo, name) == 4, "ProjectInfo layout");
static_assert(offsetof(ProjectInfo, id) == 38, "ProjectInfo layout");
static_assert(offsetof(ProjectInfo, serial) == 40, "ProjectInfo layout");
static_assert(offsetof(ProjectInfo, track) == 44, "ProjectInfo layout");
static_assert(offsetof(ProjectInfo, patternSet) == 3756, "ProjectInfo layout");
static_assert(offsetof(ProjectInfo, word4012) == 4012, "ProjectInfo layout");
static_assert(offsetof(ProjectInfo, tempo) == 4016, "ProjectInfo layout");

constexpr uint32_t PROJECT_INFO_SIGNATURE = 0x83490004;
constexpr uint16_t PROJECT_ID_NONE = 128;
constexpr uint16_t PROJECT_TEMPO_DEFAULT = 1200;

// Virtual RAM layout (offsets from its start).
constexpr std::size_t RAM_PATTERN_SLOT_NUM = 128;
constexpr std::size_t RAM_OFS_BUFFERS = 0x80000; // nine 4096-byte buffers
constexpr std::size_t RAM_OFS_TIME_WARP = 0x90000;
constexpr std::size_t RAM_OFS_UNDO = 0xD0000; // 16 pattern copies

// Entries of the pattern pointer table.
constexpr int PTN_RAM_INFO_NUM = 97;
constexpr int PTN_RAM_ENTRY_BASE = 0;
constexpr int PTN_RAM_ENTRY_ACTIVE = 1;        // 1..16: current pattern of each track
constexpr int PTN_RAM_ENTRY_SELECTED_TRK = 17; // 17..80: the selected track's 64 patterns
constexpr int PTN_RAM_ENTRY_BUFFERS = 81;      // 81..89
constexpr int PTN_RAM_ENTRY_UNDO = 90;
constexpr int PTN_RAM_ENTRY_TIME_WARP = 91;
constexpr int PTN_RAM_ENTRY_BLANK = 92;
constexpr int PTN_RAM_ENTRY_FOR_DEV = 93; // 93..96, outside the virtual RAM

// Slot states.
constexpr uint8_t PTN_SLOT_BLANK = 0; // a blank pattern that is not in the store
constexpr uint8_t PTN_SLOT_FREE = 1;
constexpr uint8_t PTN_SLOT_STORED = 16;
constexpr uint8_t PTN_SLOT_EDITED = 32;

struct RamPtnInfo
{
    uint8_t state;
    uint8_t track;
    uint8_t pattern;
};

struct UndoSlot
{
    uint8_t track; // 0xFF empty
    uint8_t pattern;
    uint32_t flags;
    uint16_t generation;
};

struct UndoInfo
{
    UndoSlot slot[16];
    uint8_t current;
    uint16_t generation;
};

// Project command requests of the device's menus (recorded only).
constexpr uint8_t PRJ_CMD_NONE = 0;
constexpr uint8_t PRJ_CMD_CREATE_NEW = 1;
constexpr uint8_t PRJ_CMD_LOAD = 2;
constexpr uint8_t PRJ_CMD_OPEN_DEMO = 8;
constexpr uint8_t PRJ_CMD_SAVE = 0x20;
constexpr uint8_t PRJ_CMD_SAVE_AS = 0x40;
constexpr uint8_t PRJ_CMD_DELETE = 0x80;
constexpr uint8_t PRJ_STATUS_BUSY = 0xFF;

struct ProjectCommand
{
    uint8_t command;
    uint8_t status;    // 0xFF busy, above 31 an error
    uint32_t argument; // project id
    uint32_t errorDetail;
};

constexpr uint32_t PRJ_RESULT_REFUSED = 0xE0000000;
constexpr uint32_t PRJ_RESULT_NO_SLOT = 0x80000000;

extern ProjectInfo bodyProjectInfo;
extern PatternDataV3_* bodyPtnRamInfo[PTN_RAM_INFO_NUM];
extern PatternDataV3_** spPtnRamAdrs;
extern PatternDataV3_* sudBlankPatternAdrs;
extern PatternDataV3_* pRcvProjectInfo;
extern RamPtnInfo stRamPtnInfo[RAM_PATTERN_SLOT_NUM];
extern uint8_t subOfsToEachPtn[TRACK_NUM][PATTERN_NUM_PER_TRACK]; // slot, 0xFF none
extern uint8_t blankInfo[RAM_PATTERN_SLOT_NUM];
extern uint8_t gTrkPtnState[TRACK_NUM][PATTERN_NUM_PER_TRACK];
extern uint8_t gPatternsEditedState[TRACK_NUM][PATTERN_NUM_PER_TRACK];
extern uint8_t stLoadPtnInfo;
extern UndoInfo stUndo;
extern ProjectCommand stPrjCmd;

void InitProjectRam(ProjectInfo** recordSlot, PatternDataV3_*** tableSlot, uint8_t* loadedFlag);
void LoadLatestProject();
void UpdateTrackSettingsToRam();
int32_t GetCurrentProjectId();
uint8_t* GetTrackSettingPointer(int32_t track);
uint8_t* GetPatternSetHeadPointer();
PatternDataV3_* GetConvertWorkAdrs();

int32_t LoadProjectReq(int32_t id);
int32_t SaveProjectReq();
int32_t SaveAsProjectReq();
int32_t DeleProjectReq(int32_t id);
uint32_t CreateNewProjectReq();
uint32_t OpenDemoProjectReq();
int32_t isPrjAndMmnComp();
int32_t isProjectCmdBusy();
int32_t isProjectCmdError();
uint32_t GetProjectCmdErrorDetail();
int32_t IsAbletoSave(int32_t includeProject, int32_t* over);
void ClearSaveProgress();
void ClearProgress();
uint32_t ChangeAllPatterns();

// Internal steps, exposed for the store and the tests.
int32_t _checkAndConvPrjInfo(ProjectInfo* record);
void _createNewProject(int32_t id, int32_t keep);
uint32_t _createNewProjectReq();
uint32_t _loadPatternsFromRom(int32_t demo);
uint32_t _loadPatternsFromRomTrkPtn(int32_t demo, int32_t track, int32_t pattern);
int32_t _savePatternsToRom();
int32_t _checkPatternMap(int32_t includeProject);
int32_t _getNextBlankPatternIndex(int32_t start);
void _setUndoInfo(int32_t slot, int32_t track, int32_t pattern, uint32_t flags);
