/*
 * Drives menu handlers and the MIDI input reader by direct calls, then checks their return values
 * and what they leave in the engine's globals. The input tests queue notes into a ring, let
 * RecMidiHoNote drain it and look at the note sets, the pattern or the step-recording list. The
 * handler tests send one encoder command per call: a call with first set opens the menu, and a
 * return of 1 means it is done. State carries over from call to call, so the order inside a test
 * matters. Fixture tests get a new simulator each and reset the recorder, MIDI input and time-warp
 * mode afterwards.
 */
#include "engine/ChordSelector.h"
#include "engine/MidiInputRing.h"
#include "engine/NotePipeline.h"
#include "engine/Popups.h"
#include "engine/Recording.h"
#include "engine/SequencerSimulator.h"
#include "engine/StepTrigger.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"
#include "engine/TrackSettingTask.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

// The handler takes its arguments in another order than this helper: first leads, elapsed is fifth
// and track sixth. The fourth and seventh are fixed at 0.
int32_t call(ControlHandler handler, e_pushpot_cmd command, int32_t elapsed = 0, uint8_t first = 0, int32_t value = 1,
             uint8_t track = 0)
{
    return handler(first, command, value, 0, elapsed, track, 0);
}

// Writes at the write index and advances it modulo 256. It does not look at the read index, so 256
// entries without a drain would bring both indices together and the ring would look empty.
void queue(uint8_t note, uint8_t velocity)
{
    gMidiHoNoteBuff[gMidiHoNoteIndexWrite % 256] = MidiHoNote{note, velocity};
    gMidiHoNoteIndexWrite = (gMidiHoNoteIndexWrite + 1) % 256;
}

class MenuHandlers : public ::testing::Test
{
  protected:
    // Runs while the simulator member still exists, since gtest destroys the fixture object only
    // after TearDown. A test that fails halfway also gets its recorder, input ring and time-warp
    // mode reset here.
    void TearDown() override
    {
        InitSequencerRec();
        InitMidiReceiveManager();
        gTimeWarpMode = 0;
    }

    SequencerSimulator simulator;
};

} // namespace

// Only the simulator's constructor has run at this point, so the slots must have been filled by
// set-up itself.
TEST_F(MenuHandlers, SetUpInstallsEveryMenuHandlerInItsSlot)
{
    EXPECT_EQ(share_sram.handlers[kHandlerQuantize], &qt_setting_pushenc_task);
    EXPECT_EQ(share_sram.handlers[kHandlerEncPopup], &fiveenc_popup_task);
    EXPECT_EQ(share_sram.handlers[kHandlerChord], &ChordPushEncTask);
    EXPECT_EQ(share_sram.handlers[kHandlerTrackSetting], &trkset_task);
    EXPECT_EQ(share_sram.handlers[kHandlerUnitSystem], &unit_system_task);
    EXPECT_EQ(share_sram.handlers[kHandlerProjectRam], &project_ram_task);
}

TEST_F(MenuHandlers, MidiInputPlaysAndReleasesNotesOnTheSelectedTrack)
{
    queue(60, 100);
    queue(64, 90);
    RecMidiHoNote(0);
    EXPECT_TRUE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 60));
    EXPECT_TRUE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 64));
    EXPECT_EQ(gMidiHoNoteIndexRead, gMidiHoNoteIndexWrite);
    // Velocity 0 acts as the release: 60 leaves the set while 64, which got no such entry, stays.
    queue(60, 0);
    RecMidiHoNote(0);
    EXPECT_FALSE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 60));
    EXPECT_TRUE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 64));
}

TEST_F(MenuHandlers, MidiInputRingWrapsAroundItsEnd)
{
    // Equal indices mean an empty ring. Starting at 254, the four notes land in slots 254, 255, 0
    // and 1, which leaves the write index at 2.
    gMidiHoNoteIndexRead = 254;
    gMidiHoNoteIndexWrite = 254;
    for (uint8_t note : {40, 41, 42, 43})
        queue(note, 100);
    EXPECT_EQ(gMidiHoNoteIndexWrite, 2u);
    RecMidiHoNote(0);
    for (int note : {40, 41, 42, 43})
        EXPECT_TRUE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], note)) << note;
    EXPECT_EQ(gMidiHoNoteIndexRead, 2u);
}

