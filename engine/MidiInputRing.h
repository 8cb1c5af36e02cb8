#pragma once

// Notes arriving from the device's MIDI inputs, queued by its MIDI receiver
// and played (and recorded) on the selected track by the tick.

#include <cstdint>

constexpr int32_t MIDI_HO_NOTE_BUFF_NUM = 256;

struct MidiHoNote
{
    uint8_t note;
    uint8_t velocity; // 0 = note off
};

extern MidiHoNote gMidiHoNoteBuff[MIDI_HO_NOTE_BUFF_NUM];
extern uint32_t gMidiHoNoteIndexRead;  // used modulo 256
extern uint32_t gMidiHoNoteIndexWrite; // used modulo 256

void RecMidiHoNote(int32_t playing);
void InitMidiReceiveManager();
