#pragma once

// MIDI output layer: per-track send rings, controller values, bank and
// program change, the per-call send report, the device's CV slide
// bookkeeping and the undo request of the recorder's save path. The output
// object stays unset in this application, so nothing leaves the engine.

#include "engine/EngineDefs.h"

#include <cstdint>

namespace juce
{
class MidiOutput;
}

constexpr int MIDI_SEND_BUF_SIZE = 49;
constexpr int DELAY_WAIT_NOTE_NUM = 32;
constexpr int DELAY_WAIT_CC_NUM = 8;

// Per-track send report of what a call sent, for the device's display:
// byte 0 the output port, byte 1 the channel (1 and the track number after
// set-up), note pairs from byte 2, controller pairs from byte 35, bank MSB,
// bank LSB and program at 46..48; 255 = none.
constexpr int MIDI_SEND_BUF_NOTE_FROM = 2;
constexpr int MIDI_SEND_BUF_CC_FROM = 35;
constexpr int MIDI_SEND_BUF_BANK_MSB = 46;
constexpr int MIDI_SEND_BUF_BANK_LSB = 47;
constexpr int MIDI_SEND_BUF_PROGRAM = 48;
extern uint8_t gMidiSendBuf[TRACK_NUM][MIDI_SEND_BUF_SIZE];
extern uint8_t gIndexOfMidiSendNote[TRACK_NUM];
extern uint8_t gIndexOfMidiSendCc[TRACK_NUM];

// Send rings: note, velocity, countdown (255 = free).
extern uint8_t gDelayWaitNote[TRACK_NUM][DELAY_WAIT_NOTE_NUM][3];
extern uint8_t gIndexOfDelayWaitNoteRead[TRACK_NUM];
extern uint8_t gIndexOfDelayWaitNoteWrite[TRACK_NUM];
extern uint8_t gDelayWaitCc[TRACK_NUM][DELAY_WAIT_CC_NUM][3];
extern uint8_t gIndexOfDelayWaitCcRead[TRACK_NUM];
extern uint8_t gIndexOfDelayWaitCcWrite[TRACK_NUM];

extern uint8_t gLastCcValue[TRACK_NUM][MIDI_CC_LANE_NUM];
extern uint8_t gLastSentNoteNumber[TRACK_NUM];
extern uint16_t gMidiOutSignal; // bit t: track t sent something
extern uint16_t gMidiInSignal;
extern juce::MidiOutput* midiOut; // never set here

// CV slide of the device's control-voltage output, per track.
extern uint8_t gCvSlideState[TRACK_NUM]; // 0 idle, 1 started, 2 gliding to a note
void StartCvSlide(int32_t track, int32_t totalStepIndex);
void HandCvSlideNote(int32_t track, uint8_t note);
void EndCvSlide(int32_t track);
// Ends a slide that has glided within the track's current step.
void EndCvSlideOfCurrentStep(int32_t track, int32_t totalStepIndex);

void InitMidiSendBuf();
void InitMidiNoteSendManager();
void InitMidiCcSendManager();
void SendMidiCcMessage(int32_t track, int32_t lane, uint8_t value);
void SetReservedCcToDelayBuf(int32_t track);
void DecAndSendDelayNote(int32_t track);
void DecAndSendDelayCc(int32_t track);
void CloseMidiSendBuf(int32_t track);

// Undo request of the recorder's save path.
struct UndoReqInfo
{
    uint8_t kind; // 0 none; a request has bit 5 set
    uint8_t track;
    uint8_t pattern;
    uint8_t inhibit;
};
extern UndoReqInfo stUndoReqInfo;
extern UndoReqInfo gtUndoDispInfo;

void UndoStorePtn_Paste(int32_t track, int32_t pattern, int32_t kind);
int32_t isUndoComp();
int32_t isUndoDiffInhibit();
void InitUndo();
