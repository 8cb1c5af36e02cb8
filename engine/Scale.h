#pragma once

// Scale: the fourth stage of the note pipeline forces every note onto the
// pattern's scale, keeping per track which input note produced which output
// note. The pad scale lays the scale onto the device's 16 pads.

#include "engine/EngineShared.h"
#include "engine/NotePipeline.h"

#include <cstdint>

constexpr int SCALE_TYPE_NUM = 23;
constexpr uint8_t SCALE_KEY_LIMIT = 24; // the key arithmetic holds up to here

// Move codes of the scale words, two bits per pitch class above the key.
enum : uint32_t
{
    kScaleKeep = 0,
    kScaleUpOne = 1,
    kScaleDownTwo = 2,
    kScaleDownOne = 3
};
extern const uint32_t m_cScaleConvTable[SCALE_TYPE_NUM];

extern uint32_t m_pConvTable[16];     // scale word in force, 0 chromatic
extern uint16_t m_changedScaleKeyBit; // tracks whose masks are to be rebuilt

extern NN128Bit gNNSclBitP0Conv[16];
extern NN128Bit gNNSclBitM1Conv[16];
extern NN128Bit gNNSclBitP1Conv[16];
extern NN128Bit gNNSclBitM2Conv[16];
extern NN128Bit gStatNNSclBitP0Result[16];
extern NN128Bit gStatNNSclBitM1Result[16];
extern NN128Bit gStatNNSclBitP1Result[16];
extern NN128Bit gStatNNSclBitM2Result[16];
extern NN128Bit gEdgeNNSclBitP0Result[16];
extern NN128Bit gEdgeNNSclBitM1Result[16];
extern NN128Bit gEdgeNNSclBitP1Result[16];
extern NN128Bit gEdgeNNSclBitM2Result[16];

// Pad scale (device display).
extern const uint8_t m_cPadNo_ScaleNo_ConvertTable[16]; // position (0 lowest) -> pad
extern int8_t gLowestPadNNInDispAreaWithoutKey[16];
extern int8_t gPadScaleNN[16];
extern uint16_t gIsPadOnScaleBit;
extern uint16_t m_isRootKeyBit;
extern uint8_t gPadScaleIndexCorrespondingToNN[128]; // note -> pad, 255 none
extern uint8_t gReCalcPadScaleNNFlag;                // track 0..15, 202 clear the map, 240 nothing
extern uint8_t gPadScaleRepeatBmp;
extern uint8_t gPadScaleRepeatValue;
extern uint8_t gPadScaleMode;
extern uint8_t* gPadScaleRepeatVelocity;

void InitUIPadScale(uint8_t* velocityArea);
void InitScale(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlotA,
               ControlHandler* handlerSlotB);
// scaleBytes: the pattern's scale type and key bytes.
void InitScaleKeyDataRelatedPatternData(uint8_t* scaleBytes);
void SetScaleType(int32_t track, int32_t popup, int32_t quiet, int32_t type);
void SetScaleKey(int32_t track, int32_t popup, int32_t quiet, int32_t key);
void UpdateAccordingToCurrentScaleKey(int32_t track, int32_t popup, int32_t resetPadArea);

// Note-pipeline stage and tick tasks.
void CalcNNSclBit(int32_t track);
uint8_t GetNNWithoutScaleKey(int32_t track, uint8_t note);
void ScaleTask();
void UIPadScaleTask();

int32_t scale_popup_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                         uint8_t track, uint8_t unused2);
