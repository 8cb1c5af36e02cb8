/*
 * Declares handlers that share one parameter list, so that each can be put in a ControlHandler
 * slot, along with the times and counters of the pop-ups.
 */
#pragma once

// Small device pop-ups that close by themselves after a while, and the
// unit-system screen.

#include "engine/EngineShared.h"

#include <cstdint>

constexpr int32_t FIVE_ENC_POPUP_TIME = 2000; // milliseconds
constexpr int32_t PROJECT_RAM_POPUP_TIME = 3500;

// Milliseconds left, never below 0 after a countdown; loaded by the handler's first call.
extern int32_t m_fiveEncPopupCount;
extern int32_t m_projectRamPopupCount;

int32_t fiveenc_popup_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                           uint8_t track, uint8_t unused2);
void InitEncCallback(ControlHandler* handlerSlot);
int32_t unit_system_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                         uint8_t track, uint8_t unused2);
int32_t project_ram_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                         uint8_t track, uint8_t unused2);
