/*
 * Sets up the whole sequencer engine and renders one pattern through it into a recorded sequence.
 * The constructor zeroes the shared blocks and runs the module initialisers in a fixed order,
 * handing them addresses inside those blocks and inside pattern RAM. A rendering copies the
 * pattern into track 0, re-derives the track's inner state, and then calls the tick procedure
 * until the recorder has accepted the request raised in the last bar. State lives in globals and
 * in the statics below, so the free functions work on the same engine as the simulator object.
 */
#include "engine/SequencerSimulator.h"

#include "engine/Arpeggiator.h"
#include "engine/EngineShared.h"
#include "engine/Harmonizer.h"
#include "engine/InterruptProc.h"
#include "engine/MidiOutputLayer.h"
#include "engine/NotePipeline.h"
#include "engine/ProjectRam.h"
#include "engine/ProjectStore.h"
#include "engine/Roll.h"
#include "engine/RunningDirection.h"
#include "engine/Scale.h"
#include "engine/SpeedControl.h"
#include "engine/StepTrigger.h"
#include "engine/Swing.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"
#include "engine/Utility.h"
#include "engine/VirtualMemory.h"

#include <cstring>

namespace
{
// A rendering that has not reached its end after this many ticks has failed
// (32 bars at 30.0 BPM need about 128000).
constexpr int kMaxRenderTicks = 199999;
// Used twice in a rendering: for the stopped ticks before playing starts and for the closing ticks
// after the end was found.
constexpr int kSettleTicks = 10;

// The mode record and the device's value areas, as handed to the mode
// manager and the UI values.
ModeManagerRecord* sharedManager = nullptr;

// Addresses and start values received by InitUIValues. The areas are borrowed: the constructor
// passes parts of share_ram, and nothing here frees them.
struct UIValueAreas
{
    uint8_t calibrationPad = 0;
    uint8_t calibrationFader = 0;
    uint8_t* keyArea = nullptr;
    uint8_t* padArea = nullptr;
    uint8_t* velocityArea = nullptr;
    uint8_t* padBitmapArea = nullptr;
    uint8_t* faderArea = nullptr;
    uint8_t* encoderArea = nullptr;
    uint8_t* ledArea = nullptr;
    uint8_t pressOrder[TRACK_NUM] = {}; // order in which pads were pressed
    uint8_t pressCount = 0;
    uint8_t keyId[32] = {}; // key id of each key position
};
UIValueAreas stUIValues;

// Clipboard of the copy-and-paste feature: one entry per step.
struct CopyStepEntry
{
    StepData stepData;
    uint8_t offsetMidiNoteBit[STEP_OFFSET_NUM];
    MidiNote midiNote[NOTE_SLOT_NUM];
    uint8_t extra[2];
};
// InitCopyAndPaste lays this type over a raw byte buffer, so a new member changes the layout of
// that buffer. The second check keeps all the steps within one pattern slot.
static_assert(sizeof(CopyStepEntry) == 44, "CopyStepEntry size");
static_assert(sizeof(CopyStepEntry) * STEP_NUM <= PATTERN_SLOT_SIZE, "clipboard fits one buffer");

// The three pointers refer to memory owned elsewhere, and steps stays null when no clipboard
// buffer was given.
struct CopyAndPasteState
{
    uint8_t* feelingSettings = nullptr;
    CopyStepEntry* steps = nullptr;
    uint8_t* settings = nullptr;
    uint8_t state = 0;
    uint8_t sourceTrack = 0;
    uint8_t sourcePattern = 0;
};
CopyAndPasteState stCopyAndPaste;

struct RandomizerState
{
    uint8_t* settings = nullptr;
    uint8_t type = 0;
    uint8_t key = 0;
};
RandomizerState stRandomizer;

struct InterpolationState
{
    uint8_t* display = nullptr;
    uint8_t type = 0;
    uint8_t turningPointNum = 0;
    uint8_t working = 0;
};
InterpolationState stInterpolation;

// Has to run before the initialisers, because they store pointers and handlers in these blocks and
// a later clearing would wipe them out.
void clearSharedBlocks()
{
    std::memset(&share_ram, 0, sizeof share_ram);
    std::memset(&share_sram, 0, sizeof share_sram);
    std::memset(&share_oled, 0, sizeof share_oled);
}
// Whether a pattern has no note, controller value or slide in any step.
bool holdsNothing(const PatternDataV3_* pattern)
{
    // One set bit in one step is enough to make the pattern count as filled. Other step data, such
    // as automation, is not looked at, since the test covers only notes, controller values and
    // slides.
    for (const StepData& step : pattern->seqData.stepData)
        if (step.midiNoteBit != 0 || step.midiCcBit != 0 || step.slide != 0)
            return false;
    return true;
}

// Tracks that hold nothing, sound nothing and wait for nothing: no note in
// any stage of their pipeline, no queued output, no running-direction work.
uint16_t idleTracks()
{
    uint16_t idle = 0;
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        const uint16_t bit = _bit(t);
        // All the conditions must hold together. Empty note bits alone are not enough: a track may
        // still owe an all-notes-off or a bank and program change, or have delayed output. A delay
        // queue counts as empty when its read and write indices are equal.
        const bool quiet = gPolyphonyTrg[t] == 0 && NN128BitIsEmpty(gNoteOnStatNNTrgBit_now[t]) &&
                           NN128BitIsEmpty(gNoteOnStatNNTrgBit_pre[t]) && NN128BitIsEmpty(gNoteOnStatNNOutBit_now[t]) &&
                           NN128BitIsEmpty(gNoteOnStatNNOutBit_pre[t]) && NN128BitIsEmpty(gNoteOnStatNNRtpBit[t]) &&
                           (gAllNoteOffReq & bit) == 0 && (gReqSendBankAndProgBit & bit) == 0 &&
                           gIndexOfDelayWaitNoteRead[t] == gIndexOfDelayWaitNoteWrite[t] &&
                           gIndexOfDelayWaitCcRead[t] == gIndexOfDelayWaitCcWrite[t] &&
                           (gCalculatingNextDirectionIndexBit & bit) == 0 && gDireTypeUpdData[t][1] == 0 &&
                           gDireTypeUpdData[t][2] == 0 && gDireTypeUpdData[t][3] == 0;
        // The steps are scanned only for a track already found quiet, and an empty pattern alone
        // does not make a track idle.
        if (quiet && holdsNothing(GetActivePatternData(t)))
            idle = static_cast<uint16_t>(idle | bit);
    }
    return idle;
}
} // namespace

