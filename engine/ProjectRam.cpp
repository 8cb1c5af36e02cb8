/*
 * Keeps the open project's record in RAM together with a limited set of its patterns, and moves
 * both to and from the store. Patterns lie in fixed-size slots of gpVHRam: stRamPtnInfo tells who
 * owns a slot, subOfsToEachPtn leads back from track and pattern to the slot, and bodyPtnRamInfo
 * holds the pointers others use. InitProjectRam has to run first, as it builds those pointers.
 * Loading then goes from record to track settings to patterns, because the settings name the
 * selected patterns. Saving plans an action for each slot before it carries any out.
 */
#include "engine/ProjectRam.h"

#include "engine/EngineShared.h"
#include "engine/ProjectStore.h"
#include "engine/Tempo.h"
#include "engine/TrackSetting.h"
#include "engine/Utility.h"
#include "engine/VirtualMemory.h"

#include <cstdio>
#include <cstring>

ProjectInfo bodyProjectInfo;
// Pointer table whose sections begin at the PTN_RAM_ENTRY_ indexes. Several entries may hold the
// same address, above all that of the blank pattern.
PatternDataV3_* bodyPtnRamInfo[PTN_RAM_INFO_NUM];
PatternDataV3_** spPtnRamAdrs = nullptr;
// Shared by the entries that have no pattern of their own, so a write through one of them would
// show in all and would also change what equalsBlankPattern compares with.
PatternDataV3_* sudBlankPatternAdrs = nullptr;
PatternDataV3_* pRcvProjectInfo = nullptr;
// State and owner of each slot; a free slot has 0xFF as track and pattern. It must agree with
// subOfsToEachPtn, so change the two together.
RamPtnInfo stRamPtnInfo[RAM_PATTERN_SLOT_NUM];
uint8_t subOfsToEachPtn[TRACK_NUM][PATTERN_NUM_PER_TRACK];
// Save plan by slot, filled by _checkPatternMap: 0 leaves the slot alone, 1 deletes its pattern
// from the store, 2 writes it there.
uint8_t blankInfo[RAM_PATTERN_SLOT_NUM];
uint8_t gTrkPtnState[TRACK_NUM][PATTERN_NUM_PER_TRACK];
uint8_t gPatternsEditedState[TRACK_NUM][PATTERN_NUM_PER_TRACK];
// Track whose patterns the last complete non-demo load brought in.
uint8_t stLoadPtnInfo = 0;
UndoInfo stUndo;
ProjectCommand stPrjCmd;

