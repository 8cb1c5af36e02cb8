#pragma once

// Time-warp recorder: per track a ring of the last 32 bars the engine
// played, as sequence blocks. Events leave the note pipeline and the step
// trigger with the master position at which they left, wait in rings and are
// written into the bar being recorded by the next TimeWarpTask. A rendering
// copies track 0's eight blocks out.

#include "engine/EngineShared.h"
#include "engine/PatternData.h"

#include <cstdint>

constexpr int TIME_WARP_BLOCK_NUM = 64;
constexpr int TIME_WARP_BAR_POSITIONS = 32;
constexpr int TW_NOTE_RING_SIZE = 128;
constexpr int TW_CC_RING_SIZE = 80;
constexpr int TW_CVSLIDE_RING_SIZE = 16;
// Open notes per track: a step's notes can start while the notes they
// replace are still open (note-ons are reported in note order, eight events a
// call), so room for two full steps of eight.
constexpr int TW_OPEN_NOTES_PER_TRACK = 16;

struct TimeWarpNoteReservation
{
    uint16_t bar;
    uint8_t step;
    uint8_t offset;
    uint8_t eighth; // position inside the step in eighths, 0..7
    uint8_t note;
    uint8_t velocity; // 0 = note-off
    uint8_t track;
};
static_assert(sizeof(TimeWarpNoteReservation) == 8, "note reservation is 8 bytes");

struct TimeWarpCcReservation
{
    uint16_t bar;
    uint8_t step;
    uint8_t lane;
    uint8_t value;
    uint8_t track;
};
static_assert(sizeof(TimeWarpCcReservation) == 6, "controller reservation is 6 bytes");

struct TimeWarpCvSlideReservation
{
    uint16_t bar;
    uint8_t step;
    uint8_t track;
};
static_assert(sizeof(TimeWarpCvSlideReservation) == 4, "slide reservation is 4 bytes");

// A note whose note-on was recorded and whose note-off has not come yet.
struct RecordMetaInfo
{
    uint8_t blockIndex; // relative to the track: record position / 4 at the note-on
    uint8_t note;
    uint8_t stepInBlock;
    uint8_t slot;
    uint16_t bar;   // bar of the note-on
    uint8_t eighth; // eighth of the note-on
    uint8_t unused;
};
static_assert(sizeof(RecordMetaInfo) == 8, "open-note entry is 8 bytes");

extern SequenceDataV3_* m_TimeWarpSeq[TIME_WARP_BLOCK_NUM];
extern uint8_t m_RecordPosIndex; // bar position being recorded, 0..31
extern uint16_t m_RecordedBit;   // bit r: position r completed (0..15 only)

// The master position of the current call.
extern uint16_t m_pureTransportBarIndex;
extern uint8_t m_pureTransportStepIndex;
extern uint8_t m_pureTransportOffsetIndex;
extern uint8_t m_pureTransportPosInStep;

extern TimeWarpNoteReservation m_TimeWarpUpdateProcReservationsOnNote[TW_NOTE_RING_SIZE];
extern TimeWarpCcReservation m_TimeWarpUpdateProcReservationsOnCC[TW_CC_RING_SIZE];
extern TimeWarpCvSlideReservation m_TimeWarpUpdateProcReservationsOnCVSlide[TW_CVSLIDE_RING_SIZE];
extern uint16_t TW_ON_NOTE_FROM;
extern uint16_t TW_ON_NOTE_TO;
extern uint16_t TW_ON_CC_FROM;
extern uint16_t TW_ON_CC_TO;
extern uint16_t TW_ON_CVSLIDE_FROM;
extern uint16_t TW_ON_CVSLIDE_TO;

extern RecordMetaInfo m_RecordMetaInfo[16][TW_OPEN_NOTES_PER_TRACK];
extern uint16_t m_RecordMetaInfoBit[16];

extern uint8_t gTimeWarpMode;          // 0 recording, 1 time-warp mode (the ring is held)
extern uint8_t gTimeWarpModeChangeReq; // 1 switch on, 2 switch off, carried out by the tick
extern uint8_t gTimeWarpPreviewState;
extern uint8_t gTimeWarpPreviewStartReq;
extern uint8_t gTimeWarpPreviewStartReqPadIndex; // 255 none
extern uint8_t gTimeWarpPreviewSwitchReq;
extern uint8_t gTimeWarpReadLength; // bars previewed, 1..4
extern uint8_t gTimeWarpDispReadLength;
extern uint8_t gTimeWarpReadLengthChangeReq;
extern uint8_t m_ReadStartPadIndex;
extern uint8_t m_LastPreviewPadIndex; // 255 none
extern uint8_t gTimeWarpAllClearReq;
extern uint8_t gTimeWarpClearReq;
extern uint8_t m_SaveReq;
extern uint8_t m_SaveExeReq;
extern uint8_t m_SaveTrackIndex;
extern uint8_t m_SavePadIndex;

// area: the time-warp record area of the virtual RAM (64 sequence blocks).
void InitTimeWarp(ControlHandler* handlerSlot, uint8_t* area);
void AllClearTimeWarpSeqInternal();
// Copies track 0's 8 record blocks into out.
void GetRecordedSeq(SequenceDataV3_* out);

void PrepareUpdateTimeWarpOnSend(uint16_t bar, uint8_t step, uint8_t offset, uint8_t eighth);
int32_t UpdateRecordPosition();
void UpdateTimeWarpOnSendNote(int32_t track, uint8_t note, uint8_t velocity);
void UpdateTimeWarpOnSendCC(int32_t track, int32_t lane, uint8_t value);
void UpdateTimeWarpOnSendCVSlide(int32_t track);
void TimeWarpTask();

// The device's preview of the ring.
void SetTimeWarpMode(uint8_t mode);
void StartPreviewTimeWarp(uint8_t pad);
void SetTimeWarpPreviewState(uint8_t state);
void ApplyReadLength();
int32_t PreparePreviewTimeWarp();
void PreviewTimeWarp(int32_t track);
int32_t KuruponTimeWarpTask(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                            uint8_t track, uint8_t unused2);
