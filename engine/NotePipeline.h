#pragma once

// Note pipeline: the stages that turn triggered notes into output notes.

#include "engine/EngineShared.h"

#include <cstdint>

// deviceSettings: the note-preview settings category (byte 2: step preview).
void InitMidiNotePreview(uint8_t* deviceSettings);