namespace
{
constexpr uint8_t kNoSlot = 0xFF;
constexpr uint16_t kNoSector = 0xFFFF;
// _getNextBlankPatternIndex still looks for a slot with 47 edited ones, but gives up at 48.
constexpr int kMaxEditedSlots = 47;
constexpr int kBufferReceive = 1;     // second buffer: a project record from outside
constexpr int kBufferConvertWork = 2; // third buffer: pattern conversion work
constexpr int kBufferUndoCopy = 8;    // ninth buffer: undo copy
constexpr int kDemoPatternPlaces = 44;

// The blank pattern lies after the nine buffers, outside the first 128 KiB
// of the RAM that every opening of the store overwrites with the header area.
constexpr size_t kRamOfsBlankPattern = RAM_OFS_BUFFERS + 9 * PATTERN_SLOT_SIZE;
static_assert(kRamOfsBlankPattern + PATTERN_SLOT_SIZE <= RAM_OFS_TIME_WARP, "blank slot fits before the time warp");
static_assert(kRamOfsBlankPattern >= 0x20000, "blank slot outside the header copy");

// Four pattern buffers of the device's own, outside the virtual RAM.
alignas(8) uint8_t sudPatternAdrsForDev[4][PATTERN_SLOT_SIZE];

uint8_t* stProjectLoadedFlag = nullptr;
uint8_t stActivePattern[TRACK_NUM]; // pattern each track's current entry was pointed at
uint32_t stSaveProgressTotal = 0;
uint32_t stSaveProgressDone = 0;

PatternDataV3_* slotAddress(int slot)
{
    return reinterpret_cast<PatternDataV3_*>(gpVHRam + static_cast<size_t>(slot) * PATTERN_SLOT_SIZE);
}

// Also rejects the 0xFF marks of a free slot, which would otherwise index far outside the tables.
bool isValidTrackPattern(int track, int pattern)
{
    return track >= 0 && track < TRACK_NUM && pattern >= 0 && pattern < PATTERN_NUM_PER_TRACK;
}

// Clears both directions of the mapping. The reverse entry has to go first, while the slot still
// names its owner. Unsaved edits in the slot are given up, and freeing a free slot changes
// nothing.
void freeSlot(int slot)
{
    RamPtnInfo& info = stRamPtnInfo[slot];
    if (isValidTrackPattern(info.track, info.pattern))
        subOfsToEachPtn[info.track][info.pattern] = kNoSlot;
    info = {PTN_SLOT_FREE, 0xFF, 0xFF};
}

// Forgets every loaded pattern, edited ones included, without saving. Needs sudBlankPatternAdrs to
// be set, because the pointers up to the buffers fall back to it and so stay usable until the next
// load.
void resetSlots()
{
    std::memset(subOfsToEachPtn, kNoSlot, sizeof subOfsToEachPtn);
    for (RamPtnInfo& info : stRamPtnInfo)
        info = {PTN_SLOT_FREE, 0xFF, 0xFF};
    for (int e = PTN_RAM_ENTRY_ACTIVE; e < PTN_RAM_ENTRY_BUFFERS; ++e)
        bodyPtnRamInfo[e] = sudBlankPatternAdrs;
    std::memset(gTrkPtnState, 0, sizeof gTrkPtnState);
    std::memset(stActivePattern, 0, sizeof stActivePattern);
}

void resetUndo()
{
    // Track 0xFF marks an unused undo entry; the loader tests for it before it stores a first
    // copy.
    for (UndoSlot& slot : stUndo.slot)
        slot = {0xFF, 0, 0, 0};
    stUndo.current = 0;
    stUndo.generation = 0;
}

bool patternBit(const ProjectInfo& record, int track, int pattern)
{
    // The bitmap runs from the highest bit down: pattern 10 is in byte 1 under mask 0x80 >> 2 =
    // 0x20.
    return (record.track[track].patternBitmap[pattern >> 3] & (0x80u >> (pattern & 7))) != 0;
}

void markPatternsInUse()
{
    for (int t = 0; t < TRACK_NUM; ++t)
        for (int p = 0; p < PATTERN_NUM_PER_TRACK; ++p)
            if (patternBit(bodyProjectInfo, t, p))
                gTrkPtnState[t][p] = 1;
}

// The first 3636 bytes (up to the running-direction tables) in 32-bit words.
bool equalsBlankPattern(const PatternDataV3_* pattern)
{
    const size_t length = static_cast<size_t>(GetPatternRunDireOffset(0));
    return std::memcmp(pattern, sudBlankPatternAdrs, length - length % 4) == 0;
}

void selectedPatterns(uint8_t selected[TRACK_NUM])
{
    for (int t = 0; t < TRACK_NUM; ++t)
        selected[t] = static_cast<uint8_t>(gTrackSetting[t].selectedPattern);
}

// Tells whether a slot has to stay loaded: any pattern of the selected track does, but of the
// other tracks just the selected one. The range test on the track keeps a free slot's 0xFF from
// indexing selected.
bool slotIsOfSelection(const RamPtnInfo& info, int selectedTrack, const uint8_t selected[TRACK_NUM])
{
    if (info.track == selectedTrack)
        return true;
    return info.track < TRACK_NUM && info.pattern == selected[info.track];
}

void loadAndReset(int32_t demo)
{
    resetSlots();
    resetUndo();
    // Has to come before the pattern load, which reads each track's selectedPattern from these
    // settings.
    ReadTrackSettingFromProject();
    _loadPatternsFromRom(demo);
}

// Records a command for later and returns 0, or returns 1 and changes nothing while another
// command is waiting. The work itself is not done here.
uint32_t pendingRequest(uint8_t command, uint32_t argument)
{
    if (stPrjCmd.command != PRJ_CMD_NONE)
        return 1;
    stPrjCmd.status = PRJ_STATUS_BUSY;
    stPrjCmd.command = command;
    stPrjCmd.argument = argument;
    return 0;
}
} // namespace

