#pragma once

// Harmonizer: the second stage of the note pipeline. Adds up to four notes
// above a track's lowest held note, from one of the track's six harmonizer
// words (four intervals, one per nibble), chosen by the live harmonizer pad
// or by the harmonizer automation of the visible step. Also the device's
// harmonizer editor.

#include "engine/EngineShared.h"
#include "engine/Transpose.h"

#include <cstdint>

constexpr int HARMONIZER_PRESET_NUM = 24;
constexpr int HARMONIZER_USER_SLOT = 24;
constexpr int HARMONIZER_MAX_POLYPHONY = 8;

// 24 chord presets and the user slot.
extern uint16_t m_presetHarmonizer[HARMONIZER_PRESET_NUM + 1];

extern uint8_t gLowestNoteOnStateNN[16]; // lowest note of the previous pass, 255 none
extern uint8_t gPolyphonyHrm[16];        // notes sounding after the harmonizer

// Live selection and its reservation (made by the device's pad handling).
extern uint32_t m_harmonizerIndexForPlay; // word 0..5, 255 none
extern uint8_t m_reservedTrackIndex;      // 240 none
extern uint8_t m_harmonizerReservation;
extern uint8_t m_trackIndex; // track played or edited, 255 none

// Editor state (device only).
extern uint32_t m_EditHarmonizerIndex; // word being edited, 255 none
extern uint32_t m_EditHarmonizerIndexLast;
extern uint8_t m_HarmonizerTemp[5];  // [0] root 0, [1..4] nibbles 0..3
extern uint16_t m_HarmonizerTempBit; // bit i: interval i present, bit 0 always
extern uint8_t m_assignedHarmonizerName[HARMONIZER_WORD_NUM];
extern uint8_t m_selectedHarmonizerName;
extern uint32_t m_HarmonizerUserName; // 1 when the user slot is offered
extern uint8_t m_stepIndex;           // pad pressed in the editor, 255 none

void InitHarmonizer(uint8_t* displayArea, ControlHandler* handlerSlot, ModeManagerRecord* modeRecord);
// For each bit i (0..5) of mask, words[i] := the factory preset of word i.
void InitHarmonizerBtn(uint16_t* words, uint8_t mask);

void ApplyHarmonizerIndexReservation(int32_t track);
void RecordAutomation(int32_t track);
void CalcNNHrmBit(int32_t track);
void CreateNNHrmBit(int32_t track, uint8_t interval);

// The harmonizer editor (device only).
int32_t harmo_sel_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                       uint8_t track, uint8_t unused2);
void InitUserHarmonizer(int32_t track, int32_t word);
int32_t SetTempHarmonizer(int32_t pad);
