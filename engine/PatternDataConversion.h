#pragma once

// Upgrade of patterns stored by earlier versions (1 and 2) to the current
// record, as the store loads them.

#include "engine/PatternData.h"

#include <cstdint>

// pattern: a stored pattern of any version, rewritten in place when it was
// upgraded (1) and left alone otherwise (0); work: a 4096-byte work slot;
// trackSetting: the track's settings record as stored (64 bytes, any version).
int32_t ConvertPatternData(PatternDataV3_* pattern, PatternDataV3_* work, const uint8_t* trackSetting);
