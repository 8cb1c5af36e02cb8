// The project store in the virtual flash: formatting, header search and
// rotation, sector allocation, the scan with its orders, saving and loading,
// capacities, and the record version checks.

#include "engine/ProjectRam.h"
#include "engine/ProjectStore.h"
#include "engine/SequencerSimulator.h"
#include "engine/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Stored in little-endian order these bytes read "seq3", the signature that a converted pattern
// carries after loading.
constexpr uint32_t kLatestPattern = 0x33716573;

// Gives each test an empty virtual flash and a store with its own work buffer. A test normally
// calls open() first, which formats the flash or scans it, then saves records and looks at the
// store's globals. The memory must exist before the store is initialised, and anything meant to
// outlast a run must be in the flash, as reopenFromImage() shows.
class ProjectStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitVHMemory();
        // The store keeps using this buffer after InitProjectRom() returns, so the fixture owns it
        // for the whole test.
        work.assign(4096, 0);
        InitProjectRom(work.data());
    }

    void TearDown() override { QuitVHMemory(); }

    // Builds a project that was never saved: the all-ones serial makes the first save assign the
    // next number, and 0xFFFF in the sector table means that no pattern has a sector yet.
    static ProjectInfo makeRecord(int id, const char* name)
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

    // Returns 0 when a stored project was put into current, 10 when none could be made current,
    // and -1 when the store has no work buffer.
    int32_t open() { return PrepareForProject(&current, 0); }

    // Simulates a new run of the program over the same flash image.
    void reopenFromImage()
    {
        // The copy has to be taken before the memory is shut down, since the flash belongs to the
        // object that goes away with it.
        juce::MemoryBlock image(m_pVHMemory->rom);
        QuitVHMemory();
        InitVHMemory();
        // Only the flash contents come back; what the old run held in virtual RAM is lost, so the
        // next open() has to rebuild it from the stored header and records.
        m_pVHMemory->rom.copyFrom(image.getData(), 0, image.getSize());
    }

    // Puts a record into a project sector as a foreign writer would.
    void writeRawProject(uint32_t sector, const ProjectInfo& record)
    {
        // The sector is erased first, as flash has to be before it is written.
        EraseVHRom(ROM_PROJECT_AREA + 4096 * sector, 4096);
        ASSERT_EQ(WriteIntoVHRom(&record, ROM_PROJECT_AREA + 4096 * sector, 4096), 0);
        // Sector bits run from the most significant bit down: sector 10 is byte 1 with mask 0x20.
        romHeadersInfo->prjBitmap[sector >> 3] |= static_cast<uint8_t>(0x80u >> (sector & 7));
        // Saving the header puts the new bit into the flash. Without a valid header there the next
        // open() would format the store and the record would be gone. Results below 256 are header
        // slot numbers.
        ASSERT_LT(_saveHeaderIntoRom(0), 256u);
    }

    std::vector<uint8_t> work;
    ProjectInfo current;
};

// The byte value moves by 7 from one position to the next, so the sequence repeats only after 256
// bytes and a shifted or cut copy would not compare equal. With seed 9, byte 4 is 9 + 28 = 37.
std::vector<uint8_t> makePattern(uint8_t seed)
{
    std::vector<uint8_t> p(4096);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(seed + i * 7);
    // The signature goes over the first four bytes last, as loading checks it.
    std::memcpy(p.data(), &kLatestPattern, 4);
    return p;
}
} // namespace

TEST_F(ProjectStore, FreshFlashIsFormattedAndHoldsNoProject)
{
    EXPECT_EQ(open(), 10);
    EXPECT_EQ(GetProjectNum(), 0);
    EXPECT_EQ(GetPatternNum(), 0);
    EXPECT_EQ(_getNextPrjSct(), 0u);
    EXPECT_EQ(_getNextPtnSct(), 0u);
    EXPECT_EQ(romHeadersInfo->signature, ROM_HEADER_SIGNATURE);
    EXPECT_EQ(romHeadersInfo->signature2, ROM_HEADER_SIGNATURE);
    // Both start values lie one past the last sector of their area, so the first search wraps
    // round and finds sector 0.
    EXPECT_EQ(romHeadersInfo->lastPrjSector, 256);
    EXPECT_EQ(romHeadersInfo->lastPtnSector, 1760);
    // Project ids run from 0 to 127, so 0x80 cannot be one and marks an empty place in the order.
    EXPECT_EQ(romHeadersInfo->order[0], 0x80);
    EXPECT_EQ(GetProjectID_ByOrder(0), -1);
    EXPECT_EQ(open(), 10) << "a format alone leaves no valid header: formatted again";
}

