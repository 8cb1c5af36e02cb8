#pragma once

// Step trigger and probability: playing a pattern's steps into the trigger
// set of the note pipeline, and counting the notes' gates down.

#include "engine/EngineShared.h"

#include <cstdint>

// The real-time gate: a note held by live playing rather than by a gate.
constexpr float REALTIME_GATE = 2000000.0f;

// Sixths of a step as positions inside the step.
extern const float cOffsetAsPps[6];

extern float gNoteOnStatGateEndPps[16][128]; // gate left, in visible-transport steps
extern uint8_t gNoteOnStatVelocity[16][128];
extern uint8_t gNoteOnStatVelocityOrg[16][128];
// The velocity of a harmony or octave copy whose origin a transpose pushed
// past the end of the track's row: that of the note it was made from, kept by
// the stage that made it until the report reads it. 100 after set-up.
extern uint8_t gNoteOnStatVelocityPastRow[16];
extern uint8_t gPolyphonyTrg[16];               // notes in the trigger set, at most 8
extern uint8_t gNoteOnTriggerCountInOffset[16]; // note-ons since the last offset crossing, at most 8

void InitSequencerTrigger();
void TriggerProgrammedSequenceData(int32_t track, int32_t totalStepIndex);
void GateEndProc(int32_t track, int32_t totalStepIndex, int32_t playing);

void InitProbabilityTrigger(uint8_t* display, ControlHandler* handlerSlot);
// probabilityBytes: the pattern's probability and probability-on bytes.
void InitProbabilityTriggerDataRelatedPatternData(uint8_t* probabilityBytes);
void UpdateProbabilityDisp(int32_t track);
int32_t ApplyProbabilityTrigger(int32_t track);
int32_t probability_edit_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                              uint8_t track, uint8_t unused2);

void MakeMidiNoteOnDatasForTrg(int32_t track, uint8_t note, uint8_t velocity, int32_t realtime, float gate);
void MakeMidiNoteOffDatasForTrg(int32_t track, uint8_t note);
void MakeMidiAllNoteOffDatasForTrg(int32_t track);
void MakeMidiAllNoteOffDatasForAllTrackTrg();
