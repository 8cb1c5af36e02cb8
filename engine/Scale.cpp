/*
 * Fits notes onto a track's scale and works out what the sixteen pads play. Setting a type or key
 * stores it in the active pattern and marks the track; ScaleTask then sorts the 128 notes into
 * four sets by how far each must move. CalcNNSclBit applies those sets to the current notes, so it
 * uses the old scale until ScaleTask has run, and GetNNWithoutScaleKey traces a moved note back
 * through its results. The pad layout and the popup are updated by their own tasks, on flags left
 * by the setters.
 */
#include "engine/Scale.h"

#include <cstring>

// Per scale type, two bits per pitch class j above the key (bits 2j, 2j+1):
// keep, up one, down two or down one semitone onto a note of the scale.
// Chromatic; major; dorian-like minor; phrygian; lydian; mixolydian; natural
// minor; locrian; major and minor pentatonic; whole tone; the two
// diminished scales; and further modes and exotic scales.
const uint32_t m_cScaleConvTable[SCALE_TYPE_NUM] = {0x000000, 0x3330CC, 0xC3330C, 0xCC3330, 0x330CCC, 0xC330CC,
                                                    0xCC330C, 0xCCC330, 0x731CCC, 0xC7331C, 0xCCCCCC, 0x30C30C,
                                                    0xC30C30, 0xCCCC30, 0x731C0C, 0xC7031C, 0x1C3070, 0x330C70,
                                                    0x1C0730, 0x731B0C, 0x1B306C, 0x6C31B0, 0x1C330C};

// The lowest note sits at the bottom left; pads are numbered row by row
// from the top left.
const uint8_t m_cPadNo_ScaleNo_ConvertTable[16] = {12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3};

uint32_t m_pConvTable[16];
uint16_t m_changedScaleKeyBit;

// The Conv sets are indexed by the note as it comes in, while the Result sets hold the notes after
// the move. P1 is up one semitone, M1 and M2 down one and two.
NN128Bit gNNSclBitP0Conv[16];
NN128Bit gNNSclBitM1Conv[16];
NN128Bit gNNSclBitP1Conv[16];
NN128Bit gNNSclBitM2Conv[16];
NN128Bit gStatNNSclBitP0Result[16];
NN128Bit gStatNNSclBitM1Result[16];
NN128Bit gStatNNSclBitP1Result[16];
NN128Bit gStatNNSclBitM2Result[16];
NN128Bit gEdgeNNSclBitP0Result[16];
NN128Bit gEdgeNNSclBitM1Result[16];
NN128Bit gEdgeNNSclBitP1Result[16];
NN128Bit gEdgeNNSclBitM2Result[16];

int8_t gLowestPadNNInDispAreaWithoutKey[16];
int8_t gPadScaleNN[16];
uint16_t gIsPadOnScaleBit;
uint16_t m_isRootKeyBit;
uint8_t gPadScaleIndexCorrespondingToNN[128];
// Holds the track whose pads are to be worked out again, or a value above the track range: 202
// empties the note map, 240 means nothing to do. There is room for one request, so a later one
// replaces it.
uint8_t gReCalcPadScaleNNFlag = 240;
uint8_t gPadScaleRepeatBmp;
uint8_t gPadScaleRepeatValue;
uint8_t gPadScaleMode;
uint8_t* gPadScaleRepeatVelocity = nullptr;

static constexpr uint8_t kPadScaleClearMap = 202;
static constexpr uint8_t kPadScaleIdle = 240;
static constexpr int8_t kLowestPadNote = 60;
static constexpr int32_t kPopupMs = 2000;

namespace
{
// The popup of the device: which item changed last (0 type, 1 key, 2
// none) and the values shown.
struct ScalePopup
{
    int32_t countdown;
    uint32_t item;
    uint8_t changed;
    uint8_t reload;
    uint32_t type;
    uint32_t typePrevious;
    uint32_t key;
    uint32_t keyPrevious;
};
} // namespace
static ScalePopup stPopScale;
static uint8_t* stpScaleDisplay = nullptr;
static uint8_t* stpScaleEditorDisplay = nullptr;

static uint8_t _key(const PatternDataV3_* pattern)
{
    return pattern->scaleKey > SCALE_KEY_LIMIT ? SCALE_KEY_LIMIT : pattern->scaleKey;
}

void InitScaleKeyDataRelatedPatternData(uint8_t* scaleBytes)
{
    const uint16_t zero = 0;
    std::memcpy(scaleBytes, &zero, sizeof zero);
}

