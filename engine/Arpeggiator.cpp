/*
 * Turns the harmonizer's held notes into one sounding note at a time, track by track.
 * ObserveArpApplying runs down the gate and the countdown to the next note and raises a request
 * bit on the rate's grid. CalcNNArpBit answers that bit: it chooses a note, opens its gate and
 * writes the output sets and the velocity. The two communicate through the per-track arrays and
 * bit words below. The settings editor works on its own value pairs and writes accepted changes
 * into the active pattern.
 */
#include "engine/Arpeggiator.h"

#include "engine/Harmonizer.h"
#include "engine/NotePipeline.h"
#include "engine/Scale.h"
#include "engine/StepTrigger.h"
#include "engine/Transport.h"

#include <cstdlib>
#include <cstring>

// Rates 0..7: 8, 4, 3, 2, 4/3, 1, 2/3 and 1/2 steps per note.
const uint8_t cArpRateToTargetCode[ARP_RATE_NUM] = {0, 1, 10, 2, 6, 3, 7, 4};

int8_t m_HoldingNN[16];
uint8_t m_HoldingOctaveUp[16];
uint16_t m_IsHoldingDirectionDownBit;
uint16_t m_IsHoldingBit;
float m_HoldEndPps[16];
uint16_t m_NoteSwitchReqBit;
uint16_t m_ArpOnChangedBit;
uint16_t gArpNoteSwitchCrossingOverBit;
uint8_t m_RemainStepNum[16];
float m_TargetPps[16];
uint8_t sstArpSetting[11];

static uint8_t* stpArpDisplay = nullptr;
static uint8_t* stpArpEditorDisplay = nullptr;

// Editor items and the places of their value pairs.
enum : uint8_t
{
    kArpItemList = 0,
    kArpItemRate = 1,
    kArpItemType = 2,
    kArpItemOctave = 3,
    kArpItemGate = 4,
    kArpRefresh = 10
};

static void _setBit(uint16_t& set, int32_t track, bool on)
{
    set = static_cast<uint16_t>(on ? (set | _bit(track)) : (set & ~_bit(track)));
}

static bool _has(uint16_t set, int32_t track)
{
    return (set & _bit(track)) != 0;
}

// Fills a raw 12-byte block but leaves byte 3 untouched; memcpy puts no alignment demand on
// arpBytes.
void InitArpDataRelatedPatternData(uint8_t* arpBytes)
{
    arpBytes[0] = 0;         // off
    arpBytes[1] = 1;         // one octave
    arpBytes[2] = 100;       // full gate
    const uint32_t rate = 5; // one step
    const uint32_t type = kArpUp;
    std::memcpy(arpBytes + 4, &rate, sizeof rate);
    std::memcpy(arpBytes + 8, &type, sizeof type);
}

void InitArp(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlot)
{
    stpArpDisplay = displayArea;
    stpArpEditorDisplay = editorDisplayArea;
    gArpNoteSwitchCrossingOverBit = 0;
    m_ArpOnChangedBit = 0;
    m_NoteSwitchReqBit = 0;
    m_IsHoldingBit = 0;
    m_IsHoldingDirectionDownBit = 0;
    // With no steps remaining and a target of 0, a note is due at once, so the first grid point
    // that ObserveArpApplying meets raises a request.
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        m_RemainStepNum[t] = 0;
        m_TargetPps[t] = 0.0f;
        m_HoldingOctaveUp[t] = 0;
        m_HoldingNN[t] = ARP_NO_NOTE;
    }
    std::memset(sstArpSetting, 0, sizeof sstArpSetting);
    sstArpSetting[0] = kArpItemList;
    sstArpSetting[1] = kArpItemRate;
    if (handlerSlot != nullptr)
        *handlerSlot = arp_setting_pushenc_task;
}

// Forgets the current note, so an ordered pattern starts again from an end of the held notes. The
// holding bit is set with an empty gate and no note: CalcNNArpBit stays silent, and the next
// positive delta in ObserveArpApplying clears the bit.
void ResetArpHoldingRelation(int32_t track)
{
    _setBit(m_IsHoldingBit, track, true);
    m_HoldEndPps[track] = 0.0f;
    m_HoldingNN[track] = ARP_NO_NOTE;
    m_HoldingOctaveUp[track] = 0;
    _setBit(m_IsHoldingDirectionDownBit, track, false);
}

