#pragma once

// Project store in the virtual flash: a rotating header that records the
// sectors in use, one sector per project record and one per pattern.

#include "engine/EngineDefs.h"
#include "engine/PatternData.h"

#include <cstddef>
#include <cstdint>

struct ProjectInfo;

// Flash layout.
constexpr uint32_t ROM_HEADER_AREA = 0x000000;
constexpr uint32_t ROM_HEADER_AREA_SIZE = 0x20000;
constexpr uint32_t ROM_HEADER_SLOT_SIZE = 512;
constexpr int ROM_HEADER_SLOT_NUM = 256;
constexpr uint32_t ROM_PROJECT_AREA = 0x020000;
constexpr int ROM_PROJECT_SECTOR_NUM = 256;
constexpr uint32_t ROM_PATTERN_AREA = 0x120000;
constexpr int ROM_PATTERN_SECTOR_NUM = 1760;
constexpr uint32_t ROM_SECTOR_SIZE = 4096; // also the erase unit
constexpr int ROM_PROJECT_MAX = 128;
constexpr int ROM_PATTERN_MAX = 1600;

constexpr uint32_t ROM_HEADER_SIGNATURE = 0x861C0004;
constexpr uint32_t ROM_RESULT_NONE = 0x80000000; // no header, no free sector
constexpr uint32_t ROM_RESULT_DEMO = 0x10000000;

struct RomHeader
{
    uint32_t signature;
    uint8_t prjBitmap[32]; // sector s: bit 0x80 >> (s & 7) of byte s >> 3
    uint8_t ptnBitmap[220];
    uint16_t lastPrjSector;         // 256: none
    uint16_t lastPtnSector;         // 1760: none
    uint8_t order[ROM_PROJECT_MAX]; // place of each id in the user order; 0x80 none
    uint32_t nextSerial;
    uint8_t unused392[112];
    uint32_t checksum; // 32-bit sum of the words at bytes 4..503
    uint32_t signature2;
};
static_assert(sizeof(RomHeader) == 512, "RomHeader size");
static_assert(offsetof(RomHeader, prjBitmap) == 4, "RomHeader layout");
static_assert(offsetof(RomHeader, ptnBitmap) == 36, "RomHeader layout");
static_assert(offsetof(RomHeader, lastPrjSector) == 256, "RomHeader layout");
static_assert(offsetof(RomHeader, lastPtnSector) == 258, "RomHeader layout");
static_assert(offsetof(RomHeader, order) == 260, "RomHeader layout");
static_assert(offsetof(RomHeader, nextSerial) == 388, "RomHeader layout");
static_assert(offsetof(RomHeader, checksum) == 504, "RomHeader layout");
static_assert(offsetof(RomHeader, signature2) == 508, "RomHeader layout");

struct RomHeaderTemp
{
    uint8_t slotClass[ROM_HEADER_SLOT_NUM]; // 1 valid, 0xFF erased, 0xE0 neither
    uint32_t current;
};

constexpr int PRJ_NAME_FIELD = 36;

struct PrjInfoList
{
    uint16_t sector[ROM_PROJECT_MAX];   // 0xFFFF none
    uint8_t userOrder[ROM_PROJECT_MAX]; // 0x80 ends it
    uint8_t creationOrder[ROM_PROJECT_MAX + 1];
    uint8_t nameOrder[ROM_PROJECT_MAX + 1];
    uint16_t totalPatterns;
    uint16_t patternNum[ROM_PROJECT_MAX];
    uint16_t projectNum;
    char name[ROM_PROJECT_MAX][PRJ_NAME_FIELD];
    int32_t serial[ROM_PROJECT_MAX];    // -1 none
    int32_t loadState[ROM_PROJECT_MAX]; // 1 converted, 0 as stored, -100 refused, -2 damaged
    int32_t scanState;
};

extern RomHeader* romHeadersInfo;
extern RomHeaderTemp romHeaderTemp;
extern uint8_t* sharedWork;
extern PrjInfoList prjInfoList;

void InitProjectRom(uint8_t* work);
int32_t PrepareForProject(ProjectInfo* buffer, int32_t force);
int32_t SaveProjectIntoRom(ProjectInfo* record, int32_t keepOrder);
int32_t SavePatternIntoRom(ProjectInfo* record, int32_t track, int32_t pattern, const PatternDataV3_* data);
int32_t DeletePatternRom(ProjectInfo* record, int32_t track, int32_t pattern);
int32_t IsThisPatternInRom(const ProjectInfo* record, int32_t track, int32_t pattern);
int32_t LoadProjectFromRom(ProjectInfo* buffer, int32_t id);
int32_t LoadProjectFromRomBody(ProjectInfo* buffer, int32_t id, int32_t update);
int32_t LoadDemoProjectFromRom(ProjectInfo* buffer, int32_t id);
int32_t LoadPatternFromRom(const ProjectInfo* record, int32_t track, int32_t pattern, PatternDataV3_* buffer,
                           uint32_t version);
int32_t LoadDemoPatternFromRom(const ProjectInfo* record, int32_t track, int32_t pattern, PatternDataV3_* buffer,
                               uint32_t version);
int32_t GetProjectNum();
int32_t GetPatternNum();
int32_t GetProjectID_ByOrder(int32_t index);
int32_t GetProjectID_ByCreation(int32_t index);
int32_t GetProjectID_ByAlphabet(int32_t index);
int32_t IsThisNameUnique(const char* name);
int32_t GetPatternNumThisProject(const ProjectInfo* record);
int32_t TestToCreateNewPrj(int32_t* id);
int32_t TestToCreateNewPtn(int32_t* room);
int32_t TestToSavePtns(int32_t n, int32_t* over);
void ClearProgressSaveHeader();

// Internal steps, exposed for the tests.
uint32_t _readHeaderRom();
uint32_t _saveHeaderIntoRom(int32_t recount);
int32_t _countPrjsPtnsAndFixOrder(uint8_t* work);
int32_t _checkAndFixOrder(); // -1 when two projects share a creation serial
void _updateOrder(int32_t id);
uint32_t _getNextPrjSct();
uint32_t _getNextPtnSct();