// Sets up the pointer table and empty slot maps; gpVHRam must already be valid. The result
// pointers may be null. The loaded flag is kept and raised at the end of LoadLatestProject.
// Nothing is read from the store, and the blank pattern's contents are not written here.
void InitProjectRam(ProjectInfo** recordSlot, PatternDataV3_*** tableSlot, uint8_t* loadedFlag)
{
    std::memset(&bodyProjectInfo, 0, sizeof bodyProjectInfo);
    // Makes GetCurrentProjectId return -1 until a project is loaded or created.
    bodyProjectInfo.id = PROJECT_ID_NONE;

    bodyPtnRamInfo[PTN_RAM_ENTRY_BASE] = reinterpret_cast<PatternDataV3_*>(gpVHRam);
    for (int e = PTN_RAM_ENTRY_ACTIVE; e < PTN_RAM_ENTRY_BUFFERS; ++e)
        bodyPtnRamInfo[e] = nullptr;
    std::memset(gPatternsEditedState, 0, sizeof gPatternsEditedState);

    for (int k = 0; k < 9; ++k)
        bodyPtnRamInfo[PTN_RAM_ENTRY_BUFFERS + k] =
            reinterpret_cast<PatternDataV3_*>(gpVHRam + RAM_OFS_BUFFERS + PATTERN_SLOT_SIZE * static_cast<size_t>(k));
    bodyPtnRamInfo[PTN_RAM_ENTRY_UNDO] = reinterpret_cast<PatternDataV3_*>(gpVHRam + RAM_OFS_UNDO);
    bodyPtnRamInfo[PTN_RAM_ENTRY_TIME_WARP] = reinterpret_cast<PatternDataV3_*>(gpVHRam + RAM_OFS_TIME_WARP);
    sudBlankPatternAdrs = reinterpret_cast<PatternDataV3_*>(gpVHRam + kRamOfsBlankPattern);
    bodyPtnRamInfo[PTN_RAM_ENTRY_BLANK] = sudBlankPatternAdrs;
    for (int k = 0; k < 4; ++k)
        bodyPtnRamInfo[PTN_RAM_ENTRY_FOR_DEV + k] = reinterpret_cast<PatternDataV3_*>(sudPatternAdrsForDev[k]);
    pRcvProjectInfo = bodyPtnRamInfo[PTN_RAM_ENTRY_BUFFERS + kBufferReceive];
    spPtnRamAdrs = bodyPtnRamInfo;

    stPrjCmd = {PRJ_CMD_NONE, 0, 0, 0};
    for (RamPtnInfo& info : stRamPtnInfo)
        info = {PTN_SLOT_FREE, 0xFF, 0xFF};
    std::memset(subOfsToEachPtn, kNoSlot, sizeof subOfsToEachPtn);

    if (recordSlot != nullptr)
        *recordSlot = &bodyProjectInfo;
    if (tableSlot != nullptr)
        *tableSlot = bodyPtnRamInfo;
    stProjectLoadedFlag = loadedFlag;
}

// Brings a record to the current version in place. Returns 0 if it already was version 4, 1 if it
// was converted, -2 for a foreign signature or versions 0 and 1, and -100 for other versions. The
// upper half of the signature identifies the record and the lower half is the version: 0x83490003
// is version 3.
int32_t _checkAndConvPrjInfo(ProjectInfo* record)
{
    const uint32_t signature = record->signature;
    if ((signature >> 16) != 0x8349)
        return -2;
    const uint32_t version = signature & 0xFFFF;
    if (version == 4)
    {
        // A tempo from 300 to 3000 is kept; one outside is replaced and the record still counts as
        // current.
        if (record->tempo < 300 || record->tempo > 3000)
            record->tempo = PROJECT_TEMPO_DEFAULT;
        return 0;
    }
    if (version == 3)
    {
        // Version 3 had 200-byte track blocks and the pattern-set table at
        // 3244. The table moves first: the last track blocks land on it.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(record);
        std::memmove(bytes + 3756, bytes + 3244, 256);
        // Blocks move up from the last to the first, since a block's new place covers old data of
        // later ones: block 1 goes from 244 to 276 and ends at 475, while old block 2 starts at
        // 444. Source and destination also overlap, hence memmove.
        for (int t = TRACK_NUM - 1; t >= 0; --t)
            std::memmove(bytes + 44 + 232 * t, bytes + 44 + 200 * t, 200);
        record->tempo = PROJECT_TEMPO_DEFAULT;
        record->signature = PROJECT_INFO_SIGNATURE;
        return 1;
    }
    if (version == 0 || version == 1)
        return -2;
    return -100;
}