TEST_F(ProjectStore, SavedProjectAndPatternAreFoundAgainInTheSameFlashImage)
{
    ASSERT_EQ(open(), 10);
    ProjectInfo record = makeRecord(3, "Song");
    const std::vector<uint8_t> pattern = makePattern(9);
    // Saving a pattern also changes the record in RAM: it enters the sector number and sets the
    // pattern's bit. Those changes reach the flash with the project save below, and without that
    // the pattern could not be found after reopening.
    ASSERT_EQ(SavePatternIntoRom(&record, 2, 5, reinterpret_cast<const PatternDataV3_*>(pattern.data())), 0);
    EXPECT_EQ(record.track[2].patternSector[5], 0) << "first pattern sector after a format";
    EXPECT_EQ(record.track[2].patternBitmap[0], 0x80 >> 5);
    ASSERT_EQ(SaveProjectIntoRom(&record, 0), 0);
    EXPECT_EQ(record.serial, 0u) << "a new project takes the next serial";
    EXPECT_EQ(prjInfoList.sector[3], 0) << "first project sector after a format";

    reopenFromImage();
    ASSERT_EQ(open(), 0);
    EXPECT_STREQ(current.name, "Song");
    EXPECT_EQ(current.id, 3);
    EXPECT_EQ(current.serial, 0u);
    EXPECT_EQ(GetProjectNum(), 1);
    EXPECT_EQ(GetPatternNum(), 1);
    EXPECT_EQ(romHeadersInfo->nextSerial, 1u);

    std::vector<uint8_t> loaded(4096, 0);
    auto* out = reinterpret_cast<PatternDataV3_*>(loaded.data());
    EXPECT_EQ(IsThisPatternInRom(&current, 2, 5), 1);
    EXPECT_EQ(LoadPatternFromRom(&current, 2, 5, out, kLatestPattern), 0);
    EXPECT_EQ(loaded, pattern);
    // Pattern 6 was never saved, which gives 20; a project id that is not stored gives 10.
    EXPECT_EQ(LoadPatternFromRom(&current, 2, 6, out, kLatestPattern), 20);
    EXPECT_EQ(LoadProjectFromRom(&current, 4), 10);
}

TEST_F(ProjectStore, SavingAgainTakesANewSectorAndFreesTheOldOne)
{
    ASSERT_EQ(open(), 10);
    ProjectInfo record = makeRecord(3, "Song");
    const std::vector<uint8_t> pattern = makePattern(1);
    const auto* data = reinterpret_cast<const PatternDataV3_*>(pattern.data());
    ASSERT_EQ(SavePatternIntoRom(&record, 2, 5, data), 0);
    ASSERT_EQ(SaveProjectIntoRom(&record, 0), 0);
    // Sector 0 is still in use while the new copy is written, so the copy goes to sector 1, and
    // the old sector is freed afterwards. The project record moves in the same way.
    ASSERT_EQ(SavePatternIntoRom(&record, 2, 5, data), 0);
    ASSERT_EQ(SaveProjectIntoRom(&record, 0), 0);

    EXPECT_EQ(record.track[2].patternSector[5], 1);
    EXPECT_EQ(romHeadersInfo->ptnBitmap[0], 0x40) << "pattern sector 0 is free again, 1 in use";
    EXPECT_EQ(prjInfoList.sector[3], 1);
    EXPECT_EQ(romHeadersInfo->prjBitmap[0], 0x40) << "project sector 0 is free again, 1 in use";
    EXPECT_EQ(record.serial, 0u) << "a saved project keeps its serial";
    EXPECT_EQ(romHeadersInfo->nextSerial, 1u);
    EXPECT_EQ(GetProjectNum(), 1);
    EXPECT_EQ(GetPatternNum(), 1);
}

