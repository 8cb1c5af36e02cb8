#pragma once

// Groove bend: a link of each track's chain of transports that pushes the
// track's position up to one step earlier or later, from the live control
// or from the automation stored per sixth of a step.

#include "engine/EngineShared.h"

#include <cstdint>

constexpr uint8_t GROOVE_BEND_CENTRE = 64;

extern uint8_t gGrooveBendValue[16];        // live value, 64 no bend
extern uint8_t m_grooveBendReservation[16]; // value the live value glides to
extern uint16_t m_reservedTrackIndexBit;    // tracks with a pending reservation

void InitGrooveBend(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot);
void SetGrooveBendValue(int32_t track, uint8_t value);
void ApplyGrooveBendReservation(int32_t track);
// The bend value read from the automation.
uint8_t GetGrooveBendAutomationValue(int32_t track);

void CalcGrooveBendTransport(int32_t track);

int32_t groovebend_popup_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                              uint8_t track, uint8_t unused2);