// With type 3 shown and no item active, changes to 4 and then 5 leave typePrevious at 3 and type
// at 5.
static void _showPopup(uint32_t item, uint32_t value)
{
    uint32_t& shown = item == 0 ? stPopScale.type : stPopScale.key;
    uint32_t& previous = item == 0 ? stPopScale.typePrevious : stPopScale.keyPrevious;
    // While the same item is being changed the popup keeps the value it
    // started from.
    if (stPopScale.item != item)
        previous = shown;
    shown = value;
    stPopScale.item = item;
    stPopScale.changed = 1;
}

// An unknown type is stored in the pattern but leaves the conversion word as it was. The popup
// argument also decides whether the pads are worked out again, and quiet replaces the shown change
// with a reload of both values from the pattern.
void SetScaleType(int32_t track, int32_t popup, int32_t quiet, int32_t type)
{
    if (track < 0 || track >= TRACK_NUM)
        return;
    GetActivePatternData(track)->scaleType = static_cast<uint8_t>(type);
    if (type >= 0 && type < SCALE_TYPE_NUM)
        m_pConvTable[track] = m_cScaleConvTable[type];
    m_changedScaleKeyBit |= _bit(track);
    if (popup != 0)
    {
        gReCalcPadScaleNNFlag = static_cast<uint8_t>(track);
        if (quiet == 0)
            _showPopup(0, static_cast<uint32_t>(type));
        // A shown change clears the reload, which would otherwise overwrite the previous value
        // just kept.
        stPopScale.reload = static_cast<uint8_t>(quiet != 0 ? 1 : 0);
    }
}

void SetScaleKey(int32_t track, int32_t popup, int32_t quiet, int32_t key)
{
    if (track < 0 || track >= TRACK_NUM)
        return;
    GetActivePatternData(track)->scaleKey = static_cast<uint8_t>(key);
    m_changedScaleKeyBit |= _bit(track);
    if (popup != 0)
    {
        gReCalcPadScaleNNFlag = static_cast<uint8_t>(track);
        if (quiet == 0)
            _showPopup(1, static_cast<uint32_t>(key));
        stPopScale.reload = static_cast<uint8_t>(quiet != 0 ? 1 : 0);
    }
}

// Passes the pattern's own values through the setters, so that the conversion word, the note sets
// and, with popup set, the pads follow a changed pattern.
void UpdateAccordingToCurrentScaleKey(int32_t track, int32_t popup, int32_t resetPadArea)
{
    if (track < 0 || track >= TRACK_NUM)
        return;
    const PatternDataV3_* pattern = GetActivePatternData(track);
    if (resetPadArea != 0)
        gLowestPadNNInDispAreaWithoutKey[track] = kLowestPadNote;
    SetScaleType(track, popup, 1, pattern->scaleType);
    // A stored key above the range the key arithmetic holds is taken in at
    // the top of that range.
    SetScaleKey(track, popup, 1, _key(pattern));
}

void ScaleTask()
{
    // A key or scale changes when a pattern is loaded; nearly every call has
    // no table to rebuild.
    if (m_changedScaleKeyBit == 0)
        return;
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        if ((m_changedScaleKeyBit & _bit(t)) == 0)
            continue;
        const int key = _key(GetActivePatternData(t));
        const uint32_t w = m_pConvTable[t];
        NN128Bit* masks[4] = {&gNNSclBitP0Conv[t], &gNNSclBitP1Conv[t], &gNNSclBitM2Conv[t], &gNNSclBitM1Conv[t]};
        for (NN128Bit* mask : masks)
            *mask = NN128Bit_0;
        for (int n = 0; n < 128; ++n)
        {
            // Counts semitones above the key; the 24 keeps the sum from going negative for keys up
            // to 24 and drops out in the remainder. Major in key 2 gives note 60 the class 82 % 12
            // = 10, whose code is 3, so it goes down one to 59.
            const int j = (24 - key + n) % 12;
            NN128BitSet(*masks[(w >> (2 * j)) & 3u], n);
        }
        m_changedScaleKeyBit = static_cast<uint16_t>(m_changedScaleKeyBit & ~_bit(t));
    }
}

