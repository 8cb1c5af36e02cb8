// Engine set-up through the simulator: the state it leaves, the blank
// pattern it hands out, the virtual memory and the rendering frame.

#include "engine/EngineShared.h"
#include "engine/ProjectRam.h"
#include "engine/ProjectStore.h"
#include "engine/SequencerSimulator.h"
#include "engine/VirtualMemory.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"
#include "engine/Utility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// The settings bytes of a blank pattern from byte 3600: speed modulation
// 0, 16, 64; swing 0; arpeggiator off, 1 octave, gate 100, gap, rate 5,
// type 0; scale 0, 0; probability 50 off; fixed length off, 16; gap;
// direction type 0, reverse and alternate off, gap, reserved 0.
const uint8_t kBlankSettings[36] = {0,  16, 64, 0,  0, 1, 100, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    50, 0,  0,  16, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Builds the reference for the byte comparisons below. Starting from zeroed memory matters: any
// byte the initialisation does not write is then a known 0 instead of leftover content.
std::vector<uint8_t> blankSequenceFromZeroedMemory()
{
    std::vector<uint8_t> bytes(sizeof(SequenceDataV3_), 0);
    InitSequenceDataRelatedPatternData(reinterpret_cast<SequenceDataV3_*>(bytes.data()));
    return bytes;
}
} // namespace

TEST(SequencerSimulatorSetUp, LeavesTheTransportStoppedAt120BpmWithABlankPatternInTrackZero)
{
    SequencerSimulator simulator;
    EXPECT_EQ(gTransportState, 0u);
    EXPECT_EQ(gBpmAsX10, 1200);
    // The active table holds the address of an entry in bodyPtnRamInfo, not of a pattern.
    // Replacing the entry's content therefore changes what the track plays without touching this
    // pointer.
    EXPECT_EQ(gActivePtnData[0], &bodyPtnRamInfo[PTN_RAM_ENTRY_ACTIVE]);
    EXPECT_EQ(gCurrentTrkPtnData[63], &bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK + 63]);
    ASSERT_NE(GetActivePatternData(0), nullptr);
    // Track 0 has the same bytes as the shared blank pattern but another address, so edits to it
    // do not alter the blank one.
    EXPECT_NE(GetActivePatternData(0), m_emptyPatternData) << "track 0 plays from its own slot";
    EXPECT_EQ(std::memcmp(GetActivePatternData(0), m_emptyPatternData, sizeof(PatternDataV3_)), 0);
    for (int t = 0; t < TRACK_NUM; ++t)
        EXPECT_EQ(IsAllStepDataNonActive(&GetActivePatternData(t)->seqData), 0) << t;
    EXPECT_EQ(share_sram.handlers[kHandlerTrack], &trk_task);
    EXPECT_EQ(share_sram.handlers[kHandlerTrackMute], &trk_task);
    EXPECT_EQ(share_sram.handlers[kHandlerUnitSystem], &unit_system_task);
    EXPECT_EQ(share_sram.handlers[kHandlerProjectRam], &project_ram_task);
    EXPECT_EQ(share_sram.modeManager.keyVsPad[0], 1);
    EXPECT_EQ(share_sram.modeManager.settingsUpdate, 3) << "a settings refresh follows the load";
    EXPECT_EQ(gCountSinceTrackTriggered[15], 250);
    EXPECT_EQ(gNNOverCount, 200);
    EXPECT_EQ(gOutableTrackBitForSound, 0xFFFF);
}

