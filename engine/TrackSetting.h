#pragma once

// Track settings: the 64-byte record of each of the 16 tracks, reading and
// upgrading the project's records, mute/solo and pattern sets.

#include "engine/EngineDefs.h"
#include "engine/EngineShared.h"

#include <cstddef>
#include <cstdint>

// Version-3 layout (the engine's own and the project's). The bit field at
// byte 8 is one little-endian 64-bit word, bit-fields allocated from bit 0.
struct TrackSetting
{
    char signature[8];       // "trkNNV3" + NUL, NN = track + 1
    uint64_t outPort : 5;    // 0 none, 1..5
    uint64_t outChannel : 4; // 0..15
    uint64_t mute : 1;
    uint64_t solo : 1;
    uint64_t color : 4;
    uint64_t selectedPattern : 6; // bits 19-20: its page
    uint64_t seqSpeed : 4;        // speed index taken over by old patterns
    uint64_t kept25 : 7;
    uint64_t kept32 : 7;
    uint64_t kept39 : 7;
    uint64_t kept46 : 7;
    uint64_t kept53 : 7;
    uint64_t mono : 1;
    uint64_t kept61 : 3;   // left as they were
    uint8_t delay;         // 16, 0..63
    uint8_t bankSelectMsb; // 0..127, 255 none
    uint8_t bankSelectLsb;
    uint8_t programChange;
    char name[32];                            // 20, NUL-terminated
    uint16_t harmonizer[HARMONIZER_WORD_NUM]; // 52
};
static_assert(sizeof(TrackSetting) == 64, "TrackSetting size");
static_assert(offsetof(TrackSetting, delay) == 16, "TrackSetting layout");
static_assert(offsetof(TrackSetting, bankSelectMsb) == 17, "TrackSetting layout");
static_assert(offsetof(TrackSetting, bankSelectLsb) == 18, "TrackSetting layout");
static_assert(offsetof(TrackSetting, programChange) == 19, "TrackSetting layout");
static_assert(offsetof(TrackSetting, name) == 20, "TrackSetting layout");
static_assert(offsetof(TrackSetting, harmonizer) == 52, "TrackSetting layout");

constexpr int TRACK_SETTING_SIZE = 64;

extern TrackSetting gTrackSetting[TRACK_NUM];
extern uint16_t gMuteTrackBit;
extern uint16_t gSoloTrackBit;
extern uint16_t gOutableTrackBitForSound;
extern uint16_t gOutableTrackBitForView;
extern uint16_t gCvGateBit;
extern uint16_t gReqSendBankAndProgBit;
extern uint8_t m_lastLowestNN[TRACK_NUM]; // 241 = none
extern uint8_t gProhibitMidiOut[TRACK_NUM];
extern uint32_t gTrackDelayPpq[TRACK_NUM];
extern uint8_t gCurTRK;
extern uint8_t m_trackOutPortChangeReservation;
extern uint8_t m_reservedTrackIndexForOutPortChange; // 240 none
extern uint8_t m_trackOutChChangeReservation;
extern uint8_t m_reservedTrackIndexForChChange; // 240 none
extern uint8_t* stpPtnSet;                      // 16 sets x 16 tracks in the project record
extern uint8_t* stPtnSetInfo;

// Record and signature. record points at 8 or more readable bytes.
int32_t GetTrackSettingSignatureVersion(const void* record);
void _initTrackSettingSignature(int32_t track);
void _initTrackSettings(int32_t track);
void InitTrackSettings();
void ReadTrackSettingFromProject();
void UpdateAccordingToCurrentTrackSetting(int32_t track);
void InitTrack(uint8_t* shiftKeyArea, uint8_t* displayArea, ControlHandler* handlerSlot);
void InitTrackMute(ControlHandler* handlerSlot);
int32_t GetSelectedPatternIF(int32_t track);
int32_t GetSelectedTrackIF();
char* GetTrackNamePointerForEdit(int32_t track);
void UpdateTrackSettingDisp(); // the track-settings menu reloads (menu module)
int32_t trk_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed, uint8_t track,
                 uint8_t unused2);

// Setters on gTrackSetting[track].
void SetMuteTrack(int32_t track, int32_t value);
void SetSoloTrack(int32_t track, int32_t value);
void SetTrackColor(int32_t track, int32_t value);
void AddTrackColor(int32_t track, int32_t value);
void SetMonoTrack(int32_t track, int32_t value);
void AddMonoTrack(int32_t track, int32_t value);
void SetTrackDelay(int32_t track, int32_t value);
void AddTrackDelay(int32_t track, int32_t value);
void SetBankSelectMsb(int32_t track, int32_t value);
void SetBankSelectLsb(int32_t track, int32_t value);
void SetProgramChange(int32_t track, int32_t value);
void AddBankSelectMsb(int32_t track, int32_t value);
void AddBankSelectLsb(int32_t track, int32_t value);
void AddProgramChange(int32_t track, int32_t value);

// Pattern sets.
void InitPatternSet();
void ClearAllPatternSet(uint8_t* table);
int32_t IsPatternSetTrackMuted(int32_t set, int32_t track);