TEST_F(ProjectStore, AllocationGoesOnFromTheLastSectorWrittenAndWrapsToZero)
{
    ASSERT_EQ(open(), 10);
    RomHeader& h = *romHeadersInfo;
    // All sectors are marked in use and then two are opened in each area, so the search has just
    // one right answer from each starting point.
    std::memset(h.ptnBitmap, 0xFF, sizeof h.ptnBitmap);
    std::memset(h.prjBitmap, 0xFF, sizeof h.prjBitmap);
    h.ptnBitmap[5 >> 3] &= static_cast<uint8_t>(~(0x80u >> (5 & 7)));
    // Sector 1500 is byte 187 with mask 0x08, since 187 * 8 = 1496 leaves bit 4 counted from the
    // top.
    h.ptnBitmap[1500 >> 3] &= static_cast<uint8_t>(~(0x80u >> (1500 & 7)));
    h.prjBitmap[2 >> 3] &= static_cast<uint8_t>(~(0x80u >> (2 & 7)));
    h.prjBitmap[200 >> 3] &= static_cast<uint8_t>(~(0x80u >> (200 & 7)));

    // Going up from 1000 the search meets 1500 first, although the free sector 5 has the lower
    // number.
    h.lastPtnSector = 1000;
    h.lastPrjSector = 100;
    EXPECT_EQ(_getNextPtnSct(), 1500u);
    EXPECT_EQ(_getNextPrjSct(), 200u);
    h.lastPtnSector = 1501;
    h.lastPrjSector = 201;
    EXPECT_EQ(_getNextPtnSct(), 5u) << "past the end the search starts again at 0";
    EXPECT_EQ(_getNextPrjSct(), 2u);

    h.ptnBitmap[5 >> 3] = 0xFF;
    h.ptnBitmap[1500 >> 3] = 0xFF;
    EXPECT_EQ(_getNextPtnSct(), ROM_RESULT_NONE);
    EXPECT_EQ(TestToCreateNewPtn(nullptr), -3) << "no free pattern sector";
    // Even a request for zero patterns is refused when no sector is free.
    EXPECT_EQ(TestToSavePtns(0, nullptr), -3);
    ProjectInfo record = makeRecord(0, "Full");
    const std::vector<uint8_t> pattern = makePattern(2);
    EXPECT_EQ(SavePatternIntoRom(&record, 0, 0, reinterpret_cast<const PatternDataV3_*>(pattern.data())), -3);
    // Project sectors are used up as well, and the two kinds of shortage have different results:
    // -3 for patterns, -4 for projects.
    h.prjBitmap[2 >> 3] = 0xFF;
    h.prjBitmap[200 >> 3] = 0xFF;
    EXPECT_EQ(SaveProjectIntoRom(&record, 0), -4);
}