TEST_F(MenuHandlers, MidiInputIsDroppedInTimeWarpMode)
{
    gTimeWarpMode = 1;
    queue(60, 100);
    RecMidiHoNote(0);
    EXPECT_FALSE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 60));
    // Dropped notes are still consumed. If they stayed queued, they would sound late, once the
    // mode is left.
    EXPECT_EQ(gMidiHoNoteIndexRead, gMidiHoNoteIndexWrite);
    gTimeWarpMode = 0;
}

TEST_F(MenuHandlers, MidiInputSkipsEntriesThatAreNoNotes)
{
    // 200 lies above the highest MIDI note, 127. The reader has to step over it and still handle
    // the 61 behind it.
    queue(200, 100);
    queue(61, 100);
    RecMidiHoNote(0);
    EXPECT_TRUE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 61));
    EXPECT_EQ(gMidiHoNoteIndexRead, gMidiHoNoteIndexWrite);
}

TEST_F(MenuHandlers, MidiInputRecordsWhilePlayingWithRecordingEnabled)
{
    m_recState = 1;
    m_quantizeSetting = 0;
    gVsblTransport[0].posInStep = 0.0f;
    gVsblTransport[0].step = TransportPosition::StepForm{0, 3, 3, 0};
    queue(67, 100);
    RecMidiHoNote(1);
    EXPECT_EQ(gIsRealRecordingNowBit, 1);
    // A reference into the live pattern, so the checks after the release see the same record as
    // updated by the second call.
    const SequenceDataV3_& seq = GetActivePatternData(0)->seqData;
    EXPECT_EQ(seq.midiNote[3][0].noteNumber, 67);
    queue(67, 0);
    RecMidiHoNote(1);
    EXPECT_EQ(gIsRealRecordingNowBit, 0);
    // The transport position is not moved between press and release, so the recorded gate comes
    // out as 0.
    EXPECT_EQ(seq.midiNote[3][0].gateLength, 0);
}

TEST_F(MenuHandlers, MidiInputGoesToStepRecordingWhilePadsAreTargeted)
{
    share_sram.modeManager.padMode = kPadModeStepRec;
    // Bits 0 and 2 target two pads, yet one reservation carries the whole bitmap; there is not one
    // entry per pad.
    share_sram.modeManager.stepRecPadBitmap = 0x0005;
    queue(62, 80);
    RecMidiHoNote(1);
    EXPECT_FALSE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 62)); // not played
    ASSERT_EQ(m_stepRecNum, 1);
    EXPECT_EQ(m_stepRecReservation[0].pads, 0x0005);
    EXPECT_EQ(m_stepRecReservation[0].note, 62);
    EXPECT_EQ(m_stepRecReservation[0].velocity, 80);
    EXPECT_EQ(gIsRealRecordingNowBit, 0);
    // TearDown does not reset these two fields, so the test puts them back itself.
    share_sram.modeManager.padMode = kPadModeNormal;
    share_sram.modeManager.stepRecPadBitmap = 0;
}

