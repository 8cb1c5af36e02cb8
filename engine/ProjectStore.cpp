/*
 * Keeps projects and patterns in 4096-byte sectors of the virtual ROM and finds them through a
 * header that moves on to the next slot of a ring at each save. InitProjectRom must supply the
 * work buffer before PrepareForProject locates the header, or formats the store, and scans the
 * marked records into prjInfoList. Saves write a fresh sector first, then switch the bitmaps and
 * the record or list to it. The header is edited in place through romHeadersInfo, and
 * _saveHeaderIntoRom seals those edits with a checksum. Pattern saves therefore need a project
 * save after them to store the record and header that refer to them.
 */
#include "engine/ProjectStore.h"

#include "engine/PatternDataConversion.h"
#include "engine/ProjectRam.h"
#include "engine/VirtualMemory.h"

#include <cstring>
#include <utility>

RomHeader* romHeadersInfo = nullptr;
RomHeaderTemp romHeaderTemp;
uint8_t* sharedWork = nullptr;
// An index over the project records, rebuilt by _countPrjsPtnsAndFixOrder. Lookups by id, order or
// name use it instead of reading the sectors, so a save has to keep it in step.
PrjInfoList prjInfoList;

namespace
{
constexpr uint8_t kSlotValid = 1;
constexpr uint8_t kSlotErased = 0xFF;
constexpr uint8_t kSlotNeither = 0xE0;
// One past the highest project id, so an entry without an order fails the "less than" test in
// _updateOrder and is not shifted along with the real positions.
constexpr uint8_t kNoOrder = 0x80;
constexpr uint16_t kNoSector = 0xFFFF;
constexpr int kSlotsPerEraseUnit = ROM_SECTOR_SIZE / ROM_HEADER_SLOT_SIZE; // 8
constexpr uint64_t kDemoImageMark = 0x79E3FFFFull;
constexpr int kNameCompareLength = 32;
constexpr int kNameLength = 33;

// Scratch lists of the order repair, each ending with -1.
int32_t _temp_order[ROM_PROJECT_MAX + 1];
int32_t _temp_nameid_order[ROM_PROJECT_MAX + 1];

uint32_t stPrjSectorsExamined = 0; // progress figure of the device's display
uint32_t stLoadedPatternNum = 0;
// Position in the demo image of the last pattern copied out. Position 0 is the project record
// itself, so the first pattern is at 1.
uint32_t stDemoPatternIndex = 0;

uint32_t slotAddress(uint32_t slot)
{
    return ROM_HEADER_AREA + slot * ROM_HEADER_SLOT_SIZE;
}

uint32_t projectSectorAddress(uint32_t sector)
{
    return ROM_PROJECT_AREA + sector * ROM_SECTOR_SIZE;
}

uint32_t patternSectorAddress(uint32_t sector)
{
    return ROM_PATTERN_AREA + sector * ROM_SECTOR_SIZE;
}

// Bits count from the top of each byte, as in the pattern bitmap of the project record. Index 10
// is byte 1, mask 0x80 >> 2 = 0x20.
bool bitIsSet(const uint8_t* bitmap, uint32_t index)
{
    return (bitmap[index >> 3] & (0x80u >> (index & 7))) != 0;
}

void setBit(uint8_t* bitmap, uint32_t index)
{
    bitmap[index >> 3] = static_cast<uint8_t>(bitmap[index >> 3] | (0x80u >> (index & 7)));
}

void clearBit(uint8_t* bitmap, uint32_t index)
{
    bitmap[index >> 3] = static_cast<uint8_t>(bitmap[index >> 3] & ~(0x80u >> (index & 7)));
}

// Adds words 1 to 125 modulo 2^32. The signature in word 0, the sum itself in word 126 and the
// closing signature in word 127 stay outside, so the result can be stored without changing what it
// covers.
uint32_t headerWordSum(const uint8_t* slot)
{
    uint32_t sum = 0;
    for (int w = 1; w <= 125; ++w)
    {
        uint32_t word;
        std::memcpy(&word, slot + 4 * w, sizeof word);
        sum += word;
    }
    return sum;
}

// Sorts a 512-byte slot into erased, valid or neither. Erased needs all 128 words at 0xFFFFFFFF.
// Valid needs the same signature in the first and last word, the right upper half, some bit of
// 0xFFFC set in the lower half, and a matching sum, so a partly written header does not pass as
// valid.
uint8_t classifySlot(const uint8_t* slot)
{
    uint32_t words[128];
    std::memcpy(words, slot, sizeof words);

    bool erased = true;
    for (uint32_t word : words)
        if (word != 0xFFFFFFFFu)
            erased = false;
    if (erased)
        return kSlotErased;

    const uint32_t first = words[0];
    if ((first >> 16) == 0x861C && (first & 0xFFFC) != 0 && words[127] == first && words[126] == headerWordSum(slot))
        return kSlotValid;
    return kSlotNeither;
}

// Erases the 4096-byte unit that holds the slot; the unit's slots are erased.
void eraseHeaderUnitOfSlot(uint32_t slot)
{
    // Rounds down to the first slot of the unit: slot 13 gives 13 / 8 * 8 = 8, so slots 8 to 15
    // are lost together. A caller that still needs a header from this unit must hold a copy.
    const uint32_t firstSlot = (slot % ROM_HEADER_SLOT_NUM) / kSlotsPerEraseUnit * kSlotsPerEraseUnit;
    EraseVHRom(slotAddress(firstSlot), ROM_SECTOR_SIZE);
    for (int i = 0; i < kSlotsPerEraseUnit; ++i)
        romHeaderTemp.slotClass[firstSlot + i] = kSlotErased;
}

// Finds the current header. The header area is copied to the start of the
// RAM only when the store is opened (the demo image is read from there);
// after a header save the RAM keeps its patterns.
uint32_t readHeaderRom(bool copyToRam)
{
    if (gpVHRom == nullptr)
        return ROM_RESULT_NONE;
    // This copy has to come before the demo test below. PrepareForProject formats the header area
    // when it finds a demo image, and from then on LoadDemoProjectFromRom and
    // LoadDemoPatternFromRom read the image from the RAM.
    if (copyToRam && gpVHRam != nullptr)
        std::memcpy(gpVHRam, gpVHRom + ROM_HEADER_AREA, ROM_HEADER_AREA_SIZE);

    uint64_t mark;
    std::memcpy(&mark, gpVHRom, sizeof mark);
    if (mark == kDemoImageMark)
        return ROM_RESULT_DEMO;

    for (int s = 0; s < ROM_HEADER_SLOT_NUM; ++s)
        romHeaderTemp.slotClass[s] = classifySlot(gpVHRom + slotAddress(static_cast<uint32_t>(s)));

    // The header slots form a ring, and the current one sits just before the first erased slot
    // that follows a valid one. With slots 5 to 7 valid and 8 erased, the result is 7. Two rounds
    // are walked because the used run may wrap past the last slot. Without an erased slot the
    // search finds nothing, which is why _saveHeaderIntoRom erases ahead.
    bool seenValid = false;
    for (int pos = 0; pos < 2 * ROM_HEADER_SLOT_NUM; ++pos)
    {
        const int slot = pos % ROM_HEADER_SLOT_NUM;
        if (!seenValid)
        {
            seenValid = romHeaderTemp.slotClass[slot] == kSlotValid;
            continue;
        }
        if (romHeaderTemp.slotClass[slot] == kSlotErased)
        {
            const uint32_t current = static_cast<uint32_t>((slot + ROM_HEADER_SLOT_NUM - 1) % ROM_HEADER_SLOT_NUM);
            romHeadersInfo = reinterpret_cast<RomHeader*>(gpVHRom + slotAddress(current));
            romHeaderTemp.current = current;
            return current;
        }
    }
    return ROM_RESULT_NONE;
}

// Separates a slot number from the special results such as ROM_RESULT_NONE, so callers can test a
// header save with one comparison.
bool headerResultIsSlot(uint32_t result)
{
    return result < static_cast<uint32_t>(ROM_HEADER_SLOT_NUM);
}

// Empties the header area and builds a blank header directly in slot 0. That slot stays classed as
// erased and no checksum is set, so the header does not count as valid until _saveHeaderIntoRom
// has written it. Project and pattern sectors are not erased here; clearing the bitmaps is enough
// to free them, since each sector is erased again just before it is written.
void formatRom()
{
    EraseVHRom(ROM_HEADER_AREA, ROM_HEADER_AREA_SIZE);
    std::memset(romHeaderTemp.slotClass, kSlotErased, sizeof romHeaderTemp.slotClass);
    romHeaderTemp.current = 255;
    romHeadersInfo = reinterpret_cast<RomHeader*>(gpVHRom + slotAddress(0));

    RomHeader& h = *romHeadersInfo;
    h.signature = ROM_HEADER_SIGNATURE;
    std::memset(h.prjBitmap, 0, sizeof h.prjBitmap);
    std::memset(h.ptnBitmap, 0, sizeof h.ptnBitmap);
    // A last-written sector equal to the sector count is out of range on purpose: findFreeSector
    // then starts at sector 0.
    h.lastPrjSector = ROM_PROJECT_SECTOR_NUM;
    h.lastPtnSector = ROM_PATTERN_SECTOR_NUM;
    std::memset(h.order, kNoOrder, sizeof h.order);
    h.nextSerial = 0;
    h.signature2 = ROM_HEADER_SIGNATURE;
}

// Must run before the list is consulted. Zero is a real sector number and a real serial, so a
// merely zero-filled list would claim that each id has a record in sector 0.
void resetProjectList()
{
    for (int id = 0; id < ROM_PROJECT_MAX; ++id)
    {
        prjInfoList.sector[id] = kNoSector;
        prjInfoList.patternNum[id] = 0;
        std::memset(prjInfoList.name[id], 0, PRJ_NAME_FIELD);
        prjInfoList.serial[id] = -1;
        prjInfoList.loadState[id] = 0;
    }
    std::memset(prjInfoList.userOrder, kNoOrder, sizeof prjInfoList.userOrder);
    std::memset(prjInfoList.creationOrder, kNoOrder, sizeof prjInfoList.creationOrder);
    std::memset(prjInfoList.nameOrder, kNoOrder, sizeof prjInfoList.nameOrder);
    prjInfoList.totalPatterns = 0;
    prjInfoList.projectNum = 0;
    prjInfoList.scanState = 0;
}

// Sums again from the per-project counts instead of adjusting the total, so saving the same
// project twice cannot count its patterns twice.
void recountTotalPatterns()
{
    uint32_t total = 0;
    for (int id = 0; id < ROM_PROJECT_MAX; ++id)
        if (prjInfoList.sector[id] != kNoSector)
            total += prjInfoList.patternNum[id];
    prjInfoList.totalPatterns = static_cast<uint16_t>(total);
}

// Letters A..Z compare as lower case; bytes compare as signed differences.
int compareNames(const char* a, const char* b)
{
    for (int i = 0; i < kNameCompareLength; ++i)
    {
        signed char ca = static_cast<signed char>(a[i]);
        signed char cb = static_cast<signed char>(b[i]);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<signed char>(ca + ('a' - 'A'));
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<signed char>(cb + ('a' - 'A'));
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
    return 0;
}

bool isValidTrackPattern(int32_t track, int32_t pattern)
{
    return track >= 0 && track < TRACK_NUM && pattern >= 0 && pattern < PATTERN_NUM_PER_TRACK;
}

// Searches from the last written sector to the end, then from 0 up to the start, so new writes
// move round the area instead of reusing the lowest free sector. With 4 sectors, last 2 and
// sectors 2 and 3 taken, it tries 2, 3, then 0.
uint32_t findFreeSector(const uint8_t* bitmap, uint32_t sectorNum, uint32_t lastWritten)
{
    const uint32_t start = lastWritten < sectorNum ? lastWritten : 0;
    for (uint32_t s = start; s < sectorNum; ++s)
        if (!bitIsSet(bitmap, s))
            return s;
    for (uint32_t s = 0; s < start; ++s)
        if (!bitIsSet(bitmap, s))
            return s;
    return ROM_RESULT_NONE;
}

// Brings a loaded pattern to the wanted version inside the buffer. The low byte of the signature
// is the version and the upper 24 bits must agree, otherwise the data is rejected with -1. The
// conversion uses the settings of the pattern's own track, so the record passed in must be the one
// the pattern belongs to.
int32_t checkAndConvPatternData(PatternDataV3_* buffer, uint32_t version, const ProjectInfo* record, int32_t track)
{
    if (buffer->signature == version)
        return 0;
    if ((buffer->signature & 0xFFFFFF00u) != (version & 0xFFFFFF00u))
        return -1;
    if (ConvertPatternData(buffer, GetConvertWorkAdrs(), record->track[track].trackSetting) == 0)
        return -1;
    return 0;
}
} // namespace

uint32_t _readHeaderRom()
{
    return readHeaderRom(true);
}

// The buffer stays with the caller and must hold at least one 4096-byte project record. Each scan
// overwrites it, so nothing can be kept there across a scan or a recounting header save.
void InitProjectRom(uint8_t* work)
{
    sharedWork = work;
}

// Opens the store and loads the project that is first in user order. Returns 0 when a record was
// read, 10 when there is none to load, -200 when a demo image was found, and -1 on missing memory
// or an order entry without a record. The record is handed over as read; _checkAndConvPrjInfo has
// only been applied to the scan's own copy.
int32_t PrepareForProject(ProjectInfo* buffer, int32_t force)
{
    // Without a work buffer (or memory) the store cannot be scanned.
    if (sharedWork == nullptr || gpVHRom == nullptr || buffer == nullptr)
        return -1;

    stPrjSectorsExamined = 0;
    const uint32_t found = readHeaderRom(true);
    if (found == ROM_RESULT_NONE)
    {
        formatRom();
        _countPrjsPtnsAndFixOrder(sharedWork);
        return 10;
    }
    if (found == ROM_RESULT_DEMO)
    {
        formatRom();
        _countPrjsPtnsAndFixOrder(sharedWork);
        return -200;
    }
    if (force != 0)
        formatRom();

    // The comparison is unsigned so that negative scan results also count as nothing to load: -2
    // becomes 4294967294, which is above 9.
    const int32_t scan = _countPrjsPtnsAndFixOrder(sharedWork);
    if (static_cast<uint32_t>(scan) > 9 || prjInfoList.projectNum == 0)
        return 10;

    const uint8_t id = prjInfoList.userOrder[0];
    if (id == kNoOrder || id >= ROM_PROJECT_MAX)
        return -1;
    if (prjInfoList.sector[id] == kNoSector)
        return -1;
    ReadFromVHRom(projectSectorAddress(prjInfoList.sector[id]), buffer, sizeof(ProjectInfo));
    return 0;
}

// Reads each sector the header marks as a project into the work buffer and fills the list from it.
// Returns the check result of the last record read, 0 for an empty store, or -2 when a record is
// damaged or two projects share a serial. It can change the header in place, through order repairs
// and freed sectors, without saving it.
int32_t _countPrjsPtnsAndFixOrder(uint8_t* work)
{
    resetProjectList();
    if (work == nullptr || romHeadersInfo == nullptr)
        return 0;

    RomHeader& h = *romHeadersInfo;
    ProjectInfo* record = reinterpret_cast<ProjectInfo*>(work);
    int32_t last = 0;
    for (uint32_t s = 0; s < static_cast<uint32_t>(ROM_PROJECT_SECTOR_NUM); ++s)
    {
        if (!bitIsSet(h.prjBitmap, s))
            continue;
        ++stPrjSectorsExamined;
        ReadFromVHRom(projectSectorAddress(s), work, sizeof(ProjectInfo));
        // The record has not been checked yet at this point, so the mask keeps the id within
        // 0..127 before it indexes the order and list arrays.
        const int id = record->id & 127;
        // A project that the header gives no position goes to the front of the user order. Its
        // list entry is not filled yet, so the creation and name orders are completed by the
        // _checkAndFixOrder call after the loop.
        if (h.order[id] == kNoOrder)
            _updateOrder(id);

        const int32_t version = _checkAndConvPrjInfo(record);
        last = version;
        if (version == -2)
        {
            // The records read before the damaged one stay counted.
            prjInfoList.scanState = -1;
            prjInfoList.loadState[id] = -2;
            recountTotalPatterns();
            _checkAndFixOrder();
            return -2;
        }
        // A record with this result is dropped from the store: its pattern sectors, its own sector
        // and its order position are freed in the header. DeletePatternRom alters just the scratch
        // copy of the record, which is not written back.
        if (version == -100)
        {
            for (int t = 0; t < TRACK_NUM; ++t)
                for (int p = 0; p < PATTERN_NUM_PER_TRACK; ++p)
                    if (record->track[t].patternSector[p] != kNoSector)
                        DeletePatternRom(record, t, p);
            clearBit(h.prjBitmap, s);
            h.order[id] = kNoOrder;
            prjInfoList.scanState = -2;
            prjInfoList.loadState[id] = -100;
            continue;
        }

        prjInfoList.loadState[id] = version;
        if (version == 1)
            prjInfoList.scanState = 1;
        // If two marked sectors carry the same id, the later one replaces the earlier in the list,
        // and the project is counted once.
        if (prjInfoList.sector[id] == kNoSector)
            ++prjInfoList.projectNum;
        prjInfoList.sector[id] = static_cast<uint16_t>(s);
        prjInfoList.patternNum[id] = static_cast<uint16_t>(GetPatternNumThisProject(record));
        std::memset(prjInfoList.name[id], 0, PRJ_NAME_FIELD);
        std::memcpy(prjInfoList.name[id], record->name, kNameLength);
        prjInfoList.name[id][kNameLength - 1] = '\0';
        prjInfoList.serial[id] = static_cast<int32_t>(record->serial);
    }
    recountTotalPatterns();
    if (_checkAndFixOrder() != 0)
    {
        // Two projects with one creation serial: the store is inconsistent.
        prjInfoList.scanState = -1;
        return -2;
    }
    return last;
}

// Rebuilds the three sorted id lists from the header's order bytes and the cached serials and
// names. Returns -1 when two projects share a serial, else 0. The header's order bytes are
// renumbered in place, so they reach a sealed header at the next header save.
int32_t _checkAndFixOrder()
{
    if (romHeadersInfo == nullptr)
        return 0;
    RomHeader& h = *romHeadersInfo;

    // User order: by order byte, then by id; renumbered without gaps.
    int n = 0;
    // Order bytes 5, 2 and 5 for ids 3, 7 and 9 give the list 7, 3, 9 and the new bytes 1, 0 and
    // 2. Bytes of ROM_PROJECT_MAX or above match no k, so ids without an order are left out.
    for (int k = 0; k < ROM_PROJECT_MAX; ++k)
        for (int id = 0; id < ROM_PROJECT_MAX; ++id)
            if (h.order[id] == k)
                prjInfoList.userOrder[n++] = static_cast<uint8_t>(id);
    for (int i = n; i < ROM_PROJECT_MAX; ++i)
        prjInfoList.userOrder[i] = kNoOrder;
    for (int i = 0; i < n; ++i)
        h.order[prjInfoList.userOrder[i]] = static_cast<uint8_t>(i);

    // Creation order: newest serial first.
    int32_t result = 0;
    int serialNum = 0;
    // Serials are held as signed values here, so -1 marks both an empty list entry and a record
    // that was never given a serial; neither is listed.
    for (int id = 0; id < ROM_PROJECT_MAX; ++id)
        if (prjInfoList.serial[id] >= 0)
            _temp_order[serialNum++] = prjInfoList.serial[id];
    _temp_order[serialNum] = -1;
    for (int i = 1; i < serialNum; ++i)
        for (int j = i; j > 0 && _temp_order[j - 1] < _temp_order[j]; --j)
            std::swap(_temp_order[j - 1], _temp_order[j]);
    int placed = 0;
    for (int i = 0; i < serialNum; ++i)
    {
        // Equal serials are neighbours after the sort. The first of them already placed all ids
        // with that serial, so skipping the repeat avoids listing them twice while the clash is
        // still reported.
        if (i > 0 && _temp_order[i] == _temp_order[i - 1])
        {
            result = -1;
            continue;
        }
        for (int id = 0; id < ROM_PROJECT_MAX; ++id)
            if (prjInfoList.serial[id] == _temp_order[i])
                prjInfoList.creationOrder[placed++] = static_cast<uint8_t>(id);
    }
    for (int i = placed; i <= ROM_PROJECT_MAX; ++i)
        prjInfoList.creationOrder[i] = kNoOrder;

    // Name order: a stable exchange sort of the ids that have a serial.
    int nameNum = 0;
    for (int id = 0; id < ROM_PROJECT_MAX; ++id)
        if (prjInfoList.serial[id] >= 0)
            _temp_nameid_order[nameNum++] = id;
    _temp_nameid_order[nameNum] = -1;
    for (int pass = 0; pass < nameNum; ++pass)
        for (int j = 0; j + 1 < nameNum - pass; ++j)
            if (compareNames(prjInfoList.name[_temp_nameid_order[j]], prjInfoList.name[_temp_nameid_order[j + 1]]) > 0)
                std::swap(_temp_nameid_order[j], _temp_nameid_order[j + 1]);
    for (int i = 0; i < nameNum; ++i)
        prjInfoList.nameOrder[i] = static_cast<uint8_t>(_temp_nameid_order[i]);
    for (int i = nameNum; i <= ROM_PROJECT_MAX; ++i)
        prjInfoList.nameOrder[i] = kNoOrder;
    return result;
}

// Moves a project to the front of the user order, where PrepareForProject looks for the one to
// load. Entries that were ahead of it move back by one: order bytes 0, 1, 2 for A, B, C become 1,
// 2, 0 when C is moved. A project without an order has 0x80, so all ordered ones shift. The header
// is not saved here.
void _updateOrder(int32_t id)
{
    if (romHeadersInfo == nullptr || id < 0 || id >= ROM_PROJECT_MAX)
        return;
    RomHeader& h = *romHeadersInfo;
    if (prjInfoList.userOrder[0] == id || h.order[id] == 0)
        return;
    const uint8_t own = h.order[id];
    for (int j = 0; j < ROM_PROJECT_MAX; ++j)
        if (j != id && h.order[j] < own)
            h.order[j] = static_cast<uint8_t>(h.order[j] + 1);
    h.order[id] = 0;
    _checkAndFixOrder();
}

uint32_t _getNextPrjSct()
{
    if (romHeadersInfo == nullptr)
        return ROM_RESULT_NONE;
    return findFreeSector(romHeadersInfo->prjBitmap, ROM_PROJECT_SECTOR_NUM, romHeadersInfo->lastPrjSector);
}

uint32_t _getNextPtnSct()
{
    if (romHeadersInfo == nullptr)
        return ROM_RESULT_NONE;
    return findFreeSector(romHeadersInfo->ptnBitmap, ROM_PATTERN_SECTOR_NUM, romHeadersInfo->lastPtnSector);
}

// Writes the edited header to the next slot of the ring and makes that slot current. Returns the
// slot found by a new search, or a value that fails headerResultIsSlot. romHeadersInfo points
// elsewhere afterwards, so a reference to the old header must not be used after this call.
uint32_t _saveHeaderIntoRom(int32_t recount)
{
    if (romHeadersInfo == nullptr)
        return ROM_RESULT_NONE;

    romHeadersInfo->checksum = headerWordSum(reinterpret_cast<const uint8_t*>(romHeadersInfo));
    // The current header is edited in place; keep it while units around it
    // are erased.
    RomHeader header;
    std::memcpy(&header, romHeadersInfo, sizeof header);

    const uint32_t cur = romHeaderTemp.current % ROM_HEADER_SLOT_NUM;
    const uint32_t next = (cur + 1) % ROM_HEADER_SLOT_NUM;
    bool eraseAhead = false;
    if (romHeaderTemp.slotClass[next] == kSlotErased)
    {
        // When the next slot opens a new erase unit, that unit is erased again before use. Going
        // from slot 7 to 8, the erases for slots 9 and 10 both cover slots 8 to 15. Moving from 5
        // to 6 stays inside a unit and erases nothing here.
        eraseAhead = (cur + 1) % kSlotsPerEraseUnit == 0;
    }
    else
    {
        if (romHeaderTemp.slotClass[cur] == kSlotErased)
            return ROM_RESULT_NONE;
        eraseHeaderUnitOfSlot(next);
        eraseAhead = true;
    }
    if (eraseAhead)
    {
        eraseHeaderUnitOfSlot((cur + 2) % ROM_HEADER_SLOT_NUM);
        eraseHeaderUnitOfSlot((cur + 3) % ROM_HEADER_SLOT_NUM);
    }

    const int32_t written = WriteIntoVHRom(&header, slotAddress(next), sizeof header);
    if (written != 0)
        return static_cast<uint32_t>(written);

    romHeaderTemp.current = next;
    romHeadersInfo = reinterpret_cast<RomHeader*>(gpVHRom + slotAddress(next));
    romHeaderTemp.slotClass[next] = kSlotValid;
    // Once the last slot of a unit has been filled, the following unit is erased at once. After
    // slot 7 is written, slots 8 to 15 become erased, so the search below still meets an erased
    // slot right behind the current header.
    if ((cur + 2) % kSlotsPerEraseUnit == 0)
        eraseHeaderUnitOfSlot((cur + 2) % ROM_HEADER_SLOT_NUM);

    const uint32_t found = readHeaderRom(false);
    if (recount != 0 && found != ROM_RESULT_NONE)
        _countPrjsPtnsAndFixOrder(sharedWork);
    return found;
}

// Stores a project record in a free sector and saves the header that points to it. One free sector
// is needed even to overwrite an existing project; without it the result is -4. A nonzero
// keepOrder leaves the user order and the cached name and serial as they are.
int32_t SaveProjectIntoRom(ProjectInfo* record, int32_t keepOrder)
{
    if (record == nullptr || romHeadersInfo == nullptr || record->id >= ROM_PROJECT_MAX)
        return -1;
    const uint32_t sector = _getNextPrjSct();
    if (sector == ROM_RESULT_NONE)
        return -4;

    RomHeader& h = *romHeadersInfo;
    const int id = record->id;
    // The first save assigns the serial. It is set in the caller's record before the write, so a
    // retry after a failed write keeps the same serial instead of taking another.
    if (record->serial == 0xFFFFFFFFu)
    {
        record->serial = h.nextSerial;
        h.nextSerial += 1;
    }

    EraseVHRom(projectSectorAddress(sector), ROM_SECTOR_SIZE);
    // Until this write succeeds the bitmap and the list still name the old sector, so a failure
    // here leaves the previous record in use.
    if (WriteIntoVHRom(record, projectSectorAddress(sector), sizeof(ProjectInfo)) != 0)
        return -1;

    const uint16_t oldSector = prjInfoList.sector[id];
    setBit(h.prjBitmap, sector);
    if (oldSector != kNoSector && oldSector != sector)
        clearBit(h.prjBitmap, oldSector);
    if (oldSector == kNoSector)
        ++prjInfoList.projectNum;
    prjInfoList.sector[id] = static_cast<uint16_t>(sector);
    prjInfoList.patternNum[id] = static_cast<uint16_t>(GetPatternNumThisProject(record));
    recountTotalPatterns();
    h.lastPrjSector = static_cast<uint16_t>(sector);
    // Has to come before the header save so that the new user order is part of the header being
    // written. The name and serial follow after it, and a second _checkAndFixOrder then brings the
    // creation and name orders up to date.
    if (keepOrder == 0)
        _updateOrder(id);

    if (!headerResultIsSlot(_saveHeaderIntoRom(0)))
        return -1;

    if (keepOrder == 0)
    {
        std::memset(prjInfoList.name[id], 0, PRJ_NAME_FIELD);
        std::memcpy(prjInfoList.name[id], record->name, kNameLength);
        prjInfoList.name[id][kNameLength - 1] = '\0';
        prjInfoList.serial[id] = static_cast<int32_t>(record->serial);
        _checkAndFixOrder();
    }
    return 0;
}

// Writes the pattern to a free sector, then points the record at it and frees the old sector.
// Returns -3 when no pattern sector is free. Neither the record nor a new header slot is written,
// and the cached pattern counts do not change until SaveProjectIntoRom runs.
int32_t SavePatternIntoRom(ProjectInfo* record, int32_t track, int32_t pattern, const PatternDataV3_* data)
{
    if (record == nullptr || data == nullptr || romHeadersInfo == nullptr || !isValidTrackPattern(track, pattern))
        return -1;
    const uint32_t sector = _getNextPtnSct();
    if (sector == ROM_RESULT_NONE)
        return -3;

    EraseVHRom(patternSectorAddress(sector), ROM_SECTOR_SIZE);
    if (WriteIntoVHRom(data, patternSectorAddress(sector), PATTERN_SLOT_SIZE) != 0)
        return -1;

    RomHeader& h = *romHeadersInfo;
    ProjectTrackBlock& block = record->track[track];
    const uint16_t oldSector = block.patternSector[pattern];
    block.patternSector[pattern] = static_cast<uint16_t>(sector);
    setBit(block.patternBitmap, static_cast<uint32_t>(pattern));
    setBit(h.ptnBitmap, sector);
    // A pattern without a sector holds 0xFFFF, which fails the range test, so a first save frees
    // nothing.
    if (oldSector < ROM_PATTERN_SECTOR_NUM && oldSector != sector)
        clearBit(h.ptnBitmap, oldSector);
    h.lastPtnSector = static_cast<uint16_t>(sector);
    return 0;
}

// Removes the pattern from the record and frees its sector in the header bitmap without erasing
// the data. It returns 0 even when there was nothing to delete, and the change is kept once the
// project is saved.
int32_t DeletePatternRom(ProjectInfo* record, int32_t track, int32_t pattern)
{
    if (record == nullptr || !isValidTrackPattern(track, pattern))
        return 0;
    ProjectTrackBlock& block = record->track[track];
    const uint16_t oldSector = block.patternSector[pattern];
    block.patternSector[pattern] = kNoSector;
    clearBit(block.patternBitmap, static_cast<uint32_t>(pattern));
    // A sector outside the area, or one the header does not mark, names
    // nothing to free.
    if (romHeadersInfo != nullptr && oldSector < ROM_PATTERN_SECTOR_NUM)
        clearBit(romHeadersInfo->ptnBitmap, oldSector);
    return 0;
}

int32_t IsThisPatternInRom(const ProjectInfo* record, int32_t track, int32_t pattern)
{
    if (record == nullptr || romHeadersInfo == nullptr || !isValidTrackPattern(track, pattern))
        return 0;
    const uint16_t sector = record->track[track].patternSector[pattern];
    if (sector >= ROM_PATTERN_SECTOR_NUM)
        return 0;
    return bitIsSet(romHeadersInfo->ptnBitmap, sector) ? 1 : 0;
}

int32_t LoadProjectFromRom(ProjectInfo* buffer, int32_t id)
{
    return LoadProjectFromRomBody(buffer, id, 1);
}

// Reads a project and converts it in the buffer; the stored copy keeps its old form. Returns 10
// for an unknown id, otherwise the result of the check. With update set, a usable project moves to
// the front of the user order, which makes loading write a header. That write is skipped when the
// project is already first.
int32_t LoadProjectFromRomBody(ProjectInfo* buffer, int32_t id, int32_t update)
{
    if (buffer == nullptr || id < 0 || id >= ROM_PROJECT_MAX || prjInfoList.sector[id] == kNoSector)
        return 10;
    ReadFromVHRom(projectSectorAddress(prjInfoList.sector[id]), buffer, sizeof(ProjectInfo));
    const int32_t version = _checkAndConvPrjInfo(buffer);
    if (update != 0 && (version == 0 || version == 1) && prjInfoList.userOrder[0] != id)
    {
        _updateOrder(id);
        if (!headerResultIsSlot(_saveHeaderIntoRom(0)))
            return -1;
    }
    return version;
}

// Takes the demo project from the RAM copy of the header area, so it works only while that copy is
// still intact. The demo's sector numbers mean nothing in this store and are cleared, and the
// serial is reset so that the first save assigns a new one. Patterns must be loaded after this
// call, because it rewinds their position.
int32_t LoadDemoProjectFromRom(ProjectInfo* buffer, int32_t id)
{
    if (buffer == nullptr || id < 0 || id >= ROM_PROJECT_MAX || gpVHRam == nullptr)
        return 10;
    std::memcpy(buffer, gpVHRam, sizeof(ProjectInfo));
    const int32_t version = _checkAndConvPrjInfo(buffer);
    if (version != 0 && version != 1)
        return version;
    for (int t = 0; t < TRACK_NUM; ++t)
        for (int p = 0; p < PATTERN_NUM_PER_TRACK; ++p)
            buffer->track[t].patternSector[p] = kNoSector;
    buffer->serial = 0xFFFFFFFFu;
    buffer->id = static_cast<uint16_t>(id);
    stDemoPatternIndex = 0;
    return 0;
}

int32_t LoadPatternFromRom(const ProjectInfo* record, int32_t track, int32_t pattern, PatternDataV3_* buffer,
                           uint32_t version)
{
    if (record == nullptr || buffer == nullptr || !isValidTrackPattern(track, pattern))
        return 20;
    // The record's bitmap and the header must agree that the pattern exists, otherwise the result
    // is 20 and the buffer is untouched. A failed conversion gives -1 after the buffer has already
    // been overwritten.
    if (!bitIsSet(record->track[track].patternBitmap, static_cast<uint32_t>(pattern)) ||
        IsThisPatternInRom(record, track, pattern) == 0)
        return 20;
    ReadFromVHRom(patternSectorAddress(record->track[track].patternSector[pattern]), buffer, PATTERN_SLOT_SIZE);
    if (checkAndConvPatternData(buffer, version, record, track) != 0)
        return -1;
    ++stLoadedPatternNum;
    return 0;
}

int32_t LoadDemoPatternFromRom(const ProjectInfo* record, int32_t track, int32_t pattern, PatternDataV3_* buffer,
                               uint32_t version)
{
    if (record == nullptr || buffer == nullptr || gpVHRam == nullptr || !isValidTrackPattern(track, pattern))
        return 20;
    if (!bitIsSet(record->track[track].patternBitmap, static_cast<uint32_t>(pattern)))
        return 20;
    // The demo image holds its patterns after the project, one per 4096
    // bytes of the copied header area.
    const uint32_t k = stDemoPatternIndex + 1;
    if (k >= ROM_HEADER_AREA_SIZE / PATTERN_SLOT_SIZE)
        return 20;
    stDemoPatternIndex = k;
    // The destination may lie in the same RAM as the image, and memmove allows the two to overlap.
    std::memmove(buffer, gpVHRam + PATTERN_SLOT_SIZE * k, PATTERN_SLOT_SIZE);
    if (checkAndConvPatternData(buffer, version, record, track) != 0)
        return -1;
    ++stLoadedPatternNum;
    return 0;
}

int32_t GetProjectNum()
{
    return prjInfoList.projectNum;
}

int32_t GetPatternNum()
{
    return prjInfoList.totalPatterns;
}

int32_t GetProjectID_ByOrder(int32_t index)
{
    if (index < 0 || index >= ROM_PROJECT_MAX || prjInfoList.userOrder[index] == kNoOrder)
        return -1;
    return prjInfoList.userOrder[index];
}

int32_t GetProjectID_ByCreation(int32_t index)
{
    if (index < 0 || index >= ROM_PROJECT_MAX || prjInfoList.creationOrder[index] == kNoOrder)
        return -1;
    return prjInfoList.creationOrder[index];
}

int32_t GetProjectID_ByAlphabet(int32_t index)
{
    if (index < 0 || index >= ROM_PROJECT_MAX || prjInfoList.nameOrder[index] == kNoOrder)
        return -1;
    return prjInfoList.nameOrder[index];
}

// Compares with case, unlike the name order: "Song" and "SONG" are both unique although they sort
// as equal. A null name counts as not unique.
int32_t IsThisNameUnique(const char* name)
{
    if (name == nullptr)
        return 0;
    for (int id = 0; id < ROM_PROJECT_MAX; ++id)
        if (prjInfoList.sector[id] != kNoSector && std::strncmp(name, prjInfoList.name[id], kNameLength) == 0)
            return 0;
    return 1;
}

// Counts the bits of the pattern bitmaps, not the assigned sectors, so a pattern that is marked
// but has no sector yet is included.
int32_t GetPatternNumThisProject(const ProjectInfo* record)
{
    if (record == nullptr)
        return 0;
    int32_t count = 0;
    for (int t = 0; t < TRACK_NUM; ++t)
        for (uint8_t byte : record->track[t].patternBitmap)
            count += COUNT_NUM_OF_BITS_32(byte);
    return count;
}

// Offers the lowest id without a record. It refuses with 10 when the project ids or the total
// pattern count are used up, and then leaves the id argument unchanged.
int32_t TestToCreateNewPrj(int32_t* id)
{
    if (prjInfoList.projectNum >= ROM_PROJECT_MAX || prjInfoList.totalPatterns >= ROM_PATTERN_MAX)
        return 10;
    for (int candidate = 0; candidate < ROM_PROJECT_MAX; ++candidate)
    {
        if (prjInfoList.sector[candidate] == kNoSector)
        {
            if (id != nullptr)
                *id = candidate;
            return 0;
        }
    }
    return 10;
}

int32_t TestToCreateNewPtn(int32_t* room)
{
    const int32_t total = prjInfoList.totalPatterns;
    // The value is negative while there is room: -5 means five more patterns fit below the
    // maximum.
    if (room != nullptr)
        *room = total - ROM_PATTERN_MAX;
    if (_getNextPtnSct() == ROM_RESULT_NONE || total > ROM_PATTERN_MAX)
        return -3;
    return 0;
}

// Tests whether n more patterns fit. A positive value in over is the number that do not: with 10
// places left and n = 12 it is 2, and the result is -3. The total reflects the last project save
// or scan, so patterns written since then are not in it.
int32_t TestToSavePtns(int32_t n, int32_t* over)
{
    const int32_t total = prjInfoList.totalPatterns;
    if (over != nullptr)
        *over = total + n - ROM_PATTERN_MAX;
    if (_getNextPtnSct() == ROM_RESULT_NONE || total + n > ROM_PATTERN_MAX)
        return -3;
    return 0;
}

void ClearProgressSaveHeader()
{
    stPrjSectorsExamined = 0;
}