// Picks the notes of each set and shifts them to where they land: in major with key 0, note 61
// ends up as 60. The four results are kept per track, but the two merged sets are shared by all
// tracks, so they must be read before the next track's call.
void CalcNNSclBit(int32_t track)
{
    const int t = track;
    const NN128Bit& s = gNoteOnStatNNArpBit;
    const NN128Bit& e = gNoteOnEdgeNNArpBit;

    // Most calls have no note at all: every result is then empty.
    if (NN128BitIsEmpty(s) && NN128BitIsEmpty(e))
    {
        gStatNNSclBitP0Result[t] = gStatNNSclBitM1Result[t] = gStatNNSclBitP1Result[t] = gStatNNSclBitM2Result[t] =
            NN128Bit_0;
        gEdgeNNSclBitP0Result[t] = gEdgeNNSclBitM1Result[t] = gEdgeNNSclBitP1Result[t] = gEdgeNNSclBitM2Result[t] =
            NN128Bit_0;
        gNoteOnStatNNSclBit = gNoteOnEdgeNNSclBit = NN128Bit_0;
        return;
    }

    gStatNNSclBitP0Result[t] = NN128BitAnd(s, gNNSclBitP0Conv[t]);
    gStatNNSclBitM1Result[t] = NN128BitShiftDown(NN128BitAnd(s, gNNSclBitM1Conv[t]), 1);
    gStatNNSclBitP1Result[t] = NN128BitShiftUp(NN128BitAnd(s, gNNSclBitP1Conv[t]), 1);
    gStatNNSclBitM2Result[t] = NN128BitShiftDown(NN128BitAnd(s, gNNSclBitM2Conv[t]), 2);
    gEdgeNNSclBitP0Result[t] = NN128BitAnd(e, gNNSclBitP0Conv[t]);
    gEdgeNNSclBitM1Result[t] = NN128BitShiftDown(NN128BitAnd(e, gNNSclBitM1Conv[t]), 1);
    gEdgeNNSclBitP1Result[t] = NN128BitShiftUp(NN128BitAnd(e, gNNSclBitP1Conv[t]), 1);
    gEdgeNNSclBitM2Result[t] = NN128BitShiftDown(NN128BitAnd(e, gNNSclBitM2Conv[t]), 2);

    gNoteOnStatNNSclBit = gStatNNSclBitP0Result[t];
    NN128BitOr(gNoteOnStatNNSclBit, gStatNNSclBitM1Result[t]);
    NN128BitOr(gNoteOnStatNNSclBit, gStatNNSclBitP1Result[t]);
    NN128BitOr(gNoteOnStatNNSclBit, gStatNNSclBitM2Result[t]);
    gNoteOnEdgeNNSclBit = gEdgeNNSclBitP0Result[t];
    NN128BitOr(gNoteOnEdgeNNSclBit, gEdgeNNSclBitM1Result[t]);
    NN128BitOr(gNoteOnEdgeNNSclBit, gEdgeNNSclBitP1Result[t]);
    NN128BitOr(gNoteOnEdgeNNSclBit, gEdgeNNSclBitM2Result[t]);
}

// Relies on the results of the track's last CalcNNSclBit and takes each set's shift the other way.
// In major with key 0 and 61 held, 60 gives back 61; with 60 held as well, 60 stays 60. A note in
// no set comes back unchanged.
uint8_t GetNNWithoutScaleKey(int32_t track, uint8_t note)
{
    if (note > 127)
        return note;
    // A kept note wins over a moved one that landed on it.
    if (NN128BitHas(gStatNNSclBitP0Result[track], note))
        return note;
    if (NN128BitHas(gStatNNSclBitM1Result[track], note))
        return static_cast<uint8_t>(note + 1);
    if (NN128BitHas(gStatNNSclBitP1Result[track], note))
        return static_cast<uint8_t>(note - 1);
    if (NN128BitHas(gStatNNSclBitM2Result[track], note))
        return static_cast<uint8_t>(note + 2);
    return note;
}

// ---- pad scale ----

static constexpr int8_t cInitialPadScaleNN[16] = {72, 73, 74, 75, 68, 69, 70, 71, 64, 65, 66, 67, 60, 61, 62, 63};