void UpdateArpSettingDisp()
{
    sstArpSetting[kArpRefresh] = 1;
}

// Whether a sixth o of step g lies on the rate's grid.
static bool _onRateGrid(uint32_t rate, int g, int o)
{
    // g is a step number and o a sixth of that step. Rate 4 is 8 sixths long, so it lands on
    // sixths 0, 8 and 16, which are g 0 o 0, g 1 o 2 and g 2 o 4, and starts over at g 4. Rate 2
    // accepts any step start and leaves its spacing to the countdown.
    switch (rate)
    {
    case 0:
        return g % 8 == 0 && o == 0;
    case 1:
        return g % 4 == 0 && o == 0;
    case 2:
        return o == 0;
    case 3:
        return g % 2 == 0 && o == 0;
    case 4:
        return (g % 4 == 0 && o == 0) || (g % 4 == 1 && o == 2) || (g % 4 == 2 && o == 4);
    case 5:
        return o == 0;
    case 6:
        return (g % 2 == 0 && (o == 0 || o == 4)) || (g % 2 == 1 && o == 2);
    case 7:
        return o == 0 || o == 3;
    default:
        return false;
    }
}

// Advances one track's gate and countdown and requests a note when one is due. With the
// arpeggiator off it returns at once and both stand still.
void ObserveArpApplying(int32_t track, int32_t playing)
{
    const PatternDataV3_* pattern = GetActivePatternData(track);
    if (pattern->arpIsOn == 0)
        return;

    float delta;
    float posInStep;
    int g;
    int o;
    bool offsetCrossed;
    bool stepCrossed;
    if (playing != 0)
    {
        const TransportPosition& visible = gVsblTransport[track];
        delta = visible.delta;
        posInStep = visible.posInStep;
        o = visible.step.offsetIndex;
        g = visible.step.directionIndex;
        offsetCrossed = _has(gVsblOffsetCrossingOverBit, track);
        stepCrossed = _has(gVsblStepCrossingOverBit, track);
    }
    else
    {
        // The live clock runs for the selected track and is taken every
        // fourth tick.
        delta = gRepeatTransport.delta * 4.0f;
        posInStep = gRepeatTransport.posInStep;
        o = gRepeatTransport.master.offsetIndex;
        g = gRepeatTransport.master.stepIndex;
        offsetCrossed = _has(gRepeatOffsetCrossingOverBit, track);
        stepCrossed = offsetCrossed && o == 0;
    }

    if (_has(m_IsHoldingBit, track))
        m_HoldEndPps[track] -= delta;
    // Only a value below 0 ends the gate: 0.25 with a delta of 0.125 goes to 0.125, 0.0 and
    // -0.125, so it closes on the third call.
    if (m_HoldEndPps[track] < 0.0f)
    {
        m_HoldEndPps[track] = 0.0f;
        _setBit(m_IsHoldingBit, track, false);
    }

    if (stepCrossed && m_RemainStepNum[track] != 0)
        --m_RemainStepNum[track];
    // The due mark is latched, because the target may be passed between grid points; the mark then
    // waits for the next one.
    if (m_RemainStepNum[track] == 0 && posInStep >= m_TargetPps[track])
        _setBit(gArpNoteSwitchCrossingOverBit, track, true);

    const uint32_t rate = pattern->arpRate;
    // The rate test also guards the table lookup below; a rate of 8 or more leaves the due mark
    // standing and requests nothing.
    if (!offsetCrossed || !_has(gArpNoteSwitchCrossingOverBit, track) || rate >= ARP_RATE_NUM)
        return;
    if (!_onRateGrid(rate, g, o))
        return;

    CalcTargetPps(cArpRateToTargetCode[rate], &m_RemainStepNum[track], &m_TargetPps[track], posInStep);
    _setBit(m_NoteSwitchReqBit, track, true);
    // A switch on the grid is a new attack: with this bit clear, CalcNNArpBit also sets the
    // note-on edge.
    _setBit(m_ArpOnChangedBit, track, false);
    _setBit(gArpNoteSwitchCrossingOverBit, track, false);
    m_HoldEndPps[track] = 0.0f;
}

