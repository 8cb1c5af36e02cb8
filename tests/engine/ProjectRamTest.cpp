// The project RAM manager: new projects, the command requests, the pattern
// slots with saving and loading through the store, undo numbering and the
// pattern change of all tracks.

#include "engine/EngineShared.h"
#include "engine/ProjectRam.h"
#include "engine/ProjectStore.h"
#include "engine/SequencerSimulator.h"
#include "engine/VirtualMemory.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The simulator member is constructed afresh for each test and sets up the engine's globals. The
// tests then read and change those globals directly, so a new test has to start from the state
// that construction leaves.
class ProjectRam : public ::testing::Test
{
  protected:
    // The all-ones serial marks a project that was never saved, and 0xFFFF marks a pattern without
    // a sector. The bitmaps stay zero from the memset, so the record claims no stored patterns.
    static ProjectInfo storedRecord(int id, const char* name)
    {
        ProjectInfo r;
        std::memset(&r, 0, sizeof r);
        r.signature = PROJECT_INFO_SIGNATURE;
        std::strncpy(r.name, name, 32);
        r.id = static_cast<uint16_t>(id);
        r.serial = 0xFFFFFFFFu;
        r.tempo = 1200;
        for (ProjectTrackBlock& block : r.track)
            for (uint16_t& sector : block.patternSector)
                sector = 0xFFFF;
        return r;
    }

    // Turns the slot number of a pattern into an address: slots are 4096 bytes apart, so slot 3
    // starts at byte 12288. 0xFF means the pattern has no slot in RAM, which gives nullptr.
    PatternDataV3_* slotOf(int track, int pattern)
    {
        const uint8_t slot = subOfsToEachPtn[track][pattern];
        return slot == 0xFF ? nullptr : reinterpret_cast<PatternDataV3_*>(gpVHRam + 4096u * slot);
    }

    // The pattern must already have a slot, because 0xFF would otherwise be used as the index.
    void markEdited(int track, int pattern) { stRamPtnInfo[subOfsToEachPtn[track][pattern]].state = PTN_SLOT_EDITED; }

    SequencerSimulator simulator;
};
} // namespace

TEST_F(ProjectRam, NewProjectNameAvoidsStoredNames)
{
    ProjectInfo clash = storedRecord(5, "Project 0");
    ASSERT_EQ(SaveProjectIntoRom(&clash, 0), 0);
    // Id 0 gives the base name "Project 0", which the record with id 5 already holds, so the first
    // suffix, (2), is appended.
    _createNewProject(0, 0);
    EXPECT_STREQ(bodyProjectInfo.name, "Project 0 (2)");

    ProjectInfo second = storedRecord(6, "Project 0 (2)");
    ASSERT_EQ(SaveProjectIntoRom(&second, 0), 0);
    _createNewProject(0, 0);
    EXPECT_STREQ(bodyProjectInfo.name, "Project 0 (3)");
    EXPECT_EQ(bodyProjectInfo.serial, 0xFFFFFFFFu);
    EXPECT_EQ(bodyProjectInfo.tempo, 1200);
}

TEST_F(ProjectRam, ASecondCommandRequestWhileOneIsPendingChangesNothing)
{
    EXPECT_EQ(isPrjAndMmnComp(), 0) << "the settings refresh of the set-up is still pending";
    EXPECT_EQ(LoadProjectReq(3), 0);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_LOAD);
    EXPECT_EQ(stPrjCmd.argument, 3u);
    EXPECT_EQ(isProjectCmdBusy(), 1);
    // A result of 1 refuses the request; the two checks after these calls show that the pending
    // load was not overwritten.
    EXPECT_EQ(SaveProjectReq(), 1);
    EXPECT_EQ(DeleProjectReq(9), 1);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_LOAD);
    EXPECT_EQ(stPrjCmd.argument, 3u);
}

TEST_F(ProjectRam, CreateNewProjectRequestTakesTheFirstFreeId)
{
    ProjectInfo stored = storedRecord(0, "Stored");
    ASSERT_EQ(SaveProjectIntoRom(&stored, 0), 0);
    EXPECT_EQ(CreateNewProjectReq(), 0u);
    EXPECT_EQ(bodyProjectInfo.id, 1);
    EXPECT_STREQ(bodyProjectInfo.name, "Project 1");
    // The body record is already filled in here although the command is still busy, so the new id
    // and name can be read straight after the request.
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_CREATE_NEW);
    EXPECT_EQ(stPrjCmd.status, PRJ_STATUS_BUSY);
    EXPECT_EQ(gBpmAsX10, 1200);
}