TEST_F(ProjectStore, OlderStoredPatternsAreConvertedOnLoadAndForeignOnesRefused)
{
    ASSERT_EQ(open(), 10);
    // The conversion needs the blank pattern and its work buffer.
    std::vector<uint8_t> blank(4096, 0);
    PatternDataV3_* blankSlot = reinterpret_cast<PatternDataV3_*>(blank.data());
    // From here the global blank pattern refers to this local buffer, so it must be reset before
    // the test ends.
    InitEmptyPatternData(&blankSlot);
    std::vector<uint8_t> convertWork(4096, 0);
    bodyPtnRamInfo[PTN_RAM_ENTRY_BUFFERS + 2] = reinterpret_cast<PatternDataV3_*>(convertWork.data());

    ProjectInfo record = makeRecord(0, "Old");
    // Track 1's slot is a version-1 record whose speed index is 4 (x2).
    std::memcpy(record.track[1].trackSetting, "trk02", 6);
    // The old record keeps the speed index from bit 20 upwards in the word at offset 8.
    const uint32_t word8 = 4u << 20;
    std::memcpy(record.track[1].trackSetting + 8, &word8, 4);

    std::vector<uint8_t> versionTwo(blank);
    versionTwo[0] = '2';
    // The page count must come through the conversion unchanged, while byte 5 is filled from the
    // track record.
    versionTwo[4] = 3; // page count
    ASSERT_EQ(SavePatternIntoRom(&record, 1, 0, reinterpret_cast<const PatternDataV3_*>(versionTwo.data())), 0);
    std::vector<uint8_t> foreign(blank);
    std::memcpy(foreign.data(), "seq4", 4);
    ASSERT_EQ(SavePatternIntoRom(&record, 1, 1, reinterpret_cast<const PatternDataV3_*>(foreign.data())), 0);

    std::vector<uint8_t> loaded(4096, 0);
    auto* out = reinterpret_cast<PatternDataV3_*>(loaded.data());
    ASSERT_EQ(LoadPatternFromRom(&record, 1, 0, out, kLatestPattern), 0);
    EXPECT_EQ(std::memcmp(loaded.data(), "seq3", 4), 0);
    EXPECT_EQ(loaded[4], 3);
    EXPECT_EQ(loaded[5], 4) << "the speed index comes from the track's old record";
    EXPECT_EQ(LoadPatternFromRom(&record, 1, 1, out, kLatestPattern), -1);
    // Both globals refer to vectors that are destroyed at the end of this test, so they are
    // cleared for the tests that follow.
    bodyPtnRamInfo[PTN_RAM_ENTRY_BUFFERS + 2] = nullptr;
    m_emptyPatternData = nullptr;
}

TEST_F(ProjectStore, ThreeHundredHeaderSavesWrapTheSlotsAndKeepProjectSectorZero)
{
    ASSERT_EQ(open(), 10);
    ProjectInfo record = makeRecord(0, "Kept");
    ASSERT_EQ(SaveProjectIntoRom(&record, 0), 0);
    // The first save after a format goes to header slot 0, which fixes the count for the loop
    // below.
    ASSERT_EQ(romHeaderTemp.current, 0u);
    std::vector<uint8_t> sector0(4096);
    ReadFromVHRom(ROM_PROJECT_AREA, sector0.data(), 4096);

    // The slots form a ring of 256: save 255 fills the last one, save 256 returns to slot 0 and
    // save 300 ends in slot 44.
    for (uint32_t i = 1; i <= 300; ++i)
        ASSERT_EQ(_saveHeaderIntoRom(0), i % 256) << "save " << i;

    EXPECT_EQ(_readHeaderRom(), 300u % 256);
    EXPECT_EQ(romHeaderTemp.slotClass[45], 0xFF) << "an erased slot follows the current one";
    // Going round the ring means erasing header slots again, and that must not reach into the
    // project area that follows; hence the byte comparison of its first sector.
    std::vector<uint8_t> after(4096);
    ReadFromVHRom(ROM_PROJECT_AREA, after.data(), 4096);
    EXPECT_EQ(after, sector0);

    reopenFromImage();
    ASSERT_EQ(open(), 0);
    EXPECT_STREQ(current.name, "Kept");
}

TEST_F(ProjectStore, SlotWithAWrongChecksumOrClosingSignatureIsNotValid)
{
    for (uint32_t offset : {504u, 508u, 0u})
    {
        // Each round needs fresh flash with its header in slot 0, so set-up and tear-down are
        // called by hand inside the loop.
        SetUp();
        ASSERT_EQ(open(), 10);
        ProjectInfo record = makeRecord(0, "Lost");
        ASSERT_EQ(SaveProjectIntoRom(&record, 0), 0);
        ASSERT_EQ(_readHeaderRom(), 0u);
        // Flipping a single bit is enough to make the slot invalid, whether at its start or in the
        // last eight bytes.
        gpVHRom[offset] ^= 0x01;
        EXPECT_EQ(_readHeaderRom(), ROM_RESULT_NONE) << offset;
        // A slot that holds data but fails the check is classed 0xE0, which keeps it apart from an
        // erased one, classed 0xFF.
        EXPECT_EQ(romHeaderTemp.slotClass[0], 0xE0) << offset;
        EXPECT_EQ(open(), 10) << "no header: the store is formatted";
        TearDown();
    }
}