TEST(SequencerSimulatorSetUp, PreparePatternDataGivesTheBlankPatternOverAnyContent)
{
    SequencerSimulator simulator;
    EXPECT_GE(reinterpret_cast<uint8_t*>(m_emptyPatternData) - gpVHRam, 0x20000)
        << "the blank slot lies outside the RAM the header search overwrites";

    // Filling with 0xAA makes each byte that is not written visible; a zeroed buffer would hide
    // gaps wherever 0 is expected.
    std::vector<uint8_t> buffer(4096, 0xAA);
    simulator.PreparePatternData(reinterpret_cast<PatternDataV3_*>(buffer.data()));
    const uint8_t head[8] = {'s', 'e', 'q', '3', 1, 2, 0, 0};
    EXPECT_EQ(std::memcmp(buffer.data(), head, 8), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 3600, kBlankSettings, sizeof kBlankSettings), 0);
    for (int i = 0; i < 64; ++i)
    {
        // Page 0 forms a ring: forward, step 15 leads to 0, and in reverse, step 0 leads to 15.
        // Entries from 16 on belong to pages outside the single page in use and are 0.
        EXPECT_EQ(buffer[3636 + i], i < 16 ? (i + 1) % 16 : 0) << "forward " << i;
        EXPECT_EQ(buffer[3700 + i], i < 16 ? (i + 15) % 16 : 0) << "reverse " << i;
    }
    for (size_t i = 3764; i < 4096; ++i)
        ASSERT_EQ(buffer[i], 0) << i;
    const std::vector<uint8_t> blank = blankSequenceFromZeroedMemory();
    // The sequence data starts after the four-byte mark, hence the offset of 4.
    EXPECT_EQ(std::memcmp(buffer.data() + 4, blank.data(), blank.size()), 0);
}

TEST(SequencerSimulatorSetUp, CreatesProjectZeroWithDefaultTrackSlotsAndBlankPatterns)
{
    SequencerSimulator simulator;
    const ProjectInfo& r = bodyProjectInfo;
    EXPECT_EQ(r.signature, 0x83490004u);
    EXPECT_STREQ(r.name, "Project 0");
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(GetCurrentProjectId(), 0);
    EXPECT_EQ(r.serial, 0xFFFFFFFFu);
    EXPECT_EQ(r.tempo, 1200);
    EXPECT_EQ(r.word4012, 0u);
    // Project 0 is the current one and yet the count is 0, so a zero here does not mean that no
    // project is loaded.
    EXPECT_EQ(GetProjectNum(), 0);
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        // A track without stored patterns has an empty bitmap and 0xFFFF in each sector entry;
        // sector 0 would not express that.
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(r.track[t].patternBitmap[b], 0);
        for (int p = 0; p < 64; ++p)
            EXPECT_EQ(r.track[t].patternSector[p], 0xFFFF);
        // The project keeps its own copy of the track settings, which has to match the live ones
        // byte for byte after set-up.
        EXPECT_EQ(std::memcmp(r.track[t].trackSetting, &gTrackSetting[t], 64), 0) << t;
        char name[32];
        std::snprintf(name, sizeof name, "Track %02d", t + 1);
        EXPECT_STREQ(gTrackSetting[t].name, name);
    }
    for (uint8_t entry : r.patternSet)
        ASSERT_EQ(entry, 0xFF);

    int blankSlots = 0;
    for (size_t k = 0; k < RAM_PATTERN_SLOT_NUM; ++k)
    {
        if (stRamPtnInfo[k].state == PTN_SLOT_BLANK)
            ++blankSlots;
        else
            EXPECT_EQ(stRamPtnInfo[k].state, PTN_SLOT_FREE);
    }
    EXPECT_EQ(blankSlots, 79) << "the selected track's 64 patterns and one for each other track";
    // The active entry and the selected track's first entry share one slot. That is why the count
    // is 64 + 15 = 79 and not 80.
    EXPECT_EQ(bodyPtnRamInfo[PTN_RAM_ENTRY_ACTIVE], bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK]);
    // This compares neighbouring entries only, so it shows that consecutive patterns do not share
    // a slot.
    for (int p = 1; p < 64; ++p)
        EXPECT_NE(bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK + p], bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK + p - 1]);
    for (int p = 0; p < 64; ++p)
        EXPECT_EQ(gTrkPtnState[0][p], 0);
}