// ---- module initialisers of the set-up ----

void InitEmptyPatternData(PatternDataV3_** ppBlankSlot)
{
    // The entry must already point at a slot, because the signature is written through it at once.
    // The global keeps the slot's address, so the slot has to stay valid as long as the blank
    // pattern is in use.
    m_emptyPatternData = *ppBlankSlot;
    PatternDataV3_* blank = m_emptyPatternData;

    blank->signature = PATTERN_DATA_SIGNATURE_V3;
    InitSequenceDataRelatedPatternData(&blank->seqData);
    InitSpeedModDataRelatedPatternData(&blank->speedModType);
    InitSwingDataRelatedPatternData(&blank->swingValue);
    InitArpDataRelatedPatternData(&blank->arpIsOn);
    // The callee takes this address as the start of the scale type and key bytes, so these fields
    // must stay next to each other in the pattern.
    InitScaleKeyDataRelatedPatternData(&blank->scaleType);
    InitProbabilityTriggerDataRelatedPatternData(&blank->probability);
    InitFixEndDataRelatedPatternData(&blank->fixEndIsOn);
    InitRunningDirectionDataRelatedPatternData(reinterpret_cast<uint8_t*>(&blank->runDireType));
}

void InitModeManager(ModeManagerRecord* modeRecord, uint8_t* keyArea)
{
    // The record is stored even when it is null. The pad-mode queries below test for that and then
    // answer 0, so only the field setup is skipped.
    sharedManager = modeRecord;
    stUIValues.keyArea = keyArea;
    if (modeRecord == nullptr)
        return;
    modeRecord->menuMode = 0;
    modeRecord->deviceMode = 0;
    modeRecord->settingsUpdate = 0;
    modeRecord->padMode = kPadModeNormal;
    modeRecord->deleteNotePadBitmap = 0;
    modeRecord->deleteHarmonizerPadBitmap = 0;
    modeRecord->stepRecPadBitmap = 0;
    modeRecord->pressedPadBitmap = 0;
    std::memset(modeRecord->keyVsPad, 0, sizeof modeRecord->keyVsPad);
    // After the clearing, entry 0 is the only one that is not zero.
    modeRecord->keyVsPad[0] = 1;
}