namespace
{
// Held notes of the harmonizer's output, in ascending order.
struct HeldNotes
{
    uint8_t note[128];
    int count = 0;

    // The scan from 0 to 127 gives the ascending order that above() and below() depend on.
    // lowest() and highest() need at least one held note, which CalcNNArpBit checks first.
    explicit HeldNotes(const NN128Bit& set)
    {
        for (int n = 0; n < 128; ++n)
            if (NN128BitHas(set, n))
                note[count++] = static_cast<uint8_t>(n);
    }
    int lowest() const { return note[0]; }
    int highest() const { return note[count - 1]; }
    // The first held note above h (the lowest one when there is no note yet).
    int above(int h) const
    {
        for (int i = 0; i < count; ++i)
            if (h == ARP_NO_NOTE || note[i] > h)
                return note[i];
        return -1;
    }
    // Scanning downwards: the first held note below h (the highest one when
    // there is no note yet).
    int below(int h) const
    {
        for (int i = count - 1; i >= 0; --i)
            if (h == ARP_NO_NOTE || note[i] < h)
                return note[i];
        return -1;
    }
};
} // namespace

static void _nextOctave(int32_t track, uint32_t octaves)
{
    m_HoldingOctaveUp[track] = static_cast<uint8_t>((m_HoldingOctaveUp[track] + 1u) % octaves);
}

// Steps by note value, not by position, so held notes may change between calls: coming from 64
// with only 60 and 67 held, up gives 67. held must not be empty and octaves must not be 0.
static void _chooseNote(int32_t track, const HeldNotes& held, uint32_t type, uint32_t octaves)
{
    int h = m_HoldingNN[track];
    // Up-down needs three notes. With two, the turn at the top would land on the lowest note
    // without an octave step; with one, note[count - 2] would lie before the array. Both play as
    // up.
    const bool upDown = type == kArpUpDown && held.count >= 3;
    if (type == kArpUp || (type == kArpUpDown && !upDown))
    {
        h = held.above(h);
        if (h < 0)
        {
            h = held.lowest();
            _nextOctave(track, octaves);
        }
    }
    else if (type == kArpDown)
    {
        h = held.below(h);
        if (h < 0)
        {
            h = held.highest();
            _nextOctave(track, octaves);
        }
    }
    else if (upDown && !_has(m_IsHoldingDirectionDownBit, track))
    {
        // Holding 60, 64 and 67 over two octaves sounds 60 64 67 64 72 76 79 76 and starts over,
        // so neither end is played twice in a row.
        h = held.above(h);
        if (h < 0)
        {
            h = held.note[held.count - 2];
            _setBit(m_IsHoldingDirectionDownBit, track, true);
        }
    }
    else if (upDown)
    {
        h = held.below(h);
        // Note 0 is valid, and only -1 means none. The octave changes on reaching the lowest note,
        // which therefore already sounds in the new octave.
        if (h >= 0)
        {
            if (h == held.lowest())
                _nextOctave(track, octaves);
        }
        else
        {
            h = held.note[1];
            _setBit(m_IsHoldingDirectionDownBit, track, false);
        }
    }
    else
    {
        const int r1 = std::rand();
        h = held.note[(static_cast<uint32_t>(r1) % 256u) % static_cast<uint32_t>(held.count)];
        const int r2 = std::rand();
        m_HoldingOctaveUp[track] = static_cast<uint8_t>(static_cast<uint32_t>(r2) % octaves);
    }
    m_HoldingNN[track] = static_cast<int8_t>(h);
}

// The note an output note came from, before scale and transpose; -1 when
// that lies outside the track's 128 velocities.
static int _velocityIndex(int32_t track, int note)
{
    // The sum is cut to a byte, so a negative origin wraps high and fails the test: 2 - 5 = -3
    // becomes 253, hence -1.
    const int index = static_cast<uint8_t>(GetNNWithoutScaleKey(track, static_cast<uint8_t>(note)) +
                                           gRelativeValueFromTransposeToOrigNN[track]);
    return index <= 127 ? index : -1;
}

