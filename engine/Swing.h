#pragma once

// Swing and groove bend.

#include "engine/EngineShared.h"

#include <cstdint>

void InitSwing(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot);
// swingByte: the pattern's swing byte.
void InitSwingDataRelatedPatternData(uint8_t* swingByte);
void UpdateAccordingToCurrentSwingValue(int32_t track);
void UpdateSwingDisp(int32_t track);
void InitGrooveBend(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot);

// Links of the transport chain and their reservations.
void CalcSwingTransport(int32_t track);
void CalcGrooveBendTransport(int32_t track);
void ApplyGrooveBendReservation(int32_t track);
void SetGrooveBendValue(int32_t track, uint8_t value);
void AddSwingValue(int32_t track, int8_t delta);