void InitUIValues(uint8_t calibrationPad, uint8_t calibrationFader, ModeManagerRecord* modeRecord, uint8_t* keyArea,
                  uint8_t* padArea, uint8_t* velocityArea, uint8_t* padBitmapArea, uint8_t* faderArea,
                  uint8_t* encoderArea, uint8_t* ledArea)
{
    sharedManager = modeRecord;
    stUIValues.calibrationPad = calibrationPad;
    stUIValues.calibrationFader = calibrationFader;
    stUIValues.keyArea = keyArea;
    stUIValues.padArea = padArea;
    stUIValues.velocityArea = velocityArea;
    stUIValues.padBitmapArea = padBitmapArea;
    stUIValues.faderArea = faderArea;
    stUIValues.encoderArea = encoderArea;
    stUIValues.ledArea = ledArea;
    // Filled with 0xFF rather than 0, because 0 is itself a valid pad index. The press count
    // starts at 0 to match.
    std::memset(stUIValues.pressOrder, 0xFF, sizeof stUIValues.pressOrder);
    stUIValues.pressCount = 0;
    // Starts as the identity mapping: key position 5 has key id 5.
    for (int i = 0; i < static_cast<int>(sizeof stUIValues.keyId); ++i)
        stUIValues.keyId[i] = static_cast<uint8_t>(i);

    InitUIKeyDescriptors();

    gCountSinceBeatUpdated = 250;
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        gCountSinceStepUpdated[t] = 250;
        gCountSinceTrackTriggered[t] = 250;
    }
    gNNOverCount = 200;
}

void InitNormalizedMidiTable()
{
    // The centre value 64 maps to 0. There are 64 values below it and 63 above, so each side has
    // its own divisor and both ends are reached exactly: 0 gives -64/64 = -1, 32 gives -0.5 and
    // 127 gives 63/63 = 1.
    for (int v = 0; v < 128; ++v)
        gNormalizedMidi[v] = v < 64 ? static_cast<float>(v - 64) / 64.0f : static_cast<float>(v - 64) / 63.0f;
}

void InitActivePatternData(PatternDataV3_** entry1, PatternDataV3_** entry17)
{
    // The tables hold addresses of RAM entries, not of the patterns themselves. When an entry is
    // later pointed at another slot, a reader going through the table sees the new slot without a
    // further update here. The entries must lie consecutively from each start address.
    for (int t = 0; t < TRACK_NUM; ++t)
        gActivePtnData[t] = entry1 + t;
    for (int p = 0; p < PATTERN_NUM_PER_TRACK; ++p)
        gCurrentTrkPtnData[p] = entry17 + p;
    gPatternChangeQuantize = 0;
}

void InitCopyAndPaste(uint8_t* feelingSettings, uint8_t* clipboardSteps, uint8_t* clipboardSettings)
{
    // Assigning a fresh state first also clears the source track, source pattern and state left by
    // an earlier set-up.
    stCopyAndPaste = CopyAndPasteState();
    stCopyAndPaste.feelingSettings = feelingSettings;
    stCopyAndPaste.steps = reinterpret_cast<CopyStepEntry*>(clipboardSteps);
    stCopyAndPaste.settings = clipboardSettings;
    if (stCopyAndPaste.steps == nullptr)
        return;
    // Brings the raw buffer into a defined blank state: default step data, default notes in each
    // slot, and only the first offset byte set to 1.
    for (int s = 0; s < STEP_NUM; ++s)
    {
        CopyStepEntry& entry = stCopyAndPaste.steps[s];
        entry.stepData = gDefaultStepData;
        std::memset(entry.offsetMidiNoteBit, 0, sizeof entry.offsetMidiNoteBit);
        entry.offsetMidiNoteBit[0] = 1;
        for (int k = 0; k < NOTE_SLOT_NUM; ++k)
            entry.midiNote[k] = DEFAULT_MIDI_NOTE;
        entry.extra[0] = 0;
        entry.extra[1] = 0;
    }
}

void InitRandomizer(uint8_t* settings)
{
    stRandomizer.settings = settings;
    stRandomizer.type = 0;
    stRandomizer.key = 0;
}