TEST_F(ProjectStore, OrdersByUseCreationAndNameWithLettersComparedAsLowerCase)
{
    ASSERT_EQ(open(), 10);
    const struct
    {
        int id;
        const char* name;
    } saves[] = {{2, "Zed"}, {1, "ABD"}, {0, "abc"}, {3, "abc"}};
    for (const auto& s : saves)
    {
        ProjectInfo record = makeRecord(s.id, s.name);
        ASSERT_EQ(SaveProjectIntoRom(&record, 0), 0);
    }
    // Both lists begin with the newest. They agree at this point because no project has been
    // loaded yet, so use and creation have the same order.
    const int byUse[] = {3, 0, 1, 2};
    const int byCreation[] = {3, 0, 1, 2};
    // In lower case the names sort as abc, abc, abd, zed; compared by plain character codes, "ABD"
    // would come first.
    const int byName[] = {0, 3, 1, 2}; // equal names keep their id order
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(GetProjectID_ByOrder(i), byUse[i]) << i;
        EXPECT_EQ(GetProjectID_ByCreation(i), byCreation[i]) << i;
        EXPECT_EQ(GetProjectID_ByAlphabet(i), byName[i]) << i;
    }
    EXPECT_EQ(GetProjectID_ByOrder(4), -1);
    EXPECT_EQ(IsThisNameUnique("abc"), 0);
    EXPECT_EQ(IsThisNameUnique("ABC"), 1) << "uniqueness is exact";
    EXPECT_EQ(IsThisNameUnique("abcd"), 1);

    // Loading counts as use and moves project 2 to the front while the others keep their order: 3,
    // 0, 1, 2 becomes 2, 3, 0, 1.
    EXPECT_EQ(LoadProjectFromRom(&current, 2), 0);
    EXPECT_EQ(GetProjectID_ByOrder(0), 2);
    EXPECT_EQ(GetProjectID_ByOrder(1), 3);

    // Nothing is saved after the load, so the new order can survive the restart only because
    // loading itself wrote it to the flash.
    reopenFromImage();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(current.id, 2) << "the most recently loaded project is current";
    const int reopened[] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GetProjectID_ByOrder(i), reopened[i]) << i;
}

TEST_F(ProjectStore, PatternCapacityEndsAt1600)
{
    ASSERT_EQ(open(), 10);
    ProjectInfo big = makeRecord(0, "Big");
    // No pattern is written in this test: the total is counted from the records' bitmaps. Sixteen
    // tracks of 64 make 1024.
    for (ProjectTrackBlock& block : big.track)
        std::memset(block.patternBitmap, 0xFF, 8);
    ProjectInfo second = makeRecord(1, "Second");
    for (int t = 0; t < 9; ++t)
        std::memset(second.track[t].patternBitmap, 0xFF, 8);
    second.track[8].patternBitmap[7] = 0x00;
    // Byte 7 drops eight patterns and 0x3F in byte 6 drops two more. 1024 + 566 = 1590, which
    // leaves room for ten.
    second.track[8].patternBitmap[6] = 0x3F; // 576 - 10 = 566
    ASSERT_EQ(SaveProjectIntoRom(&big, 0), 0);
    ASSERT_EQ(SaveProjectIntoRom(&second, 0), 0);
    ASSERT_EQ(GetPatternNum(), 1590);

    int32_t over = 0;
    // Exactly reaching 1600 is allowed and reports 0 over; one more gives 1590 + 11 - 1600 = 1.
    EXPECT_EQ(TestToSavePtns(10, &over), 0);
    EXPECT_EQ(over, 0);
    EXPECT_EQ(TestToSavePtns(11, &over), -3);
    EXPECT_EQ(over, 1);
    int32_t id = -1;
    EXPECT_EQ(TestToCreateNewPrj(&id), 0);
    EXPECT_EQ(id, 2);

    second.track[8].patternBitmap[7] = 0xFF;
    second.track[8].patternBitmap[6] = 0xFF;
    ASSERT_EQ(SaveProjectIntoRom(&second, 1), 0);
    EXPECT_EQ(GetProjectNum(), 2) << "saving again replaces the project's sector";
    EXPECT_EQ(GetPatternNum(), 1600);
    EXPECT_EQ(TestToSavePtns(0, &over), 0);
    EXPECT_EQ(TestToSavePtns(1, &over), -3);
    EXPECT_EQ(TestToCreateNewPrj(&id), 10) << "no new project at 1600 patterns";
    int32_t room = 0;
    // At the limit this call still succeeds and reports a room of 0, while a new project is
    // refused, so a caller has to look at the room as well.
    EXPECT_EQ(TestToCreateNewPtn(&room), 0);
    EXPECT_EQ(room, 0);

    reopenFromImage();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(GetPatternNum(), 1600);
}