TEST_F(ProjectRam, EditedPatternsAreSavedAndComeBackOnTheNextLoad)
{
    PatternDataV3_* first = slotOf(0, 0);
    ASSERT_NE(first, nullptr);
    first->seqData.midiNote[0][0].noteNumber = 72;
    first->seqData.stepData[0].midiNoteBit = 1;
    markEdited(0, 0);
    PatternDataV3_* other = slotOf(4, 0);
    ASSERT_NE(other, nullptr);
    // A changed swing value without any note is enough to make a pattern count as not blank.
    other->swingValue = 55;
    markEdited(4, 0);
    markEdited(0, 1); // edited but still blank: nothing to store

    int32_t over = 0;
    EXPECT_EQ(IsAbletoSave(0, &over), 1);
    // The value is patterns to save minus free room: two edited patterns against 1600 free places
    // give -1598. The blank one is not counted.
    EXPECT_EQ(over, 2 - 1600);
    ASSERT_EQ(_savePatternsToRom(), 0);
    EXPECT_EQ(blankInfo[subOfsToEachPtn[0][0]], 2);
    EXPECT_EQ(blankInfo[subOfsToEachPtn[0][1]], 0);
    // The project record has to be saved after its patterns, since saving them puts their sector
    // numbers into that record.
    ASSERT_EQ(SaveProjectIntoRom(&bodyProjectInfo, 0), 0);

    // Wiping the slot makes sure that the note checked below can come from the flash and not from
    // leftover RAM.
    std::memset(first, 0, 4096);
    LoadLatestProject();
    EXPECT_STREQ(bodyProjectInfo.name, "Project 0");
    EXPECT_EQ(bodyProjectInfo.serial, 0u);
    EXPECT_EQ(GetProjectNum(), 1);
    EXPECT_EQ(GetPatternNum(), 2);
    ASSERT_NE(slotOf(0, 0), nullptr);
    EXPECT_EQ(stRamPtnInfo[subOfsToEachPtn[0][0]].state, PTN_SLOT_STORED);
    EXPECT_EQ(slotOf(0, 0)->seqData.midiNote[0][0].noteNumber, 72);
    EXPECT_EQ(stRamPtnInfo[subOfsToEachPtn[0][1]].state, PTN_SLOT_BLANK);
    // Track 4 is reached through its active entry, which is indexed by track number.
    EXPECT_EQ(bodyPtnRamInfo[PTN_RAM_ENTRY_ACTIVE + 4]->swingValue, 55);
    EXPECT_EQ(gTrkPtnState[0][0], 1);
    EXPECT_EQ(gTrkPtnState[0][1], 0);
    // The blank pattern survives the header copy of the opening.
    EXPECT_EQ(m_emptyPatternData->signature, 0x33716573u);
    EXPECT_EQ(m_emptyPatternData->speedModRate, 16);
    EXPECT_EQ(m_emptyPatternData->arpGate, 100);
    EXPECT_EQ(m_emptyPatternData->nextTotalStepIndexFwd[0], 1);
    EXPECT_EQ(slotOf(0, 2)->seqData.pageCount, 1);
}