void InitInterpolation(uint8_t* display)
{
    stInterpolation.display = display;
    stInterpolation.type = 0;
    stInterpolation.turningPointNum = 0;
    stInterpolation.working = 0;
}

void InitUnitSystem(ControlHandler* unitSystemSlot, ControlHandler* projectRamSlot)
{
    // Either slot may be null; its handler is then simply not installed.
    if (unitSystemSlot != nullptr)
        *unitSystemSlot = unit_system_task;
    if (projectRamSlot != nullptr)
        *projectRamSlot = project_ram_task;
}

// ---- re-deriving a track's state from its pattern ----

void UpdateInnerVarisForPC()
{
    // Re-derives track 0 with display updates. The last argument, 0, selects the branch that hands
    // over the pattern's fixed-end fields by address.
    UpdateInnerVaris(0, 1, 1, 0);
}

// Call this after a track's pattern data was replaced, since the values derived from the old data
// stay in force until then. A track number out of range is ignored. The pattern is the one active
// at the time of the call, so the new data must already be in place.
void UpdateInnerVaris(int32_t track, int32_t withDisplay, int32_t scaleDisplayArg, int32_t fromPattern)
{
    if (track < 0 || track >= TRACK_NUM)
        return;
    PatternDataV3_* pattern = GetActivePatternData(track);

    UpdateAccordingToCurrentScaleKey(track, withDisplay, scaleDisplayArg);
    UpdateAccordingToCurrentRunDirection(track, 1);
    UpdateAccordingToCurrentSwingValue(track);
    // Both branches start from the same pattern fields. This one goes through the setters, with a
    // length change of 0; the other passes the address of the fixed-end fields to the update
    // functions.
    if (fromPattern != 0)
    {
        SetFixEndState(track, pattern->fixEndIsOn);
        AddFixEndLength(track, 0);
    }
    else
    {
        UpdateAccordingToFixEndState(track, &pattern->fixEndIsOn);
        UpdateAccordingToFixEndLength(track, &pattern->fixEndIsOn);
    }
    if (withDisplay != 0)
        UpdateUIOledViews(track, scaleDisplayArg);
    // The speed-control call requests a new recording start for all 16 tracks, not just for the
    // one given here.
    StartAutomationSpeedCtrlRec();
    StartAutomationRollRec();
    ResetArpHoldingRelation(track);
}

void UpdateUIOledViews(int32_t track, int32_t scaleDisplayArg)
{
    if (track < 0 || track >= TRACK_NUM)
        return;
    const PatternDataV3_* pattern = GetActivePatternData(track);
    // A pattern without pages (-1 here) leaves the shown page alone, and
    // SetDispSeqPage refuses anything above page 3.
    const int32_t lastPage = static_cast<int32_t>(pattern->seqData.pageCount) - 1;
    // Takes the smaller of the shown page and the last page. With two pages and page 3 shown,
    // lastPage is 1 and the display moves to page 1; with page 0 shown it stays there.
    SetDispSeqPage(lastPage < gCurrentSeqPageIndex ? lastPage : gCurrentSeqPageIndex);
    // A display page covers 16 patterns, so selected pattern 37 is on page 37 / 16 = 2. The result
    // is limited to pages 0 to 3.
    gDispPatternPageIndex[track] =
        static_cast<uint8_t>(INT_LIMIT(0, 3, static_cast<int32_t>(gTrackSetting[track].selectedPattern) / 16));
    UpdateAccordingToCurrentScaleKey(track, 1, scaleDisplayArg);
    UpdateArpSettingDisp();
    UpdateProbabilityDisp(track);
    UpdateSpeedModeDisp(track);
    UpdateSwingDisp(track);
    UpdateFixedLengthDisp(track);
    UpdateTrackSettingDisp();
}

// ---- pad-mode queries ----

void GetPassedDeleteTargetBmp(uint16_t* noteBitmap, uint16_t* harmonizerBitmap)
{
    // The bitmaps count only in edit mode. In other modes, or without a mode record, the callers
    // get 0 even if pads are still marked in the record. Either output pointer may be null.
    const bool editing = sharedManager != nullptr && sharedManager->padMode == kPadModeEdit;
    if (noteBitmap != nullptr)
        *noteBitmap = editing ? sharedManager->deleteNotePadBitmap : 0;
    if (harmonizerBitmap != nullptr)
        *harmonizerBitmap = editing ? sharedManager->deleteHarmonizerPadBitmap : 0;
}