TEST(SequencerSimulatorSetUp, EachSimulatorStartsOverOnFreshMemory)
{
    {
        // The inner block ends the first simulator before the second is built. The memory pointers
        // are globals, so the checks in between can see them released, and the two changed fields
        // must not reach the second set-up.
        SequencerSimulator first;
        GetActivePatternData(0)->seqData.pageCount = 4;
        gTrackSetting[0].color = 9;
        EXPECT_NE(m_pVHMemory, nullptr);
    }
    EXPECT_EQ(m_pVHMemory, nullptr);
    EXPECT_EQ(gpVHRam, nullptr);
    SequencerSimulator second;
    EXPECT_EQ(GetActivePatternData(0)->seqData.pageCount, 1);
    EXPECT_EQ(gTrackSetting[0].color, 0u);
    EXPECT_STREQ(bodyProjectInfo.name, "Project 0");
}

TEST(SequencerSimulatorRender, RefusesBarCountsOutsideTheRecordingAndLeavesTheOutput)
{
    SequencerSimulator simulator;
    std::vector<uint8_t> pattern(4096);
    simulator.PreparePatternData(reinterpret_cast<PatternDataV3_*>(pattern.data()));
    const uint16_t words[6] = {0x4700, 0x47A0, 0x3700, 0x37A0, 0x47B0, 0x37AE};
    // The first count too small, the first too large, and a negative one. The recording has eight
    // blocks of 64 steps, which is 512 steps or 32 bars of 16.
    for (int bars : {0, 33, -1})
    {
        // A fresh buffer filled with 0xCD for each count shows that a refused call has not written
        // even part of the output.
        std::vector<uint8_t> out(sizeof(RecordedSeq), 0xCD);
        EXPECT_FALSE(simulator.StoreSequenceData(reinterpret_cast<const PatternDataV3_*>(pattern.data()),
                                                 reinterpret_cast<SequenceDataV3_*>(out.data()), words, bars))
            << bars;
        EXPECT_EQ(out, std::vector<uint8_t>(sizeof(RecordedSeq), 0xCD)) << bars;
    }
}

TEST(SequencerSimulatorRender, EmptyPatternRecordsBlankBlocksAndCarriesTheHarmonizerWords)
{
    SequencerSimulator simulator;
    std::vector<uint8_t> pattern(4096);
    simulator.PreparePatternData(reinterpret_cast<PatternDataV3_*>(pattern.data()));
    const uint16_t words[6] = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> out(sizeof(RecordedSeq), 0xCD);
    ASSERT_TRUE(simulator.StoreSequenceData(reinterpret_cast<const PatternDataV3_*>(pattern.data()),
                                            reinterpret_cast<SequenceDataV3_*>(out.data()), words, 1));
    const std::vector<uint8_t> blank = blankSequenceFromZeroedMemory();
    // Only one bar is rendered, but all eight blocks must be blank: the 0xCD filling would remain
    // in any block that was not initialised.
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(std::memcmp(out.data() + b * blank.size(), blank.data(), blank.size()), 0) << b;
    // The harmonizer words come from the argument and end up in track 0's settings, replacing
    // those from the set-up.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(gTrackSetting[0].harmonizer[i], words[i]);
    EXPECT_EQ(gPureTransport.master.barIndex, 1) << "the rendering ended at the start of bar 1";
}

TEST(VirtualMemory, FlashErasesToFFAndRefusesAccessPastItsEnd)
{
    // Works on the memory directly, without a simulator, so the test has to set it up and release
    // it itself.
    InitVHMemory();
    EXPECT_EQ(m_pVHMemory->rom.getSize(), 0x800000u);
    EXPECT_EQ(m_pVHMemory->ram.getSize(), 0x100000u);
    EXPECT_EQ(gpVHRam[0x0FFFFF], 0);

    const uint8_t data[4] = {1, 2, 3, 4};
    // The last four bytes, 0x7FFFFC to 0x7FFFFF, just fit the size of 0x800000.
    EXPECT_EQ(WriteIntoVHRom(data, 0x7FFFFC, 4), 0);
    uint8_t back[4] = {};
    ReadFromVHRom(0x7FFFFC, back, 4);
    EXPECT_EQ(std::memcmp(back, data, 4), 0);
    // This write would end at 0x800002. It is refused as a whole: the byte at 0x7FFFFE is still
    // the 3 from the first write, not the 1 a partial write would leave.
    EXPECT_EQ(WriteIntoVHRom(data, 0x7FFFFE, 4), -1);
    EXPECT_EQ(gpVHRom[0x7FFFFE], 3);

    // The range ends exactly at the last byte of the flash. The byte just before it keeps its 0,
    // so the erase does not reach backward.
    EraseVHRom(0x7FF000, 0x1000);
    EXPECT_EQ(gpVHRom[0x7FFFFF], 0xFF);
    EXPECT_EQ(gpVHRom[0x7FEFFF], 0);
    QuitVHMemory();
    // The second call checks that releasing memory that is already released does no harm.
    QuitVHMemory();
    EXPECT_EQ(m_pVHMemory, nullptr);
}

