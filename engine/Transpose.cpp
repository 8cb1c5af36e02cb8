#include "engine/Transpose.h"

#include "engine/NotePipeline.h"
#include "engine/Recording.h"
#include "engine/Transport.h"

// Semitones of the 16 transpose pads (top row: fourth, fifth, seventh,
// octave up; second row: one to four semitones up; third row: four to one
// down; bottom row: octave, minor seventh, fifth, fourth down), followed by
// the inverse: the pad of each transpose -12..+12, -1 where none gives it.
const int8_t m_cPadNo_TransposeNo_ConvertTable[TRANSPOSE_PAD_NUM + TRANSPOSE_INVERSE_NUM] = {
    5, 7, 10, 12, 1, 2, 3, 4, -4, -3, -2, -1, -12, -10, -7, -5,
    // -12 .. -1
    12, -1, 13, -1, -1, 14, -1, 15, 8, 9, 10, 11,
    // 0 .. +12
    -1, 4, 5, 6, 7, 0, -1, 1, -1, -1, 2, -1, 3};

int8_t gTranspose[16];
int8_t gRelativeValueFromTransposeToOrigNN[16];
uint16_t gZeroedTransposeBit;
uint8_t gReservedTrackIndex = 240;
int8_t gTransposeReservedPadIndex = -1;

// The transpose read from the current step's automation.
static int8_t m_automationValue[16];

static constexpr uint8_t kNoTrack = 240;

static bool _playing()
{
    return gTransportState == kTransportPlaying;
}

// The step whose automation a track reads and writes: the slip transport's
// place in the running order.
static uint8_t* _automationOfSlipStep(int32_t track)
{
    const TransportPosition& slip = gSlipTransport[track];
    const int s = ((slip.step.pageIndex & 3) * 16 + (slip.step.directionIndex & 15));
    return GetActivePatternData(track)->seqData.automation[s];
}

// Moves every note of the set up (k > 0) or down (k < 0) by |k| semitones;
// notes pushed out of 0..127 are lost.
static void _shift(NN128Bit& set, int k)
{
    NN128Bit out = NN128Bit_0;
    for (int w = 0; w < 4; ++w)
    {
        uint32_t bits = set.word[w];
        while (bits != 0)
        {
            const int n = w * 32 + __builtin_ctz(bits) + k;
            bits &= bits - 1;
            if (n >= 0 && n <= 127)
                NN128BitSet(out, n);
        }
    }
    set = out;
}

void InitTranspose()
{
    for (int t = 0; t < 16; ++t)
    {
        gTranspose[t] = 0;
        m_automationValue[t] = 0;
        gRelativeValueFromTransposeToOrigNN[t] = 0;
    }
    gZeroedTransposeBit = 0;
    gReservedTrackIndex = kNoTrack;
    gTransposeReservedPadIndex = static_cast<int8_t>(255);
}

void ApplyTransposeReservation(int32_t track)
{
    if (gReservedTrackIndex == track)
    {
        const int8_t pad = gTransposeReservedPadIndex;
        if (pad >= 0 && pad < TRANSPOSE_PAD_NUM)
        {
            gTranspose[track] = m_cPadNo_TransposeNo_ConvertTable[pad];
        }
        else
        {
            gTranspose[track] = 0;
            gZeroedTransposeBit |= _bit(track);
        }
        gReservedTrackIndex = kNoTrack;
    }
    if (_playing())
    {
        RecordAutomation_Transpose(track);
        ApplyAutomation_Transpose(track);
    }
}

int32_t GetTransposeValue(int32_t track)
{
    if (gTranspose[track] != 0)
        return gTranspose[track];
    return _playing() ? m_automationValue[track] : 0;
}

int32_t GetPadIndexByTransposeValue(int32_t value)
{
    if (value < -12 || value > 12)
        return -1;
    return m_cPadNo_TransposeNo_ConvertTable[TRANSPOSE_PAD_NUM + 12 + value];
}

void RecordAutomation_Transpose(int32_t track)
{
    if (gTranspose[track] == 0 || IsSequenceRecState() == 0)
        return;
    const int32_t pad = GetPadIndexByTransposeValue(gTranspose[track]);
    if (pad < 0 || pad >= TRANSPOSE_PAD_NUM)
        return;
    _automationOfSlipStep(track)[AUTOMATION_TRANSPOSE] = static_cast<uint8_t>(pad < 8 ? pad : pad + 1);
}

void ApplyAutomation_Transpose(int32_t track)
{
    const uint8_t v = _automationOfSlipStep(track)[AUTOMATION_TRANSPOSE];
    if (v > TRANSPOSE_AUTOMATION_MAX)
        return;
    if (v < TRANSPOSE_AUTOMATION_NONE)
        m_automationValue[track] = m_cPadNo_TransposeNo_ConvertTable[v];
    else if (v == TRANSPOSE_AUTOMATION_NONE)
        m_automationValue[track] = 0;
    else
        m_automationValue[track] = m_cPadNo_TransposeNo_ConvertTable[v - 1];
}

void CalcNNTspBit(int32_t track)
{
    gNoteOnStatNNTspBit[track] = gNoteOnStatNNTrgBit_now[track];
    gNoteOnEdgeNNTspBit = gNoteOnEdgeNNTrgBit[track];

    int k = gTranspose[track];
    if (k == 0 && !_playing())
    {
        gRelativeValueFromTransposeToOrigNN[track] = 0;
    }
    else
    {
        if (k == 0)
            k = m_automationValue[track];
        gRelativeValueFromTransposeToOrigNN[track] = static_cast<int8_t>(-k);
        if (k != 0)
        {
            _shift(gNoteOnStatNNTspBit[track], k);
            _shift(gNoteOnEdgeNNTspBit, k);
            return;
        }
    }
    // A live transpose just returned to 0: every held note starts again at
    // its own pitch.
    if ((gZeroedTransposeBit & _bit(track)) != 0)
        gNoteOnEdgeNNTspBit = gNoteOnStatNNTspBit[track];
}
