#pragma once

// State every engine module shares: the blocks the device firmware hands its
// modules (control-handler slots, mode record, settings, display areas), the
// active-pattern pointers and the normalised MIDI table. Defined in
// EngineShared.cpp and filled by the engine set-up (SequencerSimulator.cpp).

#include "engine/EngineDefs.h"
#include "engine/PatternData.h"

#include <cstdint>

struct ProjectInfo;

// Commands a control handler receives.
enum e_pushpot_cmd : int32_t
{
    kPushPotNone = 0,
    kPushPotBack = 1,    // back (character editor: cancel)
    kPushPotBackAlt = 2, // back (character editor: delete)
    kPushPotPush = 3,    // push (character editor: finish)
    kPushPotPushAlt = 5, // push (character editor: insert)
    kPushPotUp = 7,
    kPushPotDown = 8,
    kPushPotUpLarge = 9,
    kPushPotDownLarge = 10,
    kPushPotCursorRight = 11,
    kPushPotCursorLeft = 12,
    kPushPotClose = 13,
};

// A device control handler: (first call after the screen opened, command,
// turn amount, unused, milliseconds since the last call, selected track,
// unused) -> 1 when the device is to leave the screen. Installed by the
// initialisers, never called in this application.
typedef int32_t (*ControlHandler)(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                                  uint8_t track, uint8_t unused2);

// Each module with device controls owns one handler slot.
enum eHandlerSlot : int32_t
{
    kHandlerUtility = 0,
    kHandlerBpm,
    kHandlerQuantize,
    kHandlerEncPopup,
    kHandlerFixedLength,
    kHandlerArp,
    kHandlerUnitSystem,
    kHandlerProjectRam,
    kHandlerTimeWarp,
    kHandlerHarmonizer,
    kHandlerProbability,
    kHandlerSpeedMod,
    kHandlerSwing,
    kHandlerScaleA,
    kHandlerScaleB,
    kHandlerChord,
    kHandlerGrooveBend,
    kHandlerTrack,
    kHandlerTrackMute,
    kHandlerTrackSetting,
    kHandlerSlotNum
};

// Pad modes of the mode record that the engine queries.
enum ePadMode : int32_t
{
    kPadModeNormal = 0,
    kPadModeEdit = 1, // pads held delete what the sequence passes
    kPadModeStepRec = 2,
    kPadModeRealtimeRec = 3,
    kPadModeDetailFunc = 4,
};

// The device's mode manager record. Cleared at set-up; nothing changes it
// in this application.
struct ModeManagerRecord
{
    int32_t menuMode;       // 5: the settings menu's category-jump mode
    int32_t deviceMode;     // read by the harmonizer
    int32_t settingsUpdate; // 0 idle; 3 asks for a settings refresh
    int32_t padMode;        // ePadMode
    uint16_t deleteNotePadBitmap;
    uint16_t deleteHarmonizerPadBitmap;
    uint16_t stepRecPadBitmap;
    uint16_t pressedPadBitmap;
    uint8_t keyVsPad[12]; // 1 followed by eleven 0 after set-up
};

constexpr int SHARED_UTILITY_SIZE = 220; // settings block: markers at 0 and 216
constexpr int SHARED_AREA_SIZE = 256;    // each key, pad, LED or display area

// share_ram: project record and RAM table pointers, device value areas.
struct ShareRam
{
    ProjectInfo* pProjectInfo;    // filled by InitProjectRam
    PatternDataV3_** pPtnRamInfo; // filled by InitProjectRam
    uint8_t projectLoaded;        // flag handed to InitProjectRam
    uint8_t calibrationPad;
    uint8_t calibrationFader;
    uint8_t shiftKeyArea[SHARED_AREA_SIZE];
    uint8_t keyArea[SHARED_AREA_SIZE];
    uint8_t padArea[SHARED_AREA_SIZE];
    uint8_t velocityArea[SHARED_AREA_SIZE];
    uint8_t padBitmapArea[SHARED_AREA_SIZE];
    uint8_t faderArea[SHARED_AREA_SIZE];
    uint8_t encoderArea[SHARED_AREA_SIZE];
    uint8_t ledArea[SHARED_AREA_SIZE];
    uint8_t valueArea[SHARED_AREA_SIZE];
};

// share_sram: mode record, device settings, menu state and handler slots.
struct ShareSram
{
    ModeManagerRecord modeManager;
    alignas(4) uint8_t sharedUtl[SHARED_UTILITY_SIZE]; // settings block (utility menu)
    alignas(8) uint8_t sharedGlb[SHARED_AREA_SIZE];    // utility menu state
    ControlHandler handlers[kHandlerSlotNum];
};

// share_oled: display buffers, written but never shown here.
struct ShareOled
{
    alignas(8) uint8_t displayArea[SHARED_AREA_SIZE];
    alignas(8) uint8_t editorDisplayArea[SHARED_AREA_SIZE];
    alignas(8) uint8_t displayBuffer[SHARED_AREA_SIZE];
    alignas(8) uint8_t popupArea[SHARED_AREA_SIZE];
};

extern ShareRam share_ram;
extern ShareSram share_sram;
extern ShareOled share_oled;

// Address of the settings category c (1..12) inside the settings block.
inline uint8_t* GetSharedUtilityCategory(int category)
{
    return share_sram.sharedUtl + 5 + 16 * (category - 1);
}

// Track t's active pattern is *gActivePtnData[t] (RAM table entry 1 + t);
// the selected track's patterns are *gCurrentTrkPtnData[p] (entry 17 + p).
extern PatternDataV3_** gActivePtnData[TRACK_NUM];
extern PatternDataV3_** gCurrentTrkPtnData[PATTERN_NUM_PER_TRACK];
extern uint8_t gPatternChangeQuantize;

inline PatternDataV3_* GetActivePatternData(int32_t track)
{
    return *gActivePtnData[track];
}

extern float gNormalizedMidi[128]; // v -> -1.0 .. +1.0, 64 -> 0.0
extern uint8_t gNNOverCount;
extern uint8_t gDispPatternPageIndex[TRACK_NUM];

// Module initialisers and queries of the set-up that belong to no feature.
void InitModeManager(ModeManagerRecord* modeRecord, uint8_t* keyArea);
void InitUIValues(uint8_t calibrationPad, uint8_t calibrationFader, ModeManagerRecord* modeRecord, uint8_t* keyArea,
                  uint8_t* padArea, uint8_t* velocityArea, uint8_t* padBitmapArea, uint8_t* faderArea,
                  uint8_t* encoderArea, uint8_t* ledArea);
void InitNormalizedMidiTable();
void InitActivePatternData(PatternDataV3_** entry1, PatternDataV3_** entry17);
void InitCopyAndPaste(uint8_t* feelingSettings, uint8_t* clipboardSteps, uint8_t* clipboardSettings);
void InitRandomizer(uint8_t* settings);
void InitInterpolation(uint8_t* display);
void InitUnitSystem(ControlHandler* unitSystemSlot, ControlHandler* projectRamSlot);
void UpdateInnerVarisForPC();
void UpdateInnerVaris(int32_t track, int32_t withDisplay, int32_t scaleDisplayArg, int32_t fromPattern);
void UpdateUIOledViews(int32_t track, int32_t scaleDisplayArg);

// Pad-mode queries over the mode record.
void GetPassedDeleteTargetBmp(uint16_t* noteBitmap, uint16_t* harmonizerBitmap);
uint16_t GetStepRecTargetPadBitmap();
int32_t IsPadModeDetailFunc();
void UpdateSettingsByLoad();