// Lays sixteen rising semitones over the pads from the bottom left and marks which are on the
// scale and which are the root. With key 0 and a lowest note of 60, k = 4 is note 64 on pad 8.
void UIPadScaleTask()
{
    const uint8_t f = gReCalcPadScaleNNFlag;
    if (f == kPadScaleClearMap)
    {
        std::memset(gPadScaleIndexCorrespondingToNN, 0xFF, sizeof gPadScaleIndexCorrespondingToNN);
        gReCalcPadScaleNNFlag = kPadScaleIdle;
        return;
    }
    if (f >= TRACK_NUM)
        return;

    const int key = GetActivePatternData(f)->scaleKey;
    const int low = gLowestPadNNInDispAreaWithoutKey[f];
    const int base = low + key;
    const uint32_t w = m_pConvTable[f];
    for (int k = 0; k < 16; ++k)
    {
        const uint16_t pad = static_cast<uint16_t>(1u << m_cPadNo_ScaleNo_ConvertTable[k]);
        // The scale word is relative to the key, so the class is taken before the key is added.
        // The extra 12 covers a negative sum: -5 gives 7.
        const int pitchClass = ((low + k) % 12 + 12) % 12;
        const bool onScale = base + k >= 0 && ((w >> (2 * pitchClass)) & 3u) == kScaleKeep;
        gIsPadOnScaleBit = static_cast<uint16_t>(onScale ? (gIsPadOnScaleBit | pad) : (gIsPadOnScaleBit & ~pad));
        const int8_t note = static_cast<int8_t>(base + k);
        const bool root = note % 12 == key;
        m_isRootKeyBit = static_cast<uint16_t>(root ? (m_isRootKeyBit | pad) : (m_isRootKeyBit & ~pad));
        gPadScaleNN[m_cPadNo_ScaleNo_ConvertTable[k]] = note;
    }
    // Positions ascend with the note, so one pass over the notes finds each
    // pad; once the 16 positions are used up nothing more matches.
    int k = 0;
    for (int n = 0; n < 128; ++n)
    {
        uint8_t pad = 255;
        if (k < 16 && gPadScaleNN[m_cPadNo_ScaleNo_ConvertTable[k]] == n)
        {
            pad = m_cPadNo_ScaleNo_ConvertTable[k];
            ++k;
        }
        gPadScaleIndexCorrespondingToNN[n] = pad;
    }
    gReCalcPadScaleNNFlag = kPadScaleIdle;
}

// The velocity area is kept by pointer, so it must outlive its use here. The pads are worked out
// at once for track 0, which needs the lowest notes set beforehand.
void InitUIPadScale(uint8_t* velocityArea)
{
    gIsPadOnScaleBit = 0xFFFF;
    m_isRootKeyBit = 0;
    gPadScaleRepeatBmp = 0;
    gPadScaleRepeatValue = 0;
    gPadScaleMode = 0;
    gPadScaleRepeatVelocity = velocityArea;
    for (int t = 0; t < TRACK_NUM; ++t)
        gLowestPadNNInDispAreaWithoutKey[t] = kLowestPadNote;
    std::memcpy(gPadScaleNN, cInitialPadScaleNN, sizeof gPadScaleNN);
    std::memset(gPadScaleIndexCorrespondingToNN, 0xFF, sizeof gPadScaleIndexCorrespondingToNN);
    gReCalcPadScaleNNFlag = 0;
    UIPadScaleTask();
}

// The display areas are kept by pointer and may be null, as may the handler slots. The cleared
// conversion words keep every note in place until SetScaleType or UpdateAccordingToCurrentScaleKey
// loads a type.
void InitScale(uint8_t* displayArea, uint8_t* editorDisplayArea, ControlHandler* handlerSlotA,
               ControlHandler* handlerSlotB)
{
    stpScaleDisplay = displayArea;
    stpScaleEditorDisplay = editorDisplayArea;
    if (handlerSlotA != nullptr)
        *handlerSlotA = scale_popup_task;
    if (handlerSlotB != nullptr)
        *handlerSlotB = scale_popup_task;
    stPopScale = ScalePopup();
    stPopScale.countdown = kPopupMs;
    stPopScale.item = 2;
    for (auto& word : m_pConvTable)
        word = 0;
    m_changedScaleKeyBit = 0xFFFF;
    ScaleTask();
}

// ---- popup (device only) ----

int32_t scale_popup_task(uint8_t first, e_pushpot_cmd command, int32_t, uint32_t, int32_t elapsed, uint8_t track,
                         uint8_t)
{
    if (stPopScale.reload != 0 && track < TRACK_NUM)
    {
        const PatternDataV3_* pattern = GetActivePatternData(track);
        stPopScale.type = stPopScale.typePrevious = pattern->scaleType;
        stPopScale.key = stPopScale.keyPrevious = pattern->scaleKey;
        stPopScale.reload = 0;
    }
    if (first != 0 || stPopScale.changed != 0)
    {
        stPopScale.countdown = kPopupMs;
        stPopScale.changed = 0;
    }
    else
    {
        // With 500 elapsed per call, a popup set to 2000 closes on the fourth call after the last
        // change.
        stPopScale.countdown -= elapsed;
    }
    if (stpScaleDisplay != nullptr)
    {
        stpScaleDisplay[0] = static_cast<uint8_t>(stPopScale.type);
        stpScaleDisplay[1] = static_cast<uint8_t>(stPopScale.key);
    }
    if (stpScaleEditorDisplay != nullptr)
        stpScaleEditorDisplay[0] = static_cast<uint8_t>(stPopScale.item);
    // The display areas are written before this point, so the closing call still shows the item
    // that was active.
    if (stPopScale.countdown <= 0 || command == kPushPotClose)
    {
        stPopScale.item = 2;
        stPopScale.countdown = -1;
        return 1;
    }
    return 0;
}
