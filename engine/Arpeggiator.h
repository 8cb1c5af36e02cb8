#pragma once

// Arpeggiator: the third stage of the note pipeline. Plays one of the held
// notes at a time, in the pattern's order over one to three octaves, at the
// pattern's rate and gate. ObserveArpApplying decides when the next note is
// due; CalcNNArpBit chooses it.

#include "engine/EngineShared.h"

#include <cstdint>

constexpr int ARP_RATE_NUM = 8;
constexpr int8_t ARP_NO_NOTE = -50; // 206 as a byte

// Arpeggio types.
enum : uint32_t
{
    kArpUp = 0,
    kArpDown = 1,
    kArpUpDown = 2,
    kArpRandom = 3
};

// The note-length code of CalcTargetPps for each rate.
extern const uint8_t cArpRateToTargetCode[ARP_RATE_NUM];

extern int8_t m_HoldingNN[16]; // note being arpeggiated, ARP_NO_NOTE none
extern uint8_t m_HoldingOctaveUp[16];
extern uint16_t m_IsHoldingDirectionDownBit;
extern uint16_t m_IsHoldingBit;
extern float m_HoldEndPps[16]; // steps left in the gate
extern uint16_t m_NoteSwitchReqBit;
extern uint16_t m_ArpOnChangedBit;
extern uint16_t gArpNoteSwitchCrossingOverBit;
extern uint8_t m_RemainStepNum[16];
extern float m_TargetPps[16];

// Editor state: [0] open item, [1] cursor item, value pairs (current,
// saved) of rate, type, octaves - 1 and gate, [10] refresh request.
extern uint8_t sstArpSetting[11];

void InitArp(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot);
// arpBytes: the pattern's arpeggiator fields (bytes 3604..3615).
void InitArpDataRelatedPatternData(uint8_t* arpBytes);
void ResetArpHoldingRelation(int32_t track);
void UpdateArpSettingDisp();

void CalcNNArpBit(int32_t track);
void ObserveArpApplying(int32_t track, int32_t playing);

int32_t arp_setting_pushenc_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t unused, int32_t elapsed,
                                 uint8_t track, uint8_t unused2);
int32_t ProcArpCommon(e_pushpot_cmd command, uint8_t* pair, uint8_t max, uint8_t min);
