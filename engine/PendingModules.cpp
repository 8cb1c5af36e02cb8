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
// Only read while the device's pad-delete function runs; stays empty here.
uint8_t gPadScaleIndexCorrespondingToNN[128] {};
// Pass-through until the scale module lands: every note stays on its pitch.
void CalcNNSclBit(int32_t)
{
    gNoteOnStatNNSclBit = gNoteOnStatNNArpBit;
    gNoteOnEdgeNNSclBit = gNoteOnEdgeNNArpBit;
}
// Pass-through until the scale module lands: output notes are their own origin.
uint8_t GetNNWithoutScaleKey(int32_t, uint8_t note) { return note; }
void ScaleTask() {}
void UIPadScaleTask() {}

// ---- transpose and harmonizer ----
void InitTranspose() {}
int8_t gRelativeValueFromTransposeToOrigNN[16] {};
uint16_t gZeroedTransposeBit = 0;
uint8_t gLowestNoteOnStateNN[16] {};
// Pass-through until the transpose module lands: no transpose.
void CalcNNTspBit(int32_t track)
{
    gNoteOnStatNNTspBit[track] = gNoteOnStatNNTrgBit_now[track];
    gNoteOnEdgeNNTspBit = gNoteOnEdgeNNTrgBit[track];
    gRelativeValueFromTransposeToOrigNN[track] = 0;
}
// Pass-through until the harmonizer module lands: no harmony notes.
void CalcNNHrmBit(int32_t track)
{
    gNoteOnStatNNHrmBit = gNoteOnStatNNTspBit[track];
    gNoteOnEdgeNNHrmBit = gNoteOnEdgeNNTspBit;
}
// Until the transpose module lands there is no transpose to report.
int32_t GetTransposeValue(int32_t) { return 0; }
void ApplyTransposeReservation(int32_t) {}
void ApplyHarmonizerIndexReservation(int32_t) {}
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
uint16_t gArpNoteSwitchCrossingOverBit = 0;
// Pass-through until the arpeggiator lands: the held notes play together.
void CalcNNArpBit(int32_t)
{
    gNoteOnStatNNArpBit = gNoteOnStatNNHrmBit;
    gNoteOnEdgeNNArpBit = gNoteOnEdgeNNHrmBit;
}
void ObserveArpApplying(int32_t, int32_t) {}
void UpdateArpSettingDisp() {}

// ---- swing and groove bend ----
void InitSwing(uint8_t*, uint8_t*, ControlHandler*) {}
void InitSwingDataRelatedPatternData(uint8_t* swingByte) { swingByte[0] = 0; }
void UpdateAccordingToCurrentSwingValue(int32_t) {}
void UpdateSwingDisp(int32_t) {}
void InitGrooveBend(uint8_t*, uint8_t*, ControlHandler*) {}
// Pass-through until the swing module lands: swing 0 keeps the offset transport.
void CalcSwingTransport(int32_t track) { gSwingTransport[track] = gOffsetTransport[track]; }
// Pass-through until the groove-bend module lands: no bend.
void CalcGrooveBendTransport(int32_t track) { gGrooveBendTransport[track] = gSpeedModTransport[track]; }
void ApplyGrooveBendReservation(int32_t) {}
void SetGrooveBendValue(int32_t, uint8_t) {}
void AddSwingValue(int32_t, int8_t) {}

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
uint8_t gSpeedCtrlState[16] {};
uint8_t gAutomationState[16] {};
uint16_t gIsSpeedCtrlReleased = 0;
// Pass-through until the speed-modulation module lands: no modulation.
void CalcSpeedModTransport(int32_t track) { gSpeedModTransport[track] = gSwingTransport[track]; }
// Pass-through until the speed-control module lands: normal speed.
void CalcSpeedCtrlTransport(int32_t track, int32_t) { gSpeedCtrlTransport[track] = gGrooveBendTransport[track]; }
void ApplySpeedCtrlHalfDoubleReservation(int32_t) {}
void ApplySpeedCtrlGateHoldReservation(int32_t) {}
void ApplySpeedCtrlAutomation(int32_t) {}
void SetSpeedCtrlState(int32_t, int32_t) {}
void SetSpeedCtrlStateImmediately(int32_t, int32_t) {}
void StartAutomationSpeedCtrl() {}