uint16_t GetStepRecTargetPadBitmap()
{
    if (sharedManager == nullptr)
        return 0;
    // The stored bitmap is not cleared when the mode changes, so the mode test here is what hides
    // it outside step and realtime recording.
    if (sharedManager->padMode == kPadModeStepRec || sharedManager->padMode == kPadModeRealtimeRec)
        return sharedManager->stepRecPadBitmap;
    return 0;
}

int32_t IsPadModeDetailFunc()
{
    return sharedManager != nullptr && sharedManager->padMode == kPadModeDetailFunc ? 1 : 0;
}

void UpdateSettingsByLoad()
{
    if (sharedManager != nullptr)
        sharedManager->settingsUpdate = 3;
}

// ---- the simulator ----

SequencerSimulator::SequencerSimulator()
{
    clearSharedBlocks();
    ShareSram& sram = share_sram;
    ShareRam& ram = share_ram;
    ShareOled& oled = share_oled;
    ControlHandler* handlers = sram.handlers;

    // The mode record comes first because the utility and UI set-ups that follow are given its
    // address.
    InitModeManager(&sram.modeManager, ram.keyArea);
    InitUtility(sram.sharedUtl, sram.sharedGlb, &sram.modeManager, oled.displayArea, oled.displayBuffer,
                &handlers[kHandlerUtility]);
    InitVHMemory();
    InitNudge();
    InitProjectRam(&ram.pProjectInfo, &ram.pPtnRamInfo, &ram.projectLoaded);
    InitUtilProject(&ram.pProjectInfo);
    InitMidiNotePreview(GetSharedUtilityCategory(12));
    // The blank entry is written through here, so the pattern RAM entries must be filled by this
    // point. Keep this call below the memory and project RAM set-up.
    InitEmptyPatternData(&bodyPtnRamInfo[PTN_RAM_ENTRY_BLANK]);
    InitNormalizedMidiTable();
    InitCosineTable();
    InitUIValues(1, 1, &sram.modeManager, ram.keyArea, ram.padArea, ram.velocityArea, ram.padBitmapArea, ram.faderArea,
                 ram.encoderArea, ram.ledArea);
    InitProjectRom(reinterpret_cast<uint8_t*>(bodyPtnRamInfo[PTN_RAM_ENTRY_BUFFERS]));
    LoadLatestProject();
    InitActivePatternData(&bodyPtnRamInfo[PTN_RAM_ENTRY_ACTIVE], &bodyPtnRamInfo[PTN_RAM_ENTRY_SELECTED_TRK]);
    InitInterruptProc(GetSharedUtilityCategory(2));
    // The clipboard's steps and its settings get separate buffers, so filling the steps cannot
    // overwrite the settings.
    InitCopyAndPaste(GetSharedUtilityCategory(2), reinterpret_cast<uint8_t*>(bodyPtnRamInfo[PTN_RAM_ENTRY_BUFFERS + 4]),
                     reinterpret_cast<uint8_t*>(bodyPtnRamInfo[PTN_RAM_ENTRY_BUFFERS + 5]));
    InitRandomizer(GetSharedUtilityCategory(11));
    InitSequencerTransport();
    InitSequencerSpeed();
    InitSequencerTrigger();
    InitQuantize(oled.displayArea, &handlers[kHandlerQuantize]);
    InitBpm(&handlers[kHandlerBpm]);
    InitEncCallback(&handlers[kHandlerEncPopup]);
    InitFixedLengthCallback(&handlers[kHandlerFixedLength]);
    InitArp(oled.displayArea, oled.editorDisplayArea, &handlers[kHandlerArp]);
    InitUndo();
    InitUnitSystem(&handlers[kHandlerUnitSystem], &handlers[kHandlerProjectRam]);
    InitTimeWarp(&handlers[kHandlerTimeWarp], reinterpret_cast<uint8_t*>(bodyPtnRamInfo[PTN_RAM_ENTRY_TIME_WARP]));
    InitHarmonizer(oled.displayArea, &handlers[kHandlerHarmonizer], &sram.modeManager);
    InitProbabilityTrigger(oled.displayArea, &handlers[kHandlerProbability]);
    InitSpeedMod(oled.displayArea, oled.editorDisplayArea, &handlers[kHandlerSpeedMod]);
    InitSwing(oled.displayArea, oled.editorDisplayArea, &handlers[kHandlerSwing]);
    InitUIPadScale(ram.velocityArea);
    InitScale(oled.displayArea, oled.editorDisplayArea, &handlers[kHandlerScaleA], &handlers[kHandlerScaleB]);
    InitChord(&handlers[kHandlerChord]);
    InitPatternSet();
    InitGrooveBend(oled.displayArea, oled.editorDisplayArea, &handlers[kHandlerGrooveBend]);
    InitTrack(ram.shiftKeyArea, oled.displayArea, &handlers[kHandlerTrack]);
    UpdateTrackSettingsToRam();
    InitTrackMute(&handlers[kHandlerTrackMute]);
    InitTrackSetting(ram.shiftKeyArea, oled.displayArea, oled.editorDisplayArea, &handlers[kHandlerTrackSetting]);
    InitInterpolation(oled.displayArea);
}

