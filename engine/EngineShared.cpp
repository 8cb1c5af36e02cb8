#include "engine/EngineShared.h"

// The blocks the device firmware hands its modules, and the active-pattern
// pointers; the engine's set-up fills them (SequencerSimulator.cpp).
ShareRam share_ram;
ShareSram share_sram;
ShareOled share_oled;

PatternDataV3_** gActivePtnData[TRACK_NUM];
PatternDataV3_** gCurrentTrkPtnData[PATTERN_NUM_PER_TRACK];
uint8_t gPatternChangeQuantize = 0;
float gNormalizedMidi[128];
uint8_t gNNOverCount = 200;
uint8_t gDispPatternPageIndex[TRACK_NUM];
