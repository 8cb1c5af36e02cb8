#pragma once

// Note pipeline: the stages that turn a track's triggered notes into its
// output notes (transpose, harmonizer, arpeggiator, scale, mono, preview
// merge), and the report of output changes to the time-warp recorder.

#include "engine/EngineShared.h"

#include <cstdint>

// A set of MIDI note numbers 0..127: note n is bit n mod 32 of word n / 32.
struct NN128Bit
{
    uint32_t word[4];
};
static_assert(sizeof(NN128Bit) == 16, "NN128Bit is four 32-bit words");

extern const NN128Bit NN128Bit_0;

inline bool NN128BitHas(const NN128Bit& set, int note)
{
    return (set.word[note >> 5] & (1u << (note & 31))) != 0;
}
inline void NN128BitSet(NN128Bit& set, int note)
{
    set.word[note >> 5] |= 1u << (note & 31);
}
inline void NN128BitClear(NN128Bit& set, int note)
{
    set.word[note >> 5] &= ~(1u << (note & 31));
}
inline bool NN128BitIsEmpty(const NN128Bit& set)
{
    return (set.word[0] | set.word[1] | set.word[2] | set.word[3]) == 0;
}
inline void NN128BitOr(NN128Bit& to, const NN128Bit& from)
{
    for (int w = 0; w < 4; ++w)
        to.word[w] |= from.word[w];
}
inline NN128Bit NN128BitAnd(const NN128Bit& a, const NN128Bit& b)
{
    NN128Bit r;
    for (int w = 0; w < 4; ++w)
        r.word[w] = a.word[w] & b.word[w];
    return r;
}
// Every note moved up or down by k = 1 or 2 semitones across the four
// words; notes moved below 0 or above 127 fall out.
inline NN128Bit NN128BitShiftUp(const NN128Bit& s, int k)
{
    NN128Bit r;
    for (int w = 3; w >= 0; --w)
        r.word[w] = (s.word[w] << k) | (w > 0 ? s.word[w - 1] >> (32 - k) : 0u);
    return r;
}
inline NN128Bit NN128BitShiftDown(const NN128Bit& s, int k)
{
    NN128Bit r;
    for (int w = 0; w < 4; ++w)
        r.word[w] = (s.word[w] >> k) | (w < 3 ? s.word[w + 1] << (32 - k) : 0u);
    return r;
}

// Held ("Stat") and newly struck ("Edge") sets of each stage.
extern NN128Bit gNoteOnStatNNTrgBit_now[16];
extern NN128Bit gNoteOnStatNNTrgBit_pre[16];
extern NN128Bit gNoteOnEdgeNNTrgBit[16];
extern NN128Bit gNoteOnStatNNTspBit[16];
extern NN128Bit gNoteOnEdgeNNTspBit;
extern NN128Bit gNoteOnStatNNHrmBit;
extern NN128Bit gNoteOnEdgeNNHrmBit;
extern NN128Bit gNoteOnStatNNArpBit;
extern NN128Bit gNoteOnEdgeNNArpBit;
extern NN128Bit gNoteOnStatNNSclBit;
extern NN128Bit gNoteOnEdgeNNSclBit;
extern NN128Bit gNoteOnStatNNMnoBit;
extern NN128Bit gNoteOnEdgeNNMnoBit;
extern NN128Bit gNoteOnStatNNPrvBit[16];
extern NN128Bit gNoteOnEdgeNNPrvBit;
extern NN128Bit gNoteOnStatNNOutBit_now[16];
extern NN128Bit gNoteOnStatNNOutBit_pre[16];
extern NN128Bit gNoteOnEdgeNNOutBit[16];
extern NN128Bit gNoteOnStatNNRtpBit[16]; // notes held by real-time playing

// Preview of the device's pads (selected track only).
extern NN128Bit gNoteOnStatNNPrvBit_Task;
extern NN128Bit gNoteOnEdgeNNPrvBit_Task;
extern uint16_t m_ExistRetriggerReqBit[4];

// Where the report of note changes resumes; kept across engine set-ups.
extern uint8_t stLastTrackIndex;

// deviceSettings: the note-preview settings category (byte 2: step preview).
void InitMidiNotePreview(uint8_t* deviceSettings);
void ResetPreview(int32_t track);

void InitNN128BitDatas();
void NN128BitCreationProc(int32_t track, int32_t previewing);
void CopyNoteOnStatNNTrgBit_now_to_pre(int32_t track);
void CalcNNMnoBit(int32_t track);
void CalcNNPrvBit(int32_t track);
void CalcNNOutBit(int32_t track);
void SetReservedNoteToDelayBuf();
