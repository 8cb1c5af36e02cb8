#pragma once

// Device menus: the settings block and its tables, the project category,
// quantize, popups, chord selector and track-settings menu initialisers.

#include "engine/EngineShared.h"

#include <cstdint>

struct ProjectInfo;

void InitUtility(uint8_t* settingsBlock, uint8_t* menuState, ModeManagerRecord* modeArea, uint8_t* displayArea,
                 uint8_t* displayBuffer, ControlHandler* handlerSlot);
void InitUtilProject(ProjectInfo** projectRecordSlot);
void InitQuantize(uint8_t* displayArea, ControlHandler* handlerSlot);
void InitEncCallback(ControlHandler* handlerSlot);
void InitChord(ControlHandler* handlerSlot);
void InitTrackSetting(uint8_t* shiftKeyArea, uint8_t* displayArea, uint8_t* editorDisplayArea,
                      ControlHandler* handlerSlot);
int32_t IsUpdatingSettingsIdle();
int32_t unit_system_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                         uint8_t track, uint8_t unused2);
int32_t project_ram_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                         uint8_t track, uint8_t unused2);