TEST_F(ProjectStore, NoNewProjectOnceAll128IdsAreStored)
{
    ASSERT_EQ(open(), 10);
    for (int id = 0; id < 128; ++id)
    {
        // Leaving out 77 makes a gap in the middle, which shows that a free id is searched for and
        // not taken from the project count.
        if (id == 77)
            continue;
        ProjectInfo record = makeRecord(id, ("P" + std::to_string(id)).c_str());
        ASSERT_EQ(SaveProjectIntoRom(&record, 0), 0) << id;
    }
    int32_t free = -1;
    EXPECT_EQ(TestToCreateNewPrj(&free), 0);
    EXPECT_EQ(free, 77);
    ProjectInfo last = makeRecord(77, "P77");
    ASSERT_EQ(SaveProjectIntoRom(&last, 0), 0);
    EXPECT_EQ(GetProjectNum(), 128);
    EXPECT_EQ(TestToCreateNewPrj(&free), 10);
    // Creation order follows the serials and not the ids: 77 was saved last and comes first, while
    // id 0 was saved first and comes last.
    EXPECT_EQ(GetProjectID_ByCreation(0), 77);
    EXPECT_EQ(GetProjectID_ByCreation(127), 0);

    reopenFromImage();
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(current.id, 77);
    EXPECT_EQ(GetProjectNum(), 128);
}

TEST(ProjectRecordVersion, VersionThreeMovesThePatternSetsBeforeTheTrackBlocks)
{
    // A version-3 record whose bytes say where they came from: track block t
    // is filled with 0x10 + t, the pattern-set table with 0xA0 + (i % 32).
    std::vector<uint8_t> bytes(4096, 0xEE);
    const uint32_t v3 = 0x83490003;
    std::memcpy(bytes.data(), &v3, 4);
    // In version 3 the 200-byte blocks end at 44 + 16 * 200 = 3244, where the pattern sets begin.
    // In version 4 the blocks are 232 bytes apart, so block 14 lands at 3292, on top of the old
    // sets. A conversion in place therefore has to move the sets away first and the blocks from
    // last to first, or it would overwrite bytes it has not read yet.
    for (int t = 0; t < 16; ++t)
        std::memset(bytes.data() + 44 + 200 * t, 0x10 + t, 200);
    for (int i = 0; i < 256; ++i)
        bytes[3244 + i] = static_cast<uint8_t>(0xA0 + (i % 32));
    // The 900 does not survive the conversion: the record comes out with 1200.
    const uint16_t tempo = 900;
    std::memcpy(bytes.data() + 4016, &tempo, 2);

    auto* record = reinterpret_cast<ProjectInfo*>(bytes.data());
    // A result of 1 means that the record was converted and is now usable; 0 is for a record that
    // was already current.
    EXPECT_EQ(_checkAndConvPrjInfo(record), 1);
    EXPECT_EQ(record->signature, 0x83490004u);
    EXPECT_EQ(record->tempo, 1200);
    for (int t = 0; t < 16; ++t)
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(bytes[44 + 232 * t + i], 0x10 + t) << "track " << t << " byte " << i;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(record->patternSet[i], 0xA0 + (i % 32)) << i;
}