// The note sets have no track index, so the harmonizer's sets must belong to this same track when
// the call is made. With the arpeggiator off they pass through unchanged.
void CalcNNArpBit(int32_t track)
{
    gNoteOnStatNNArpBit = gNoteOnStatNNHrmBit;
    gNoteOnEdgeNNArpBit = gNoteOnEdgeNNHrmBit;
    const PatternDataV3_* pattern = GetActivePatternData(track);
    if (pattern->arpIsOn == 0)
        return;

    const HeldNotes held(gNoteOnStatNNHrmBit);
    bool switched = false;
    if (_has(m_NoteSwitchReqBit, track) || _has(m_ArpOnChangedBit, track))
    {
        const uint32_t type = pattern->arpType;
        if (held.count == 0 || type > kArpRandom)
        {
            // The pending bits are kept, so after an empty pass the next held note is chosen
            // without waiting for a grid point.
            ResetArpHoldingRelation(track);
        }
        else
        {
            // A stored octave count of 0 plays one octave.
            const uint32_t octaves = pattern->arpOctave != 0 ? pattern->arpOctave : 1u;
            _chooseNote(track, held, type, octaves);

            const float p =
                gTransportState == kTransportPlaying ? gVsblTransport[track].posInStep : gRepeatTransport.posInStep;
            const int32_t rate = static_cast<int32_t>(pattern->arpRate);
            if (rate >= 0 && rate < ARP_RATE_NUM)
            {
                // Locals take the result so that the countdown kept by ObserveArpApplying is not
                // overwritten.
                uint8_t wholeSteps = 0;
                float fraction = 0.0f;
                CalcTargetPps(cArpRateToTargetCode[rate], &wholeSteps, &fraction, p);
                const float gate = static_cast<float>(pattern->arpGate) / 100.0f;
                // The gate is a share of the distance to the next note. With wholeSteps 1,
                // fraction 0.0, p 0.25 and a gate of 50 it lasts 0.75 * 0.5 = 0.375 steps.
                m_HoldEndPps[track] = (static_cast<float>(wholeSteps) + fraction - p) * gate;
            }
            _setBit(m_IsHoldingBit, track, true);
            _setBit(m_NoteSwitchReqBit, track, false);
            switched = true;
        }
    }

    gNoteOnStatNNArpBit = NN128Bit_0;
    gNoteOnEdgeNNArpBit = NN128Bit_0;
    const int h = m_HoldingNN[track];
    // Once the gate has closed both sets stay empty, but m_HoldingNN is kept, so the next choice
    // carries on from that note.
    if (!_has(m_IsHoldingBit, track) || h == ARP_NO_NOTE)
        return;

    // Notes past 127 drop by whole octaves: 120 with an offset of 2 gives 144, then 132, then 120.
    uint8_t q = static_cast<uint8_t>(h + 12 * m_HoldingOctaveUp[track]);
    while (q > 127)
        q = static_cast<uint8_t>(q - 12);
    NN128BitSet(gNoteOnStatNNArpBit, q);
    if (switched)
    {
        // A note chosen while m_ArpOnChangedBit is set joins the sounding set without an edge, and
        // the bit is used up.
        if (_has(m_ArpOnChangedBit, track))
            _setBit(m_ArpOnChangedBit, track, false);
        else
            NN128BitSet(gNoteOnEdgeNNArpBit, q);
    }

    // The octave copy sounds with the velocity of the note it comes from; a
    // copy whose origin lies past the row keeps it in the past-the-row value.
    // A held note past the row is a harmony note, whose value the harmonizer
    // has set in this pass already.
    const int to = _velocityIndex(track, q);
    const int from = _velocityIndex(track, h);
    if (from < 0)
        return;
    if (to >= 0)
        gNoteOnStatVelocity[track][to] = gNoteOnStatVelocityOrg[track][from];
    else
        gNoteOnStatVelocityPastRow[track] = gNoteOnStatVelocityOrg[track][from];
}

// ---- settings editor (device only) ----

int32_t ProcArpCommon(e_pushpot_cmd command, uint8_t* pair, uint8_t max, uint8_t min)
{
    // pair[0] is the value being edited and pair[1] the one to return to. Push saves and back
    // restores; a back that undoes an edit counts as a change and returns 1.
    const uint8_t before = pair[0];
    switch (command)
    {
    case kPushPotPush:
        pair[1] = pair[0];
        return 0;
    case kPushPotBack:
    case kPushPotBackAlt:
        pair[0] = pair[1];
        break;
    case kPushPotUp:
    case kPushPotUpLarge:
        if (pair[0] < max)
            ++pair[0];
        break;
    case kPushPotDown:
    case kPushPotDownLarge:
        if (pair[0] > min)
            --pair[0];
        break;
    default:
        break;
    }
    return pair[0] != before ? 1 : 0;
}