// Opens the project to start with. PrepareForProject's result picks the way: -200 installs the
// demo, 10 creates an empty project, 0 loads the one named in the record. Whatever the outcome,
// the slots are rebuilt and the loaded flag is raised.
void LoadLatestProject()
{
    const int32_t prepared = PrepareForProject(&bodyProjectInfo, 0);
    int32_t id = 0;
    const bool demo = prepared == -200;
    bool demoLoaded = false;

    if (demo)
    {
        // Room for a project and a pattern is checked before the demo is read into the record. If
        // a step fails, demoLoaded stays false and the ordinary load follows.
        if (TestToCreateNewPrj(&id) == 0 && TestToCreateNewPtn(nullptr) == 0 &&
            LoadDemoProjectFromRom(&bodyProjectInfo, id) == 0)
        {
            _createNewProject(id, 1);
            demoLoaded = true;
        }
    }
    else if (prepared == 10)
    {
        if (TestToCreateNewPrj(&id) == 0 && TestToCreateNewPtn(nullptr) == 0)
            _createNewProject(id, 0);
    }
    else if (prepared == 0)
    {
        LoadProjectFromRom(&bodyProjectInfo, bodyProjectInfo.id);
    }

    loadAndReset(demoLoaded ? 1 : 0);

    // Demo patterns are loaded as edited, so this save writes them to the store. The record
    // follows only if that succeeded, and then the project is loaded again like any stored one,
    // which also sets up the undo copy that a demo load leaves out.
    if (demoLoaded && _savePatternsToRom() == 0 && SaveProjectIntoRom(&bodyProjectInfo, 0) == 0)
    {
        LoadProjectFromRom(&bodyProjectInfo, bodyProjectInfo.id);
        loadAndReset(0);
    }

    // Must follow the loads, because resetSlots clears gTrkPtnState.
    markPatternsInUse();
    SetBpmForProject(bodyProjectInfo.tempo);
    if (stProjectLoadedFlag != nullptr)
        *stProjectLoadedFlag = 1;
}

// Turns the record in RAM into a new project under the given id; nothing is written to the store
// here. With keep 0 the name, patterns and pattern sets start afresh. Otherwise the contents just
// read from the demo stay and only the sectors are cleared, as its patterns have no place in the
// store yet.
void _createNewProject(int32_t id, int32_t keep)
{
    ProjectInfo& r = bodyProjectInfo;
    if (keep == 0)
    {
        r.signature = PROJECT_INFO_SIGNATURE;
        char plain[24];
        std::snprintf(plain, sizeof plain, "Project %d", static_cast<int>(id));
        char chosen[64];
        std::snprintf(chosen, sizeof chosen, "%s", plain);
        if (IsThisNameUnique(chosen) == 0)
        {
            // If "Project 5" is taken, "Project 5 (2)" is tried, then "(3)" and so on. The name
            // with 128 is accepted without a test, so the loop always ends.
            for (int n = 2; n <= 128; ++n)
            {
                std::snprintf(chosen, sizeof chosen, "%s (%d)", plain, n);
                if (n == 128 || IsThisNameUnique(chosen) != 0)
                    break;
            }
        }
        std::memset(r.name, 0, sizeof r.name);
        std::memcpy(r.name, chosen, std::strlen(chosen) < 32 ? std::strlen(chosen) : 32);
        for (ProjectTrackBlock& block : r.track)
        {
            std::memset(block.patternBitmap, 0, sizeof block.patternBitmap);
            for (uint16_t& sector : block.patternSector)
                sector = kNoSector;
            // Clears just the first four bytes of the settings; the rest keeps its old contents.
            std::memset(block.trackSetting, 0, 4);
        }
        ClearAllPatternSet(r.patternSet);
    }
    else
    {
        for (ProjectTrackBlock& block : r.track)
            for (uint16_t& sector : block.patternSector)
                sector = kNoSector;
    }
    r.id = static_cast<uint16_t>(id);
    r.serial = 0xFFFFFFFFu;
    r.word4012 = 0;
    r.tempo = PROJECT_TEMPO_DEFAULT;
    resetSlots();
}