TEST(ProjectRecordVersion, ResultsOfTheVersionCheck)
{
    struct Case
    {
        uint32_t signature;
        uint16_t tempo;
        int32_t expected;
        uint16_t tempoAfter;
    };
    // The low digits of the signature are the version. Version 4 passes, and a tempo out of range,
    // such as 5000 or 200, is replaced by 1200 without changing the result. Versions 2 and 5 are
    // refused with -100, while versions 0 and 1 and a different upper half count as damaged, -2.
    const Case cases[] = {
        {0x83490004, 2500, 0, 2500},    {0x83490004, 5000, 0, 1200},    {0x83490004, 200, 0, 1200},
        {0x83490005, 1200, -100, 1200}, {0x83490002, 1200, -100, 1200}, {0x83490001, 1200, -2, 1200},
        {0x83490000, 1200, -2, 1200},   {0x12340004, 1200, -2, 1200},
    };
    for (const Case& c : cases)
    {
        ProjectInfo record;
        std::memset(&record, 0, sizeof record);
        record.signature = c.signature;
        record.tempo = c.tempo;
        EXPECT_EQ(_checkAndConvPrjInfo(&record), c.expected) << std::hex << c.signature;
        EXPECT_EQ(record.tempo, c.tempoAfter) << std::hex << c.signature;
    }
}

TEST_F(ProjectStore, ScanConvertsOldRecordsAndRefusesNewerOnesFreeingTheirSectors)
{
    ASSERT_EQ(open(), 10);
    std::vector<uint8_t> old(4096, 0);
    const uint32_t v3 = 0x83490003;
    std::memcpy(old.data(), &v3, 4);
    std::memcpy(old.data() + 4, "Old", 4);
    const uint16_t id = 6;
    // Name, id and serial are put in by offset, at 4, 38 and 40, because the struct describes the
    // current layout and not version 3.
    std::memcpy(old.data() + 38, &id, 2);
    const uint32_t serial = 4;
    std::memcpy(old.data() + 40, &serial, 4);
    writeRawProject(10, *reinterpret_cast<const ProjectInfo*>(old.data()));

    ProjectInfo newer = makeRecord(9, "Newer");
    newer.signature = 0x83490005;
    newer.serial = 7;
    newer.track[1].patternSector[3] = 40;
    newer.track[1].patternBitmap[0] = 0x10;
    // The bit of pattern sector 40 must be set before writeRawProject(), which saves the header;
    // otherwise open() would read back a header without it and the check that it is freed would
    // prove nothing.
    romHeadersInfo->ptnBitmap[40 >> 3] |= static_cast<uint8_t>(0x80u >> (40 & 7));
    writeRawProject(11, newer);

    // The result is 10 even though project 6 was accepted and is counted, so it does not mean that
    // the store is empty.
    EXPECT_EQ(open(), 10) << "the last record read was refused";
    EXPECT_EQ(prjInfoList.loadState[6], 1);
    EXPECT_EQ(prjInfoList.loadState[9], -100);
    EXPECT_EQ(prjInfoList.scanState, -2);
    EXPECT_EQ(GetProjectNum(), 1);
    EXPECT_EQ(romHeadersInfo->prjBitmap[11 >> 3] & (0x80 >> (11 & 7)), 0) << "the refused record's sector is free";
    EXPECT_EQ(romHeadersInfo->ptnBitmap[40 >> 3] & (0x80 >> (40 & 7)), 0) << "so are its pattern sectors";

    // Loading reports a conversion again, so the scan left the copy in the flash in its old
    // version.
    EXPECT_EQ(LoadProjectFromRom(&current, 6), 1);
    EXPECT_EQ(current.signature, 0x83490004u);
    EXPECT_STREQ(current.name, "Old");
}

TEST_F(ProjectStore, DamagedRecordStopsTheScan)
{
    ASSERT_EQ(open(), 10);
    ProjectInfo damaged = makeRecord(1, "Damaged");
    // Version 1 gives -2 from the version check, and the record lies in sector 0, ahead of the
    // good one.
    damaged.signature = 0x83490001;
    damaged.serial = 1;
    writeRawProject(0, damaged);
    ProjectInfo good = makeRecord(2, "Good");
    good.serial = 2;
    writeRawProject(1, good);

    EXPECT_EQ(open(), 10);
    // A scan state of -1 stands for a scan that was broken off; a record refused for its version
    // leaves -2.
    EXPECT_EQ(prjInfoList.scanState, -1);
    EXPECT_EQ(prjInfoList.loadState[1], -2);
    EXPECT_EQ(GetProjectNum(), 0) << "the scan stopped before the good record";
    EXPECT_EQ(GetPatternNum(), 0);
}

