// Stand-ins for engine modules that are not built yet. The engine set-up
// calls every module's initialiser; until a module exists its initialiser
// here does nothing (or, for the blank-pattern writers, writes the blank
// values the pattern record fixes). Each module's owner deletes its entries
// here when the module arrives.

#include "engine/Arpeggiator.h"
#include "engine/EngineShared.h"
#include "engine/Harmonizer.h"
#include "engine/MidiOutputLayer.h"
#include "engine/NotePipeline.h"
#include "engine/PendingModules.h"
#include "engine/Scale.h"
#include "engine/SpeedControl.h"
#include "engine/StepTrigger.h"
#include "engine/Swing.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"
#include "engine/Utility.h"

#include <cstring>

// ---- transport (tick, tempo, fixed length) ----
TransportPosition gPureTransport {};
uint16_t gAllNoteOffReq = 0;
uint8_t gRemainDivideCountInCurrentStep[16] {};
uint8_t gRemainDivideCountInCurrentStep_Slip[16] {};
uint32_t gTransportState = 0;
int16_t gBpmAsX10 = 1200;
uint8_t gCountSinceBeatUpdated = 0;
uint8_t gCountSinceStepUpdated[16] {};
uint8_t gCountSinceTrackTriggered[16] {};
void InitUIKeyDescriptors() {}
void RunInterruptProc() {}
void InitInterruptProc(uint8_t*) {}
void InitSequencerTransport() {}
void SetTransportState(uint32_t) {}
void InitNudge() {}
void InitBpm(ControlHandler*) {}
void SetBpmForProject(int32_t bpmAsX10) { gBpmAsX10 = static_cast<int16_t>(INT_LIMIT(300, 3000, bpmAsX10)); }
void InitFixedLengthCallback(ControlHandler*) {}
void InitFixEndDataRelatedPatternData(uint8_t* fixEndBytes)
{
    fixEndBytes[0] = 0;   // off
    fixEndBytes[1] = 16;  // one bar of master steps
}
void SetFixEndState(int32_t, int32_t) {}
void AddFixEndLength(int32_t, int32_t) {}
void UpdateAccordingToFixEndState(int32_t, const uint8_t*) {}
void UpdateAccordingToFixEndLength(int32_t, const uint8_t*) {}
void UpdateFixedLengthDisp(int32_t) {}

// ---- step trigger and probability ----
void InitSequencerTrigger() {}
void InitProbabilityTrigger(uint8_t*, ControlHandler*) {}
void InitProbabilityTriggerDataRelatedPatternData(uint8_t* probabilityBytes)
{
    probabilityBytes[0] = 50;  // percent
    probabilityBytes[1] = 0;   // off
}
void UpdateProbabilityDisp(int32_t) {}

// ---- note pipeline (preview) ----
void InitMidiNotePreview(uint8_t*) {}

// ---- time-warp recorder ----
uint8_t gTimeWarpModeChangeReq = 0;
void InitTimeWarp(ControlHandler*, uint8_t*) {}
void GetRecordedSeq(SequenceDataV3_*) {}

// ---- MIDI output layer and undo request ----
uint8_t gMidiSendBuf[TRACK_NUM][MIDI_SEND_BUF_SIZE] {};
void InitUndo() {}

// ---- roll ----
void StartAutomationRollRec() {}

// ---- device menus (utility, quantize, popups, chord, track-settings menu) ----

// ---- scale and pad scale ----
void InitUIPadScale(uint8_t*) {}
void InitScale(uint8_t*, uint8_t*, ControlHandler*, ControlHandler*) {}
void InitScaleKeyDataRelatedPatternData(uint8_t* scaleBytes)
{
    scaleBytes[0] = 0;  // scale type
    scaleBytes[1] = 0;  // key
}
void UpdateAccordingToCurrentScaleKey(int32_t, int32_t, int32_t) {}

// ---- transpose and harmonizer ----
void InitTranspose() {}
void InitHarmonizer(uint8_t*, ControlHandler*, ModeManagerRecord*) {}
void InitHarmonizerBtn(uint16_t* words, uint8_t mask)
{
    // Factory chord presets 0, 2, 1, 4, 3 and 10.
    static constexpr uint16_t kPresets[HARMONIZER_WORD_NUM] = { 0x4700, 0x47A0, 0x3700, 0x37A0, 0x47B0, 0x37AE };
    for (int i = 0; i < HARMONIZER_WORD_NUM; ++i)
        if ((mask & (1u << i)) != 0)
            words[i] = kPresets[i];
}

// ---- arpeggiator ----
void InitArp(uint8_t*, uint8_t*, ControlHandler*) {}
void InitArpDataRelatedPatternData(uint8_t* arpBytes)
{
    // Bytes 3604..3615 of the pattern: on, octaves, gate, (gap), rate, type.
    arpBytes[0] = 0;
    arpBytes[1] = 1;
    arpBytes[2] = 100;
    const uint32_t rate = 5;
    const uint32_t type = 0;
    std::memcpy(arpBytes + 4, &rate, sizeof rate);
    std::memcpy(arpBytes + 8, &type, sizeof type);
}
void ResetArpHoldingRelation(int32_t) {}
void UpdateArpSettingDisp() {}

// ---- swing and groove bend ----
void InitSwing(uint8_t*, uint8_t*, ControlHandler*) {}
void InitSwingDataRelatedPatternData(uint8_t* swingByte) { swingByte[0] = 0; }
void UpdateAccordingToCurrentSwingValue(int32_t) {}
void UpdateSwingDisp(int32_t) {}
void InitGrooveBend(uint8_t*, uint8_t*, ControlHandler*) {}

// ---- speed control and speed modulation ----
void InitCosineTable() {}
void InitSpeedCtrl() {}
void InitSpeedMod(uint8_t*, uint8_t*, ControlHandler*) {}
void InitSpeedModDataRelatedPatternData(uint8_t* speedModBytes)
{
    speedModBytes[0] = 0;   // type
    speedModBytes[1] = 16;  // rate
    speedModBytes[2] = 64;  // depth
}
void UpdateSpeedModeDisp(int32_t) {}
void StartAutomationSpeedCtrlRec() {}