// Refuses before anything is changed if there is no room for a project or a pattern. Otherwise the
// record is made at once, and a command is left behind unless one is already waiting.
uint32_t _createNewProjectReq()
{
    int32_t id = 0;
    if (TestToCreateNewPrj(&id) != 0 || TestToCreateNewPtn(nullptr) != 0)
        return PRJ_RESULT_REFUSED;
    stPrjCmd.status = PRJ_STATUS_BUSY;
    resetSlots();
    resetUndo();
    _createNewProject(id, 0);
    if (stPrjCmd.command == PRJ_CMD_NONE)
    {
        stPrjCmd.command = PRJ_CMD_CREATE_NEW;
        stPrjCmd.argument = 1;
    }
    return 0;
}

uint32_t _loadPatternsFromRom(int32_t demo)
{
    // Falls back to track 0 when the current track is out of range, as it indexes gTrackSetting
    // next.
    const int32_t track = gCurTRK < TRACK_NUM ? gCurTRK : 0;
    return _loadPatternsFromRomTrkPtn(demo, track, static_cast<int32_t>(gTrackSetting[track].selectedPattern));
}

// Makes sure that all patterns of the given track and the selected pattern of each other track are
// in RAM, then points the table at them. Patterns already in a slot are reused, which preserves
// edits. A demo load goes through every pattern of every track. The pattern argument is ignored,
// since the selection comes from gTrackSetting and must be within range there. Returns
// PRJ_RESULT_NO_SLOT when the slots run out, with those filled so far kept.
uint32_t _loadPatternsFromRomTrkPtn(int32_t demo, int32_t track, int32_t /*pattern*/)
{
    if (track < 0 || track >= TRACK_NUM || gpVHRam == nullptr)
        return PRJ_RESULT_NO_SLOT;
    uint8_t selected[TRACK_NUM];
    selectedPatterns(selected);

    for (int k = 0; k < static_cast<int>(RAM_PATTERN_SLOT_NUM); ++k)
    {
        const RamPtnInfo& info = stRamPtnInfo[k];
        const bool ofSelection = slotIsOfSelection(info, track, selected);
        const bool keepEdited = info.state == PTN_SLOT_EDITED && !ofSelection;
        const bool keepUsed = info.state != PTN_SLOT_FREE && ofSelection;
        // Together the two tests keep every edited slot and anything belonging to the selection.
        // Stored or blank patterns outside it can be dropped, as nothing in them is unsaved.
        if (!keepEdited && !keepUsed)
            freeSlot(k);
    }

    int lastTaken = 0;
    int demoNext = 0;
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        const bool everyPattern = t == track || demo != 0;
        // For another track with pattern 5 selected the loop runs from 5 to below 6, so once.
        for (int p = everyPattern ? 0 : selected[t]; p < (everyPattern ? PATTERN_NUM_PER_TRACK : selected[t] + 1); ++p)
        {
            PatternDataV3_* address = sudBlankPatternAdrs;
            if (subOfsToEachPtn[t][p] != kNoSlot)
            {
                address = slotAddress(subOfsToEachPtn[t][p]);
            }
            else if (demo == 0)
            {
                // The search may start at the last slot taken, because no slot is freed during
                // this loop.
                const int k = _getNextBlankPatternIndex(lastTaken);
                if (k >= static_cast<int>(RAM_PATTERN_SLOT_NUM))
                    return PRJ_RESULT_NO_SLOT;
                address = slotAddress(k);
                uint8_t state = PTN_SLOT_STORED;
                if (LoadPatternFromRom(&bodyProjectInfo, t, p, address,
                                       static_cast<uint32_t>(GetLatestPatternDataVersion())) != 0)
                {
                    // A pattern that can't be loaded still gets a slot of its own, cleared and
                    // marked blank, so that it can be edited without touching the shared blank
                    // pattern. _checkPatternMap skips this state, so it is not saved as it stands.
                    DeletePatternData(address);
                    state = PTN_SLOT_BLANK;
                }
                stRamPtnInfo[k] = {state, static_cast<uint8_t>(t), static_cast<uint8_t>(p)};
                subOfsToEachPtn[t][p] = static_cast<uint8_t>(k);
                lastTaken = k;
            }
            else
            {
                // Demo slots are handed out in order from 0 without looking at their state, so the
                // slots must have been reset before, as loadAndReset does. This also avoids the
                // limit on edited slots, which demo patterns would soon reach.
                if (demoNext >= static_cast<int>(RAM_PATTERN_SLOT_NUM))
                    return PRJ_RESULT_NO_SLOT;
                PatternDataV3_* candidate = slotAddress(demoNext);
                uint8_t state = PTN_SLOT_EDITED;
                if (LoadDemoPatternFromRom(&bodyProjectInfo, t, p, candidate,
                                           static_cast<uint32_t>(GetLatestPatternDataVersion())) != 0)
                {
                    // A pattern missing from the demo gets a slot only when
                    // it is its track's selected one; the others stay blank.
                    if (p != selected[t])
                    {
                        if (t == track)
                            bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK + p] = sudBlankPatternAdrs;
                        // demoNext is not advanced, so the next pattern reuses this slot.
                        continue;
                    }
                    DeletePatternData(candidate);
                    state = PTN_SLOT_BLANK;
                }
                stRamPtnInfo[demoNext] = {state, static_cast<uint8_t>(t), static_cast<uint8_t>(p)};
                subOfsToEachPtn[t][p] = static_cast<uint8_t>(demoNext);
                address = candidate;
                ++demoNext;
            }

            if (t == track)
                bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK + p] = address;
            if (p == selected[t])
            {
                bodyPtnRamInfo[PTN_RAM_ENTRY_ACTIVE + t] = address;
                stActivePattern[t] = static_cast<uint8_t>(p);
            }
        }
    }

    if (demo == 0)
    {
        const int p = selected[track];
        const PatternDataV3_* current = bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK + p];
        // Keeps a copy of the current pattern as it was at loading. The undo entry is filled only
        // if it is unused, so loading again does not overwrite recorded history.
        std::memcpy(bodyPtnRamInfo[PTN_RAM_ENTRY_BUFFERS + kBufferUndoCopy], current, PATTERN_SLOT_SIZE);
        const uint8_t undoSlot = stUndo.current % 16;
        if (stUndo.slot[undoSlot].track == 0xFF)
        {
            std::memcpy(reinterpret_cast<uint8_t*>(bodyPtnRamInfo[PTN_RAM_ENTRY_UNDO]) + PATTERN_SLOT_SIZE * undoSlot,
                        current, PATTERN_SLOT_SIZE);
            const uint8_t slot = subOfsToEachPtn[track][p];
            const bool edited = slot != kNoSlot && stRamPtnInfo[slot].state == PTN_SLOT_EDITED;
            _setUndoInfo(undoSlot, track, p, edited ? 16u : 0u);
        }
        stLoadPtnInfo = static_cast<uint8_t>(track);
    }
    return 0;
}

