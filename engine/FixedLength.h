#pragma once

// Fixed length: a track restarts every L steps of the master clock.

#include "engine/EngineShared.h"

#include <cstdint>

// Fixed length, counted in steps of the master clock.
extern uint8_t gFixEndInternalDatas[16]; // bit 0 on, bits 1..7 length
extern uint8_t gFixEndCount[16];
extern uint16_t gFixEndRestartReservationBit;
extern uint16_t gFixEndLengthChangeReservationBit;

// Fixed length.
void SetFixEndState(int32_t track, int32_t on);
void AddFixEndLength(int32_t track, int32_t delta);
void UpdateAccordingToFixEndState(int32_t track, const uint8_t* fixEndBytes);
void UpdateAccordingToFixEndLength(int32_t track, const uint8_t* fixEndBytes);
int32_t ApplyFixEndRestartReservation(int32_t track);
void UpdateFixedLengthDisp(int32_t track);
int32_t fixed_length_pushenc_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                                  uint8_t track, uint8_t unused2);
void InitFixedLengthCallback(ControlHandler* handlerSlot);
void InitFixEndDataRelatedPatternData(uint8_t* fixEndBytes);