// The two halves are scaled differently because 64 steps lie below the centre and 63 above: 32
// gives 32 / 64 - 1 = -0.5, while 96 gives (96 - 64) / 63.
TEST(NormalizedMidi, MapsZeroToMinusOneCentreToZeroAndTopToOne)
{
    InitNormalizedMidiTable();
    EXPECT_FLOAT_EQ(gNormalizedMidi[0], -1.0f);
    EXPECT_FLOAT_EQ(gNormalizedMidi[32], -0.5f);
    EXPECT_FLOAT_EQ(gNormalizedMidi[64], 0.0f);
    EXPECT_FLOAT_EQ(gNormalizedMidi[96], 32.0f / 63.0f);
    EXPECT_FLOAT_EQ(gNormalizedMidi[127], 1.0f);
}

TEST(SequencerSimulatorViews, ShownPageMovesBackToThePatternsLastPageAndStaysForPageCountsOutside1To4)
{
    SequencerSimulator simulator;
    struct Case
    {
        uint8_t pageCount;
        uint8_t shownBefore;
        uint8_t shownAfter;
    };
    // With two pages the last page is index 1, so a shown page 3 moves back to 1, while page 2 of
    // four stays. Counts 0 and 9 give no usable last page and leave the shown page alone.
    const Case cases[] = {{4, 2, 2}, {2, 3, 1}, {1, 3, 0}, {0, 2, 2}, {9, 2, 2}, {9, 3, 3}};
    for (const Case& c : cases)
    {
        GetActivePatternData(0)->seqData.pageCount = c.pageCount;
        gCurrentSeqPageIndex = c.shownBefore;
        UpdateUIOledViews(0, 1);
        EXPECT_EQ(gCurrentSeqPageIndex, c.shownAfter) << int(c.pageCount) << "/" << int(c.shownBefore);
    }
    gTrackSetting[0].selectedPattern = 40;
    UpdateUIOledViews(0, 1);
    // Patterns are shown 16 to a page, so pattern 40 is on page 40 / 16 = 2.
    EXPECT_EQ(gDispPatternPageIndex[0], 2);
}

TEST(SequencerSimulatorViews, PadModeQueriesAnswerOnlyInTheirModes)
{
    SequencerSimulator simulator;
    ModeManagerRecord& mode = share_sram.modeManager;
    mode.deleteNotePadBitmap = 0x0101;
    mode.deleteHarmonizerPadBitmap = 0x0202;
    mode.stepRecPadBitmap = 0x0404;
    // Both start at 1 so that the zeros below prove the call writes its outputs even when the mode
    // does not match.
    uint16_t notes = 1;
    uint16_t harmonizer = 1;
    GetPassedDeleteTargetBmp(&notes, &harmonizer);
    EXPECT_EQ(notes, 0);
    EXPECT_EQ(harmonizer, 0);
    EXPECT_EQ(GetStepRecTargetPadBitmap(), 0);
    EXPECT_EQ(IsPadModeDetailFunc(), 0);

    // The bitmaps were set before and are not touched again; changing the mode alone makes the
    // queries return them.
    mode.padMode = kPadModeEdit;
    GetPassedDeleteTargetBmp(&notes, &harmonizer);
    EXPECT_EQ(notes, 0x0101);
    EXPECT_EQ(harmonizer, 0x0202);
    mode.padMode = kPadModeStepRec;
    EXPECT_EQ(GetStepRecTargetPadBitmap(), 0x0404);
    mode.padMode = kPadModeDetailFunc;
    EXPECT_EQ(IsPadModeDetailFunc(), 1);
}
