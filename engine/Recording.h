#pragma once

// Real-time and step recording into the selected track's active pattern, and
// the quantize setting that places a recorded note.

#include "engine/EngineShared.h"
#include "engine/NotePipeline.h"
#include "engine/PatternData.h"

#include <cstdint>

constexpr int32_t REC_NOTE_SLOT_NUM = 8; // notes recorded at the same time
constexpr int32_t STEP_REC_RESERVATION_NUM = 8;
constexpr uint16_t REC_GATE_WHILE_RECORDING = 511;
constexpr float REC_MAX_STEPS = 64.0f; // a recording ends by itself after this long
constexpr uint8_t REC_TRACK_NONE = 240;

// Quantize settings.
enum : uint8_t
{
    kQuantizeOff = 0,      // the note stays where it was played
    kQuantizeHalfStep = 1, // offset 0 or 3 of a step
    kQuantizeStep = 2,     // offset 0 of a step
    kQuantizeTwoSteps = 3, // offset 0 of an even step
    kQuantizeMax = 3
};

// Results of StartRealtimeRec, as the trigger reads them.
enum : int32_t
{
    kRecPlacedAsPlayed = 0, // or nothing recorded
    kRecPlacedBefore = 1,   // at or before the played position
    kRecPlacedAfter = 2,    // after it: the sequence plays the note when it gets there
};

struct StepRecReservation
{
    uint16_t pads;
    uint8_t note;
    uint8_t velocity;
};

extern uint8_t m_recState;                                // recording enabled
extern uint8_t m_quantizeSetting;                         // 0..3
extern uint8_t gIsRealRecordingNowBit;                    // bit k: recording slot k in use
extern MidiNote* m_recordingMidiNote[REC_NOTE_SLOT_NUM];  // note records being recorded
extern float m_recordingPpsSinceStart[REC_NOTE_SLOT_NUM]; // steps since each note began
extern StepRecReservation m_stepRecReservation[STEP_REC_RESERVATION_NUM];
extern uint8_t m_stepRecNum;
extern uint8_t m_isStepRecordingNowBit;
extern uint32_t QuarterNote;                                // default note record 60, 100, 7
extern uint8_t gReqMidiNoteOffForRealtimePlayingTrackIndex; // 240 none
extern NN128Bit gNoteOnStatNNRecBit;                        // notes held during step recording
extern NN128Bit gNoteOnHistNNRecBit;                        // notes struck during step recording
extern uint8_t* stpQuantizeDisplay;

int32_t IsSequenceRecState();
int32_t StartRealtimeRec(uint8_t note, uint8_t velocity);
void StopRealtimeRec(uint8_t note);
void CalcRecordingMidiNoteGateLength();
void ReqStepRec(uint16_t pads, uint8_t note, uint8_t velocity);
void InitQuantize(uint8_t* displayArea, ControlHandler* handlerSlot);
int32_t qt_setting_pushenc_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                                uint8_t track, uint8_t unused2);
void InitSequencerRec();