// Labels an undo entry. With bit 0 of flags clear the entry opens a new generation, one above that
// of the entry before it in the ring of 16; with the bit set it joins the current generation. Slot
// 0 follows slot 15: if that has 999, the sum 1000 wraps to 1, so 0 stays the mark of a reset
// entry.
void _setUndoInfo(int32_t slot, int32_t track, int32_t pattern, uint32_t flags)
{
    UndoSlot& entry = stUndo.slot[slot & 15];
    entry.track = static_cast<uint8_t>(track);
    entry.pattern = static_cast<uint8_t>(pattern);
    entry.flags = flags;
    if ((flags & 1) == 0)
    {
        uint32_t generation = stUndo.slot[(slot + 15) & 15].generation + 1u;
        if (generation > 999)
            generation = 1;
        stUndo.generation = static_cast<uint16_t>(generation);
    }
    entry.generation = stUndo.generation;
}

// Returns the first free slot from start on, or RAM_PATTERN_SLOT_NUM for none. Callers must test
// for that value before they use it as an index.
int32_t _getNextBlankPatternIndex(int32_t start)
{
    int edited = 0;
    for (const RamPtnInfo& info : stRamPtnInfo)
        if (info.state == PTN_SLOT_EDITED)
            ++edited;
    if (edited > kMaxEditedSlots)
        return static_cast<int32_t>(RAM_PATTERN_SLOT_NUM);
    for (int k = start < 0 ? 0 : start; k < static_cast<int>(RAM_PATTERN_SLOT_NUM); ++k)
        if (stRamPtnInfo[k].state == PTN_SLOT_FREE)
            return k;
    return static_cast<int32_t>(RAM_PATTERN_SLOT_NUM);
}