TEST_F(MenuHandlers, AnotherChordReleasesWhatTheChordPadsHold)
{
    MakeMidiNoteOnDatasForTrg(0, 60, 100, 0, REALTIME_GATE);
    MakeMidiNoteOnDatasForTrg(0, 64, 100, 0, REALTIME_GATE);
    // The counts differ on purpose: a release that only subtracted one would leave 64 at 1 instead
    // of 0.
    m_chordModeNNCount[60] = 1;
    m_chordModeNNCount[64] = 2;

    EXPECT_EQ(call(ChordPushEncTask, kPushPotDown), 0); // already the first chord: nothing changes
    EXPECT_EQ(m_chordModeNNCount[64], 2);
    EXPECT_TRUE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 64));

    EXPECT_EQ(call(ChordPushEncTask, kPushPotUp), 0);
    EXPECT_EQ(gSelectedChordIndex, 1);
    EXPECT_EQ(m_chordModeNNCount[60], 0);
    EXPECT_EQ(m_chordModeNNCount[64], 0);
    EXPECT_FALSE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 60));
    EXPECT_FALSE(NN128BitHas(gNoteOnStatNNTrgBit_now[0], 64));

    // Index 1 with a turn of 40 ends at 17, so the selection stops at its upper end and does not
    // wrap round.
    call(ChordPushEncTask, kPushPotUpLarge, 0, 0, 40);
    EXPECT_EQ(gSelectedChordIndex, 17);
    EXPECT_EQ(call(ChordPushEncTask, kPushPotBack), 1);
    EXPECT_EQ(call(ChordPushEncTask, kPushPotPush), 0);
}

// Times are in milliseconds. The 1500 already passed are forgotten at the turn, and the turn's own
// 10 do not count either: 1999 more keep the popup open and one more makes 2000.
TEST(MenuPopups, EncoderPopupClosesTwoSecondsAfterTheLastChange)
{
    EXPECT_EQ(call(fiveenc_popup_task, kPushPotNone, 0, 1), 0);
    EXPECT_EQ(call(fiveenc_popup_task, kPushPotNone, 1500), 0);
    EXPECT_EQ(call(fiveenc_popup_task, kPushPotUp, 10), 0); // a change: two seconds again
    EXPECT_EQ(call(fiveenc_popup_task, kPushPotNone, 1999), 0);
    EXPECT_EQ(call(fiveenc_popup_task, kPushPotNone, 1), 1);
}

TEST(MenuPopups, ProjectRamPopupClosesAfterItsTimeOrOnBackAndClose)
{
    EXPECT_EQ(call(project_ram_task, kPushPotNone, 0, 1), 0);
    // The time of the turn counts towards the limit here, unlike in the encoder popup: 3499 + 1 =
    // 3500 closes it.
    EXPECT_EQ(call(project_ram_task, kPushPotUp, 3499), 0); // turning does not restart it
    EXPECT_EQ(call(project_ram_task, kPushPotNone, 1), 1);
    for (e_pushpot_cmd command : {kPushPotBack, kPushPotClose})
    {
        // Opens the popup anew for each command, so that the 10 ms that follow are far from the
        // time limit and only the command can close it.
        call(project_ram_task, kPushPotNone, 0, 1);
        EXPECT_EQ(call(project_ram_task, command, 10), 1) << command;
    }
    EXPECT_EQ(call(unit_system_task, kPushPotBack, 10), 0);
}

struct TrackSettingCase
{
    int item;
    e_pushpot_cmd command;
    int32_t value;
    // Includes the limits: colour 2 turned up by 20 stops at 15, and nine large delay steps of 10
    // stop at 63. An unset program counts as -1, so 5 up gives 4.
    int expected;
};

// gtest finds this overload through the type's namespace and uses it to name a failing case;
// otherwise it would print the struct's raw bytes.
void PrintTo(const TrackSettingCase& c, std::ostream* os)
{
    *os << "item " << c.item << ", command " << static_cast<int>(c.command) << " " << c.value;
}

class TrackSettingMenu : public MenuHandlers, public ::testing::WithParamInterface<TrackSettingCase>
{
  protected:
    // Reads track 2, the same track that send passes to the handler. Everything is returned as int
    // so that fields of different types can share one expected value.
    static int valueOf(int item)
    {
        const TrackSetting& s = gTrackSetting[2];
        switch (item)
        {
        case kTrkSetMono:
            return static_cast<int>(s.mono);
        case kTrkSetColor:
            return static_cast<int>(s.color);
        case kTrkSetDelay:
            return s.delay;
        case kTrkSetBankMsb:
            return s.bankSelectMsb;
        case kTrkSetBankLsb:
            return s.bankSelectLsb;
        default:
            return s.programChange;
        }
    }

