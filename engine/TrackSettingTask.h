#pragma once

// The device's track-settings menu: name, mono, colour, delay, bank select
// and program change of the selected track.

#include "engine/CharEditor.h"
#include "engine/EngineShared.h"

#include <cstdint>

enum : int32_t
{
    kTrkSetName = 0,
    kTrkSetMono,
    kTrkSetColor,
    kTrkSetDelay,
    kTrkSetBankMsb,
    kTrkSetBankLsb,
    kTrkSetProgram,
    kTrkSetItemNum
};

constexpr int32_t TRACK_NAME_SIZE = 32;

struct TrackSettingMenuState
{
    uint8_t level; // 1 the item list, 2 an item being changed
    uint8_t item;
    int32_t valueBefore; // the setting as it was when editing began
    uint8_t reloadReq;   // the name is to be reloaded at the next call
    uint8_t* shiftKeyArea;
    uint8_t* displayArea;
    uint8_t* editorDisplayArea;
};

extern TrackSettingMenuState stTrkSet;
extern CharEditor stTrkRename; // the menu's editor of track names

void InitTrackSetting(uint8_t* shiftKeyArea, uint8_t* displayArea, uint8_t* editorDisplayArea,
                      ControlHandler* handlerSlot);
int32_t trkset_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                    uint8_t track, uint8_t unused2);