SequencerSimulator::~SequencerSimulator()
{
    // The statics of this file keep their old pointers after this. The next construction sets them
    // anew, so the free functions must not be used in between.
    QuitVHMemory();
}

void SequencerSimulator::PreparePatternData(PatternDataV3_* buffer)
{
    DeletePatternData(buffer);
}

bool SequencerSimulator::StoreSequenceData(const PatternDataV3_* pattern, SequenceDataV3_* out,
                                           const uint16_t* harmonizerWords, int bars)
{
    // The recording holds 32 bars; a longer request would never find its end
    // inside it, and bar 0 as an end would never be reached.
    if (pattern == nullptr || out == nullptr || bars < 1 || bars > RECORDED_SEQ_BAR_NUM)
        return false;

    // The pattern is copied, so the caller's data is not changed by the rendering. The copy
    // replaces the track's whole pattern, including its settings.
    std::memcpy(GetActivePatternData(0), pattern, sizeof(PatternDataV3_));
    // Null keeps the harmonizer words the track already has. The copy takes the full size of the
    // track's array, so the caller must supply that many words.
    if (harmonizerWords != nullptr)
        std::memcpy(gTrackSetting[0].harmonizer, harmonizerWords, sizeof gTrackSetting[0].harmonizer);
    // Has to follow both copies, so that the derived state is built from the new data before the
    // first tick.
    UpdateInnerVarisForPC();

    // Stopped ticks: the running-direction tables are recalculated and the
    // transports reset to the first step of the running order.
    for (int i = 0; i < kSettleTicks; ++i)
        RunInterruptProc();

    // No control acts during a rendering, so a track that holds nothing now
    // plays nothing to its end; the tick passes over it.
    gIdleTrackBit = idleTracks();

    SetTransportState(kTransportPlaying);

    // Bar indices count from 0, so a request for 4 bars ends in bar 3. The range check above keeps
    // this subtraction from wrapping.
    const uint32_t lastBar = static_cast<uint32_t>(bars - 1);
    bool endRequested = false;
    for (int counter = 0;; ++counter)
    {
        if (counter >= kMaxRenderTicks)
        {
            // The idle bits describe this pattern only. Left set, they would make later ticks pass
            // over tracks that may hold notes by then.
            gIdleTrackBit = 0;
            return false;
        }
        // Step 15 is the last of the bar's 16 steps: for 2 bars the request is raised in bar 1,
        // step 15. That step can last for several ticks, and endRequested makes sure the request
        // is raised just once.
        if (!endRequested && static_cast<uint32_t>(gPureTransport.master.barIndex) == lastBar &&
            gPureTransport.master.stepIndex == 15)
        {
            // Switch the recorder to time-warp mode at the next bar start.
            gTimeWarpModeChangeReq = 1;
            endRequested = true;
        }
        RunInterruptProc();
        // The request flag doubles as the answer: once it is back at 0 after a tick, the mode
        // change has been taken and the recording is complete up to the last bar.
        if (endRequested && gTimeWarpModeChangeReq == 0)
            break;
    }

    // Closing ticks: the notes still sounding get their note-offs at the
    // start of the bar after the last one.
    for (int i = 0; i < kSettleTicks; ++i)
        RunInterruptProc();

    // Reached only when the end was found. The recording is read after the closing ticks, so that
    // it includes the late note-offs.
    gIdleTrackBit = 0;
    GetRecordedSeq(out);
    return true;
}