    static int32_t send(e_pushpot_cmd command, int32_t value = 1, uint8_t first = 0)
    {
        return call(trkset_task, command, 10, first, value, 2);
    }
};

// Each case makes the same edit twice: first left with Back, which must restore the old value,
// then with Push, which must keep the new one.
TEST_P(TrackSettingMenu, TurningChangesTheSettingAndBackPutsItBack)
{
    const TrackSettingCase& c = GetParam();
    send(kPushPotNone, 0, 1);
    // The list opens at item 0, so turning up by the item's own number selects it. The assertion
    // stops the test before a wrong item is edited.
    send(kPushPotUp, c.item);
    ASSERT_EQ(stTrkSet.item, c.item);
    const int before = valueOf(c.item);
    send(kPushPotPush);
    send(c.command, c.value);
    EXPECT_EQ(valueOf(c.item), c.expected);
    send(kPushPotBack);
    EXPECT_EQ(valueOf(c.item), before);
    EXPECT_EQ(stTrkSet.level, 1);

    send(kPushPotPush);
    send(c.command, c.value);
    send(kPushPotPush);
    EXPECT_EQ(valueOf(c.item), c.expected);
}

// Track 2's defaults: mono off, colour 2, delay 0, no bank select or program.
INSTANTIATE_TEST_SUITE_P(Items, TrackSettingMenu,
                         ::testing::Values(TrackSettingCase{kTrkSetMono, kPushPotUp, 1, 1},
                                           TrackSettingCase{kTrkSetColor, kPushPotUp, 20, 15},
                                           TrackSettingCase{kTrkSetDelay, kPushPotUpLarge, 1, 10},
                                           TrackSettingCase{kTrkSetDelay, kPushPotUpLarge, 9, 63},
                                           TrackSettingCase{kTrkSetDelay, kPushPotUp, 3, 3},
                                           TrackSettingCase{kTrkSetBankMsb, kPushPotUp, 1, 0},
                                           TrackSettingCase{kTrkSetBankLsb, kPushPotUpLarge, 1, 0},
                                           TrackSettingCase{kTrkSetProgram, kPushPotUp, 5, 4}));

TEST_F(MenuHandlers, TrackNameIsEditedInPlaceAndCancelRestoresIt)
{
    auto send = [](e_pushpot_cmd command, int32_t value = 1, uint8_t first = 0)
    { return call(trkset_task, command, 10, first, value, 5); };
    send(kPushPotNone, 0, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(share_oled.editorDisplayArea)), "Track 06");
    send(kPushPotPush);
    // Both sides are character pointers, so this compares addresses and not text: the editor works
    // directly on the track's name.
    EXPECT_EQ(stTrkRename.text, gTrackSetting[5].name);
    EXPECT_EQ(stTrkRename.size, 32);
    send(kPushPotDown); // 'T' one step down
    EXPECT_EQ(std::string(gTrackSetting[5].name), "Srack 06");
    // As the name itself is edited, Back has to write the earlier text over it.
    send(kPushPotBack);
    EXPECT_EQ(std::string(gTrackSetting[5].name), "Track 06");

    send(kPushPotPush);
    send(kPushPotBackAlt); // delete the first character
    // Push ends the edit and keeps the shortened name, so the next Back acts on the list and not
    // on the editor.
    send(kPushPotPush);
    EXPECT_EQ(std::string(gTrackSetting[5].name), "rack 06");
    EXPECT_EQ(send(kPushPotBack), 1); // back at the list leaves the menu
}

TEST_F(MenuHandlers, TrackSettingsReloadShowsTheNewName)
{
    call(trkset_task, kPushPotNone, 10, 1, 0, 1);
    // The name changes behind the open menu. The reload request and one more handler call, without
    // first, are what bring it to the display.
    std::snprintf(gTrackSetting[1].name, sizeof gTrackSetting[1].name, "Bass");
    UpdateTrackSettingDisp();
    call(trkset_task, kPushPotNone, 10, 0, 0, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(share_oled.editorDisplayArea)), "Bass");
}