// Plans the save and returns how many more patterns the store would have to hold, which is
// negative when more are deleted than added. Three edited patterns new to the store and one stored
// pattern edited to blank give 3 - 1 = 2. With includeProject set, the project's own pattern count
// is added.
int32_t _checkPatternMap(int32_t includeProject)
{
    const int32_t projectPatterns = includeProject != 0 ? GetPatternNumThisProject(&bodyProjectInfo) : 0;
    int32_t added = 0;
    int32_t freed = 0;
    for (int k = 0; k < static_cast<int>(RAM_PATTERN_SLOT_NUM); ++k)
    {
        blankInfo[k] = 0;
        const RamPtnInfo& info = stRamPtnInfo[k];
        if (info.state != PTN_SLOT_EDITED && info.state != PTN_SLOT_STORED)
            continue;
        // A used slot without a valid owner gives a huge count in place of a real one and ends the
        // planning early.
        if (!isValidTrackPattern(info.track, info.pattern))
            return 32767 + projectPatterns;
        if (info.state != PTN_SLOT_EDITED)
            continue;
        const bool inStore = IsThisPatternInRom(&bodyProjectInfo, info.track, info.pattern) != 0;
        // An edited pattern that is already in the store is rewritten but does not count as added.
        // A blank one that was never stored needs no action.
        if (!equalsBlankPattern(slotAddress(k)))
        {
            blankInfo[k] = 2;
            if (!inStore)
                ++added;
        }
        else if (inStore)
        {
            blankInfo[k] = 1;
            ++freed;
        }
    }
    return added - freed + projectPatterns;
}

// Carries out the plan made by _checkPatternMap. Returns -3 before touching any pattern if the
// store has no room for the additions; a save that adds nothing skips that test.
int32_t _savePatternsToRom()
{
    const int32_t needed = _checkPatternMap(0);
    if (needed > 0 && TestToSavePtns(needed, nullptr) != 0)
        return -3;

    uint8_t selected[TRACK_NUM];
    selectedPatterns(selected);
    stSaveProgressTotal = 0;
    stSaveProgressDone = 0;
    for (uint8_t action : blankInfo)
        if (action != 0)
            ++stSaveProgressTotal;

    for (int k = 0; k < static_cast<int>(RAM_PATTERN_SLOT_NUM); ++k)
    {
        if (blankInfo[k] == 0)
            continue;
        const RamPtnInfo info = stRamPtnInfo[k];
        if (blankInfo[k] == 2)
            SavePatternIntoRom(&bodyProjectInfo, info.track, info.pattern, slotAddress(k));
        else
            DeletePatternRom(&bodyProjectInfo, info.track, info.pattern);
        ++stSaveProgressDone;
        // Patterns of the selection stay loaded and now count as stored; the others give up their
        // slots.
        if (slotIsOfSelection(info, gCurTRK, selected))
            stRamPtnInfo[k].state = PTN_SLOT_STORED;
        else
            freeSlot(k);
    }
    return 0;
}

void UpdateTrackSettingsToRam()
{
    // The settings must be read from the record before the update that relies on the load.
    ReadTrackSettingFromProject();
    UpdateSettingsByLoad();
}

int32_t GetCurrentProjectId()
{
    return bodyProjectInfo.id == PROJECT_ID_NONE ? -1 : bodyProjectInfo.id;
}

// Points into the record itself, so writes through it change the project in RAM; null for a track
// out of range.
uint8_t* GetTrackSettingPointer(int32_t track)
{
    if (track < 0 || track >= TRACK_NUM)
        return nullptr;
    return bodyProjectInfo.track[track].trackSetting;
}

uint8_t* GetPatternSetHeadPointer()
{
    return bodyProjectInfo.patternSet;
}

PatternDataV3_* GetConvertWorkAdrs()
{
    return bodyPtnRamInfo[PTN_RAM_ENTRY_BUFFERS + kBufferConvertWork];
}

int32_t LoadProjectReq(int32_t id)
{
    return static_cast<int32_t>(pendingRequest(PRJ_CMD_LOAD, static_cast<uint32_t>(id)));
}