static void _loadArpSetting(uint8_t track)
{
    uint8_t rate = 255;
    uint8_t type = 255;
    uint8_t octave = 255;
    uint8_t gate = 0;
    if (track < TRACK_NUM)
    {
        const PatternDataV3_* pattern = GetActivePatternData(track);
        rate = static_cast<uint8_t>(pattern->arpRate);
        type = static_cast<uint8_t>(pattern->arpType);
        octave = static_cast<uint8_t>(pattern->arpOctave - 1);
        gate = pattern->arpGate;
    }
    sstArpSetting[2] = sstArpSetting[3] = rate;
    sstArpSetting[4] = sstArpSetting[5] = type;
    sstArpSetting[6] = sstArpSetting[7] = octave;
    sstArpSetting[8] = sstArpSetting[9] = gate;
}

int32_t arp_setting_pushenc_task(uint8_t first, e_pushpot_cmd command, int32_t, uint32_t, int32_t, uint8_t track,
                                 uint8_t)
{
    if (first != 0 || sstArpSetting[kArpRefresh] != 0)
    {
        _loadArpSetting(track);
        sstArpSetting[kArpRefresh] = 0;
    }

    uint8_t& open = sstArpSetting[0];
    uint8_t& cursor = sstArpSetting[1];
    // In the list, turns move the cursor and push opens an item. Back returns 1 only from here;
    // inside an item it leads to the list.
    if (open == kArpItemList)
    {
        switch (command)
        {
        case kPushPotPush:
        case kPushPotPushAlt:
            open = cursor;
            break;
        case kPushPotUp:
        case kPushPotUpLarge:
            if (cursor < kArpItemGate)
                ++cursor;
            break;
        case kPushPotDown:
        case kPushPotDownLarge:
            if (cursor > kArpItemRate)
                --cursor;
            break;
        case kPushPotBack:
        case kPushPotBackAlt:
            return 1;
        default:
            break;
        }
        if (stpArpEditorDisplay != nullptr)
            stpArpEditorDisplay[0] = cursor;
        return 0;
    }

    struct Limits
    {
        uint8_t pair;
        uint8_t max;
        uint8_t min;
    };
    // Rows follow the item numbers: index of the pair, maximum, minimum. The rate and type maxima
    // must change together with ARP_RATE_NUM and the arpeggio types.
    static constexpr Limits cLimits[4] = {{2, 7, 0}, {4, 3, 0}, {6, 2, 0}, {8, 100, 1}};
    const int item = INT_LIMIT(kArpItemRate, kArpItemGate, open);
    const Limits& limits = cLimits[item - kArpItemRate];
    uint8_t* pair = &sstArpSetting[limits.pair];
    // Each turn reaches the pattern at once. Rate 5 turned up gives the pair 6, 5 and pattern rate
    // 6; back restores 5, reports a change and so writes 5 to the pattern again.
    if (ProcArpCommon(command, pair, limits.max, limits.min) != 0 && track < TRACK_NUM)
    {
        PatternDataV3_* pattern = GetActivePatternData(track);
        const uint8_t value = pair[0];
        switch (item)
        {
        case kArpItemRate:
            pattern->arpRate = value;
            break;
        case kArpItemType:
            pattern->arpType = value;
            break;
        case kArpItemOctave:
            // A stored count of 0 loads as 255 and one turn down makes it 254; this test keeps
            // such values out of the pattern.
            if (value < 3)
                pattern->arpOctave = static_cast<uint8_t>(value + 1);
            break;
        default:
            if (value >= 1 && value <= 100)
                pattern->arpGate = value;
            break;
        }
    }
    if (command == kPushPotBack || command == kPushPotBackAlt || command == kPushPotPush || command == kPushPotPushAlt)
        open = kArpItemList;
    if (stpArpDisplay != nullptr)
        stpArpDisplay[0] = pair[0];
    return 0;
}