TEST_F(ProjectStore, RecordsBeforeADamagedOneStayCountedWithTheirPatterns)
{
    ASSERT_EQ(open(), 10);
    ProjectInfo good = makeRecord(2, "Good");
    good.serial = 2;
    good.track[0].patternBitmap[0] = 0xF0;
    good.track[15].patternBitmap[7] = 0x01; // 4 + 1 patterns
    writeRawProject(0, good);
    ProjectInfo damaged = makeRecord(1, "Damaged");
    // This time the damaged record comes second, so the good one has already been counted when the
    // scan stops.
    damaged.signature = 0x83490001;
    writeRawProject(1, damaged);

    EXPECT_EQ(open(), 10);
    EXPECT_EQ(prjInfoList.scanState, -1);
    EXPECT_EQ(GetProjectNum(), 1);
    EXPECT_EQ(GetPatternNum(), 5) << "the stop keeps the total of the records read";
    int32_t over = 0;
    // The kept total is used for the capacity: 5 + 1595 is exactly 1600, and 1596 is one too many.
    EXPECT_EQ(TestToSavePtns(1595, &over), 0);
    EXPECT_EQ(TestToSavePtns(1596, &over), -3);
    EXPECT_EQ(over, 1);
}

TEST_F(ProjectStore, TwoProjectsWithOneSerialEndInAnErrorInsteadOfHanging)
{
    ASSERT_EQ(open(), 10);
    ProjectInfo a = makeRecord(0, "A");
    a.serial = 5;
    writeRawProject(0, a);
    ProjectInfo b = makeRecord(1, "B");
    b.serial = 5;
    writeRawProject(1, b);

    // The scan is called directly first, since open() turns its error into a plain 10.
    EXPECT_EQ(_countPrjsPtnsAndFixOrder(work.data()), -2);
    EXPECT_EQ(prjInfoList.scanState, -1);
    EXPECT_EQ(open(), 10);
}

TEST_F(ProjectStore, WithoutAWorkBufferTheStoreReportsAnError)
{
    // Replaces the buffer given in SetUp(), so open() has nothing to read sectors into.
    InitProjectRom(nullptr);
    EXPECT_EQ(open(), -1);
}

TEST_F(ProjectStore, DeletingAPatternWhoseSectorIsNotInUseTouchesNoOtherSector)
{
    ASSERT_EQ(open(), 10);
    ProjectInfo record = makeRecord(0, "R");
    record.track[0].patternSector[0] = 9; // not marked in use
    record.track[0].patternBitmap[0] = 0x80;
    // Sectors 8 and 9 share byte 1 of the bitmap, with masks 0x80 and 0x40. Freeing sector 9 must
    // leave the byte at 0x80; toggling its bit would wrongly mark it in use.
    romHeadersInfo->ptnBitmap[1] = 0x80; // sector 8 in use
    // The record's own bit is not enough: a pattern counts as stored only if the header also has
    // its sector in use.
    EXPECT_EQ(IsThisPatternInRom(&record, 0, 0), 0);
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(LoadPatternFromRom(&record, 0, 0, reinterpret_cast<PatternDataV3_*>(buffer.data()), kLatestPattern), 20);
    // Deleting still succeeds and clears the record's entry, so the stale reference is gone
    // afterwards.
    EXPECT_EQ(DeletePatternRom(&record, 0, 0), 0);
    EXPECT_EQ(record.track[0].patternSector[0], 0xFFFF);
    EXPECT_EQ(record.track[0].patternBitmap[0], 0);
    EXPECT_EQ(romHeadersInfo->ptnBitmap[1], 0x80);
    // The pattern area ends at sector 1760, so 5000 has no bit in the bitmap and must not be used
    // as an index into it.
    record.track[0].patternSector[1] = 5000;
    EXPECT_EQ(DeletePatternRom(&record, 0, 1), 0) << "a sector beyond the area is ignored";
}
