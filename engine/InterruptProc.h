#pragma once

// The engine's tick and the request descriptors it takes from the device's
// controls. One call of RunInterruptProc stands for 2 ms of playback.

#include <cstdint>

// Control request descriptors: a code and an argument; the code rests at the
// descriptor's idle value until a device control posts a request.
struct UIKeyDescriptor
{
    int32_t code;
    int32_t arg;
};
// The code each descriptor rests at while no request is posted, grouped by
// the device control that posts to it; a request is a code just above it.
enum : int32_t
{
    kIdleTransport = -1000,
    kIdleRec = -1100,
    kIdlePushPot = -1200,
    kIdleTimeWarp = -1300,
    kIdleArp = -2000,
    kIdleSwing = -2100,
    kIdleRunDireType = -2200,
    kIdleRunDireRev = -2300,
    kIdleRunDireAlt = -2400,
    kIdleGrooveBend = -2500,
    kIdleSpeedCtrl = -2600,
    kIdleRoll = -2700,
    kIdleTriDot = -2800,
    kIdleRelatedToPtn = -3000,
    kIdleScale = -3100,
    kIdleRandomizer = -3200,
    kIdlePage = -4000,
    kIdlePadSync = -4200,
    kIdlePadAsync = -4300,
    kIdlePadPlusAsync = -4400,
    kIdleHarmonizer = -4500,
    kIdleHarmonizerEdit = -4600,
    kIdleEncSync = -5000,
    kIdleEncAsync = -5100,
    kIdleInterpolation = -5200,
    kIdleFixEnd = -5300,
    kIdleUnSoloMuteAllTrack = -5400
};

// Pattern requests of the device's controls (carried out at the boundaries
// of the master clock).
enum : int32_t
{
    kReqChangeTrackPattern = -2992,
    kReqChangeAllPatterns = -2972,
    kReqPatternSetStep = -2968,
    kReqApplyPatternSet = -2966
};

extern UIKeyDescriptor gDescFromUIKey_Transport;
extern UIKeyDescriptor gDescFromUIKey_FixEnd;
extern UIKeyDescriptor gDescFromUIKey_GrooveBend;
extern UIKeyDescriptor gDescFromUIKey_SpeedCtrl;
extern UIKeyDescriptor gDescFromUIKey_Swing;
extern UIKeyDescriptor gDescFromUIKey_TriDot;
extern UIKeyDescriptor gDescFromUIKey_Roll;
extern UIKeyDescriptor gDescFromUIKey_RelatedToPtn;
extern UIKeyDescriptor gDescFromUIKey_Rec;
extern UIKeyDescriptor gDescFromUIKey_PushPot;
extern UIKeyDescriptor gDescFromUIKey_TimeWarp;
extern UIKeyDescriptor gDescFromUIKey_Arp;
extern UIKeyDescriptor gDescFromUIKey_RunDireType;
extern UIKeyDescriptor gDescFromUIKey_RunDireRev;
extern UIKeyDescriptor gDescFromUIKey_RunDireAlt;
extern UIKeyDescriptor gDescFromUIKey_Scale;
extern UIKeyDescriptor gDescFromUIKey_Randomizer;
extern UIKeyDescriptor gDescFromUIKey_Page;
extern UIKeyDescriptor gDescFromUIKey_Harmonizer;
extern UIKeyDescriptor gDescFromUIKey_HarmonizerEdit;
extern UIKeyDescriptor gDescFromUIKey_EncSync;
extern UIKeyDescriptor gDescFromUIKey_EncAsync;
extern UIKeyDescriptor gDescFromUIKey_Interpolation;
extern UIKeyDescriptor gDescFromUIKey_UnSoloMuteAllTrack;
extern UIKeyDescriptor gDescFromUIKey_PadSync[16];
extern UIKeyDescriptor gDescFromUIKey_PadAsync[16];
extern UIKeyDescriptor gDescFromUIKey_PadPlusAsync[16];

// Puts every control request descriptor at its idle value.
void InitUIKeyDescriptors();

// Tracks the tick passes over. A track may be marked only while it holds no
// note, controller value or slide, sounds nothing and waits for nothing, and
// nothing can change that: then its work changes nothing but its own
// transports, which nothing else reads. An off-line rendering marks such
// tracks; set-up clears the mark.
extern uint16_t gIdleTrackBit;

// The tick: one call stands for 2 ms of playback.
void RunInterruptProc();
void InitInterruptProc(uint8_t* feelingSettings);
// The step editing's defaults and the tracks' sub-step counts, set up with the tick.
void InitSequencerStepEdit();