int32_t SaveProjectReq()
{
    return static_cast<int32_t>(pendingRequest(PRJ_CMD_SAVE, bodyProjectInfo.id));
}

int32_t SaveAsProjectReq()
{
    return static_cast<int32_t>(pendingRequest(PRJ_CMD_SAVE_AS, bodyProjectInfo.id));
}

int32_t DeleProjectReq(int32_t id)
{
    return static_cast<int32_t>(pendingRequest(PRJ_CMD_DELETE, static_cast<uint32_t>(id)));
}

// The tempo is applied only on success, as a refused request leaves the old project in place.
uint32_t CreateNewProjectReq()
{
    const uint32_t result = _createNewProjectReq();
    if (result == 0)
        SetBpmForProject(bodyProjectInfo.tempo);
    return result;
}

uint32_t OpenDemoProjectReq()
{
    int32_t id = 0;
    int32_t room = 0;
    if (TestToCreateNewPrj(&id) != 0)
        return PRJ_RESULT_REFUSED;
    TestToCreateNewPtn(&room);
    // The room value must be -44 or lower: -44 passes and -43 is refused. It starts at 0, so it
    // also refuses if the test leaves it unset.
    if (room > -kDemoPatternPlaces)
        return PRJ_RESULT_REFUSED;
    stPrjCmd.status = PRJ_STATUS_BUSY;
    resetSlots();
    resetUndo();
    if (stPrjCmd.command == PRJ_CMD_NONE)
    {
        stPrjCmd.command = PRJ_CMD_OPEN_DEMO;
        stPrjCmd.argument = static_cast<uint32_t>(id);
    }
    return 0;
}

// Returns 1 only when no command is running or waiting and the settings update is idle too.
int32_t isPrjAndMmnComp()
{
    return stPrjCmd.status != PRJ_STATUS_BUSY && stPrjCmd.command == PRJ_CMD_NONE && IsUpdatingSettingsIdle() != 0 ? 1
                                                                                                                   : 0;
}

int32_t isProjectCmdBusy()
{
    return stPrjCmd.status == PRJ_STATUS_BUSY ? 1 : 0;
}

int32_t isProjectCmdError()
{
    // Status values of 32 and up are errors.
    return stPrjCmd.status > 31 ? 1 : 0;
}

uint32_t GetProjectCmdErrorDetail()
{
    return stPrjCmd.errorDetail;
}

// Works out the save without doing it, though it does refill blankInfo. Returns 1 if the patterns
// fit and passes the excess to over, which may be null.
int32_t IsAbletoSave(int32_t includeProject, int32_t* over)
{
    int32_t overflow = 0;
    TestToSavePtns(_checkPatternMap(includeProject), &overflow);
    if (over != nullptr)
        *over = overflow;
    return overflow <= 0 ? 1 : 0;
}

void ClearSaveProgress()
{
    stSaveProgressTotal = 0;
    stSaveProgressDone = 0;
}

void ClearProgress()
{
    ClearSaveProgress();
    ClearProgressSaveHeader();
}

// Makes each track's selected pattern its active one. The selected patterns must already be in
// RAM: a track without a slot for its own ends the call with PRJ_RESULT_REFUSED, while the tracks
// before it have already switched.
uint32_t ChangeAllPatterns()
{
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        const int reserved = static_cast<int>(gTrackSetting[t].selectedPattern);
        const uint8_t slot = subOfsToEachPtn[t][reserved];
        if (slot == kNoSlot)
            return PRJ_RESULT_REFUSED;
        bodyPtnRamInfo[PTN_RAM_ENTRY_ACTIVE + t] =
            t == gCurTRK ? bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK + reserved] : slotAddress(slot);
        const int previous = stActivePattern[t];
        if (previous != reserved)
        {
            const uint8_t previousSlot = subOfsToEachPtn[t][previous];
            if (previousSlot == kNoSlot)
                return PRJ_RESULT_REFUSED;
            // The pattern a track leaves gives up its slot unless it has unsaved edits or belongs
            // to the current track, whose patterns all stay loaded.
            if (stRamPtnInfo[previousSlot].state != PTN_SLOT_EDITED && t != gCurTRK)
                freeSlot(previousSlot);
            stActivePattern[t] = static_cast<uint8_t>(reserved);
        }
    }
    return 0;
}