TEST_F(ProjectRam, LoadingForAnotherTrackKeepsSelectedAndEditedPatternsAndFreesTheRest)
{
    // After the set-up track 0 holds all 64 patterns, every other track its
    // selected pattern 0.
    markEdited(0, 5);
    const uint8_t editedSlot = subOfsToEachPtn[0][5];
    const uint8_t selectedSlot = subOfsToEachPtn[0][0];
    // The current track decides which track gets all 64 patterns, so it must be set before the
    // load.
    gCurTRK = 3;
    EXPECT_EQ(_loadPatternsFromRom(0), 0u);

    EXPECT_EQ(subOfsToEachPtn[0][0], selectedSlot) << "track 0's selected pattern stays";
    EXPECT_EQ(subOfsToEachPtn[0][5], editedSlot) << "an edited pattern of another track stays";
    EXPECT_EQ(stRamPtnInfo[editedSlot].state, PTN_SLOT_EDITED);
    for (int p = 1; p < 64; ++p)
        EXPECT_EQ(subOfsToEachPtn[0][p], p == 5 ? editedSlot : 0xFF) << p;
    // The sum is 80 used slots, which also shows that the freed patterns of track 0 gave their
    // slots back.
    int used = 0;
    for (const RamPtnInfo& info : stRamPtnInfo)
        if (info.state != PTN_SLOT_FREE)
            ++used;
    EXPECT_EQ(used, 64 + 15 + 1) << "track 3's 64, the selected pattern of the 15 others, the edited one";
    for (int p = 0; p < 64; ++p)
    {
        ASSERT_NE(subOfsToEachPtn[3][p], 0xFF) << p;
        EXPECT_EQ(bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK + p], slotOf(3, p)) << p;
    }
    EXPECT_EQ(bodyPtnRamInfo[PTN_RAM_ENTRY_ACTIVE + 0], slotOf(0, 0));
    EXPECT_EQ(bodyPtnRamInfo[PTN_RAM_ENTRY_ACTIVE + 3], slotOf(3, 0));
    EXPECT_EQ(stLoadPtnInfo, 3);
    EXPECT_EQ(stUndo.slot[0].track, 0) << "the filled undo slot of the set-up is kept";
    // This global is not part of the fixture object, so it is put back by hand.
    gCurTRK = 0;
}

TEST_F(ProjectRam, NoSlotIsGivenOutOnceMoreThan47AreEdited)
{
    for (int k = 0; k < 47; ++k)
        stRamPtnInfo[k].state = PTN_SLOT_EDITED;
    // A result below 128 is a slot number, and 128 itself means that none is given out. The 48th
    // edited slot tips it over.
    EXPECT_LT(_getNextBlankPatternIndex(0), 128);
    stRamPtnInfo[47].state = PTN_SLOT_EDITED;
    EXPECT_EQ(_getNextBlankPatternIndex(0), 128);
}

TEST_F(ProjectRam, UndoGenerationsCountFromThePreviousSlotAndWrapAt999)
{
    // Slot 2 looks at slot 1 and takes 41 + 1 = 42, which also becomes the current number.
    stUndo.slot[1].generation = 41;
    _setUndoInfo(2, 3, 4, 0);
    EXPECT_EQ(stUndo.slot[2].generation, 42);
    EXPECT_EQ(stUndo.generation, 42);
    // The 16 undo slots form a ring, so slot 0 follows slot 15. After 999 the count goes to 1, not
    // 0. Flag value 16 leaves bit 0 clear, so a new number is taken.
    stUndo.slot[15].generation = 999;
    _setUndoInfo(0, 3, 4, 16);
    EXPECT_EQ(stUndo.slot[0].generation, 1);
    _setUndoInfo(5, 1, 1, 1);
    EXPECT_EQ(stUndo.slot[5].generation, 1) << "flag bit 0 reuses the current number";
    EXPECT_EQ(stUndo.slot[5].flags, 1u);
}

TEST_F(ProjectRam, ChangeAllPatternsNeedsEveryReservedPatternInRam)
{
    // Track 0 has all its patterns in RAM, so pattern 7 can become active at once.
    gTrackSetting[0].selectedPattern = 7;
    EXPECT_EQ(ChangeAllPatterns(), 0u);
    EXPECT_EQ(bodyPtnRamInfo[PTN_RAM_ENTRY_ACTIVE], bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK + 7]);

    gTrackSetting[2].selectedPattern = 5; // track 2 keeps only pattern 0 in RAM
    EXPECT_EQ(ChangeAllPatterns(), PRJ_RESULT_REFUSED);
    gTrackSetting[2].selectedPattern = 0;
    gTrackSetting[0].selectedPattern = 0;
}

TEST_F(ProjectRam, DemoRequestNeedsRoomForItsPatterns)
{
    // The fresh store still has all its pattern room, so the request is accepted and stays as the
    // pending command.
    EXPECT_EQ(OpenDemoProjectReq(), 0u);
    EXPECT_EQ(stPrjCmd.command, PRJ_CMD_OPEN_DEMO);
    EXPECT_EQ(stPrjCmd.argument, 0u);
}
