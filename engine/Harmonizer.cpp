/*
 * Adds chord notes above a track's lowest held note and lets the device edit the words those
 * chords come from. CalcNNHrmBit copies the transposed note set, finds its lowest note, picks a
 * word from the live selection or the visible step, and has CreateNNHrmBit add one note per
 * nibble. Live selections arrive as reservations, which ApplyHarmonizerIndexReservation takes over
 * and RecordAutomation writes into the pattern. The editor works on an unpacked copy of one word
 * and writes each change back to gTrackSetting, the same words the playing side reads.
 */
#include "engine/Harmonizer.h"

#include "engine/NotePipeline.h"
#include "engine/Recording.h"
#include "engine/Scale.h"
#include "engine/StepTrigger.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"

// Chords as four intervals above the lowest note, one per nibble, the
// smallest interval in the highest nibble: major, minor, their sevenths,
// sixths, ninths, suspended, diminished and augmented forms.
static constexpr uint16_t cPresetHarmonizer[HARMONIZER_PRESET_NUM] = {
    0x4700, 0x3700, 0x47A0, 0x47B0, 0x37A0, 0x37B0, 0x4790, 0x3790, 0x47AE, 0x47BE, 0x37AE, 0x479E,
    0x379E, 0x5700, 0x57A0, 0x3600, 0x4800, 0x48A0, 0x47E0, 0x48A0, 0x46A0, 0x36A0, 0x47AF, 0x47AD};

// The preset each of the six words of a fresh track starts with.
static constexpr uint8_t cDefaultWordPreset[HARMONIZER_WORD_NUM] = {0, 2, 1, 4, 3, 10};

// Editor pads -> interval: the top row is the second octave, the bottom
// row starts at the root (pad 12).
static constexpr uint8_t KeyIndexConv[16] = {12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3};

static constexpr uint8_t kNoTrack = 240;
// Being larger than any track, pad or word index, 255 also fails the range tests below, so an
// unset index needs no separate check there.
static constexpr uint8_t kNone = 255;
static constexpr int32_t kDeviceModeHarmonizerPreview = 5;

uint16_t m_presetHarmonizer[HARMONIZER_PRESET_NUM + 1];
uint8_t gLowestNoteOnStateNN[16];
uint8_t gPolyphonyHrm[16];

uint32_t m_harmonizerIndexForPlay = kNone;
uint8_t m_reservedTrackIndex = kNoTrack;
uint8_t m_harmonizerReservation;
uint8_t m_trackIndex = kNone;

uint32_t m_EditHarmonizerIndex = kNone;
uint32_t m_EditHarmonizerIndexLast = kNone;
uint8_t m_HarmonizerTemp[5];
uint16_t m_HarmonizerTempBit;
uint8_t m_assignedHarmonizerName[HARMONIZER_WORD_NUM];
uint8_t m_selectedHarmonizerName;
uint32_t m_HarmonizerUserName;
uint8_t m_stepIndex = kNone;

static uint8_t* stpHarmonizerDisplay = nullptr;
static ModeManagerRecord* stpModeRecord = nullptr;

// Scratch of one pass: the lowest held note, its word and bit in the set,
// and whether it is new in this tick.
static uint8_t m_lowestNN = kNone;
// The note set is four words of 32 bits: note 60 is word 1, bit 28.
static uint8_t m_lowestNNField;
static uint8_t m_lowestNNBit;
static uint8_t m_isLowestNNTriggered;

static bool _playing()
{
    return gTransportState == kTransportPlaying;
}

void InitHarmonizer(uint8_t* displayArea, ControlHandler* handlerSlot, ModeManagerRecord* modeRecord)
{
    stpHarmonizerDisplay = displayArea;
    stpModeRecord = modeRecord;
    if (handlerSlot != nullptr)
        *handlerSlot = harmo_sel_task;
    // The presets are copied to writable memory because the user slot behind them is filled at run
    // time by _nameWord.
    for (int i = 0; i < HARMONIZER_PRESET_NUM; ++i)
        m_presetHarmonizer[i] = cPresetHarmonizer[i];
    m_presetHarmonizer[HARMONIZER_USER_SLOT] = 0;
    m_selectedHarmonizerName = 0;
    m_harmonizerIndexForPlay = kNone;
    m_EditHarmonizerIndex = kNone;
    m_EditHarmonizerIndexLast = kNone;
    m_stepIndex = kNone;
    m_trackIndex = kNone;
    m_reservedTrackIndex = kNoTrack;
    m_HarmonizerTempBit = 0;
    m_HarmonizerUserName = 0;
    m_harmonizerReservation = 0;
    for (auto& entry : m_HarmonizerTemp)
        entry = 0;
}

// Reads the constant presets, not the writable copy, so an edited user slot has no influence. With
// mask 2 only words[1] is set, to preset 2, 0x47A0; the other words keep their content.
void InitHarmonizerBtn(uint16_t* words, uint8_t mask)
{
    for (int i = 0; i < HARMONIZER_WORD_NUM; ++i)
        if ((mask & (1u << i)) != 0)
            words[i] = cPresetHarmonizer[cDefaultWordPreset[i]];
}

// A reservation is taken by the one track it names and then cleared. It is taken before
// RecordAutomation runs, so a newly chosen word is recorded in the same call.
void ApplyHarmonizerIndexReservation(int32_t track)
{
    if (m_reservedTrackIndex == track)
    {
        m_trackIndex = static_cast<uint8_t>(track);
        m_harmonizerIndexForPlay = m_harmonizerReservation;
        m_reservedTrackIndex = kNoTrack;
    }
    if (_playing())
        RecordAutomation(track);
}

void RecordAutomation(int32_t track)
{
    // Only the selected track records, and only a valid word 0..5: the unset value 255 is stopped
    // here too and leaves the step's stored value alone.
    if (track != gCurTRK || IsSequenceRecState() == 0 || m_harmonizerIndexForPlay > 5 || IsPadModeDetailFunc() != 0)
        return;
    const TransportPosition& slip = gSlipTransport[track];
    const int s = (slip.step.pageIndex & 3) * 16 + (slip.step.stepIndex & 15);
    // Stored one higher because 0 in a step means no harmonizer; CalcNNHrmBit subtracts the one
    // again.
    GetActivePatternData(track)->seqData.stepData[s].harmonizerIndex = m_harmonizerIndexForPlay + 1;
}

// The note a later stage's output note came from, before scale and
// transpose; -1 when that lies outside the track's 128 velocities.
static int _velocityIndex(int32_t track, int note)
{
    // The cast makes a negative sum wrap to 128..255, so one comparison rejects origins below 0 as
    // well as above 127: a sum of -3 becomes 253 and gives -1.
    const int index = static_cast<uint8_t>(GetNNWithoutScaleKey(track, static_cast<uint8_t>(note)) +
                                           gRelativeValueFromTransposeToOrigNN[track]);
    return index <= 127 ? index : -1;
}

// Adds one chord note to the set that CalcNNHrmBit prepared; the scratch fields of the lowest note
// must already be set for this track. An interval of 0 is an empty nibble.
void CreateNNHrmBit(int32_t track, uint8_t interval)
{
    if (interval == 0)
        return;
    // An interval is at most 15, so one carry into the next word is enough: note 60 plus 7 gives
    // bit 35 of word 1, which becomes bit 3 of word 2, note 67. Note 120 plus 10 would need a
    // fifth word and is dropped.
    int field = m_lowestNNField;
    int bit = m_lowestNNBit + interval;
    if (bit >= 32)
    {
        bit -= 32;
        ++field;
    }
    if (field > 3)
        return;

    const uint32_t mask = 1u << bit;
    // A note already in the set costs no further voice, so only a new one is counted against the
    // limit of eight. The edge bit is set just when the lowest note is new; otherwise a held chord
    // would strike again on every pass.
    if ((gNoteOnStatNNHrmBit.word[field] & mask) == 0)
    {
        if (gPolyphonyHrm[track] < HARMONIZER_MAX_POLYPHONY)
        {
            ++gPolyphonyHrm[track];
            gNoteOnStatNNHrmBit.word[field] |= mask;
            if (m_isLowestNNTriggered != 0)
                gNoteOnEdgeNNHrmBit.word[field] |= mask;
        }
    }
    else if (m_isLowestNNTriggered != 0)
    {
        gNoteOnEdgeNNHrmBit.word[field] |= mask;
    }

    // The chord sounds with the velocity of its lowest note, also where the
    // polyphony limit kept the note out. A downward transpose can put the
    // origin of a high note past the 128 velocities; such a note has no place
    // in the row, so the report takes the lowest note's velocity from the
    // track's past-the-row value instead.
    const int o = _velocityIndex(track, m_lowestNN);
    // The target row is indexed by the note's origin, not its sounding number, so both ends go
    // through _velocityIndex. Without an origin for the lowest note there is no velocity to copy.
    const int q = _velocityIndex(track, m_lowestNN + interval);
    if (o < 0)
        return;
    if (q < 0)
    {
        gNoteOnStatVelocityPastRow[track] = gNoteOnStatVelocity[track][o];
        return;
    }
    gNoteOnStatVelocity[track][q] = gNoteOnStatVelocity[track][o];
    gNoteOnStatVelocityOrg[track][q] = gNoteOnStatVelocityOrg[track][o];
}

// The harmonizer stage for one track. The edge set read here and both output sets have no track
// index, so the transposed edges must belong to this track when it is called, and the results must
// be used before the next track's pass overwrites them.
void CalcNNHrmBit(int32_t track)
{
    m_lowestNN = kNone;
    m_lowestNNField = 0;
    m_lowestNNBit = 0;
    m_isLowestNNTriggered = 0;

    const NN128Bit& held = gNoteOnStatNNTspBit[track];
    for (int w = 0; w < 4; ++w)
    {
        // Isolates the lowest set bit and counts the ones below it: for x = 24 the lowest bit is
        // 8, 8 - 1 = 7 has three ones, so b is 3. Words are scanned upwards, so the first
        // non-empty one holds the lowest note.
        const uint32_t x = held.word[w];
        if (x == 0)
            continue;
        // Trailing zeros: the bits below the lowest set bit.
        const uint8_t b = static_cast<uint8_t>(COUNT_NUM_OF_BITS_32((x & (0u - x)) - 1u));
        m_lowestNNField = static_cast<uint8_t>(w);
        m_lowestNNBit = b;
        m_lowestNN = static_cast<uint8_t>(32 * w + b);
        break;
    }

    // Copied before any early return, so the held notes pass through unchanged when no chord
    // applies.
    gPolyphonyHrm[track] = gPolyphonyTrg[track];
    gNoteOnStatNNHrmBit = gNoteOnStatNNTspBit[track];
    gNoteOnEdgeNNHrmBit = gNoteOnEdgeNNTspBit;

    // A changed lowest note counts as new even without an edge of its own, for example when the
    // old lowest is released and a higher held note takes its place. The value is remembered also
    // when nothing is held, so the next note is seen as a change.
    if (m_lowestNN != gLowestNoteOnStateNN[track])
    {
        m_isLowestNNTriggered = 1;
        gLowestNoteOnStateNN[track] = m_lowestNN;
    }
    else if (m_lowestNN != kNone && NN128BitHas(gNoteOnEdgeNNTspBit, m_lowestNN))
    {
        m_isLowestNNTriggered = 1;
    }

    const TransportPosition& visible = gVsblTransport[track];
    const int s = (visible.step.pageIndex & 3) * 16 + (visible.step.stepIndex & 15);
    const uint32_t h = GetActivePatternData(track)->seqData.stepData[s].harmonizerIndex;

    if (m_lowestNN == kNone)
        return;

    int word = -1;
    // On the selected track a live word takes precedence over the step's automation. While not
    // playing, a live word sounds only in the preview mode and automation not at all.
    if (m_harmonizerIndexForPlay != kNone && track == gCurTRK)
    {
        const bool preview = stpModeRecord != nullptr && stpModeRecord->deviceMode == kDeviceModeHarmonizerPreview;
        if (_playing() || preview)
            word = static_cast<int>(m_harmonizerIndexForPlay);
    }
    else if (h != 0 && _playing())
    {
        word = static_cast<int>(h) - 1;
    }
    // Only six words exist: a step value of 7 (or a live index past them)
    // harmonizes nothing.
    if (word < 0 || word >= HARMONIZER_WORD_NUM)
        return;

    const uint16_t x = gTrackSetting[track].harmonizer[word];
    // The lowest nibble goes first, so the widest intervals of a preset claim the free voices. If
    // six notes already sound, 0x47A0 adds 10 and 7, and the 4 no longer fits.
    for (int nibble = 0; nibble < 4; ++nibble)
        CreateNNHrmBit(track, static_cast<uint8_t>((x >> (4 * nibble)) & 15u));
}

// ---- harmonizer editor (device only) ----

static int _presetIndexOf(uint16_t word)
{
    for (int i = 0; i <= HARMONIZER_USER_SLOT; ++i)
        if (m_presetHarmonizer[i] == word)
            return i;
    return HARMONIZER_USER_SLOT;
}

static uint16_t _tempWord()
{
    return static_cast<uint16_t>(m_HarmonizerTemp[1] | (m_HarmonizerTemp[2] << 4) | (m_HarmonizerTemp[3] << 8) |
                                 (m_HarmonizerTemp[4] << 12));
}

static void _rebuildTempBit()
{
    // Bit 0 stands for the root and is always set. The word 0x4700 gives bits 0, 4 and 7, which is
    // 0x91; empty nibbles are skipped.
    m_HarmonizerTempBit = 1;
    for (int j = 1; j <= 4; ++j)
        if (m_HarmonizerTemp[j] != 0)
            m_HarmonizerTempBit = static_cast<uint16_t>(m_HarmonizerTempBit | (1u << m_HarmonizerTemp[j]));
}

// The name of a word: its first matching preset, or the user slot, which
// then holds it.
static void _nameWord(uint16_t word)
{
    int index = -1;
    for (int i = 0; i < HARMONIZER_PRESET_NUM && index < 0; ++i)
        if (m_presetHarmonizer[i] == word)
            index = i;
    if (index < 0)
    {
        // There is one user slot for all words, so each unmatched word replaces the one before.
        // The flag stays set until InitHarmonizer and lets the encoder reach the slot.
        index = HARMONIZER_USER_SLOT;
        m_presetHarmonizer[HARMONIZER_USER_SLOT] = word;
        m_HarmonizerUserName = 1;
    }
    m_selectedHarmonizerName = static_cast<uint8_t>(index);
    if (m_EditHarmonizerIndex < HARMONIZER_WORD_NUM)
        m_assignedHarmonizerName[m_EditHarmonizerIndex] = static_cast<uint8_t>(index);
    if (stpHarmonizerDisplay != nullptr)
    {
        stpHarmonizerDisplay[0] = m_selectedHarmonizerName;
        stpHarmonizerDisplay[1] = static_cast<uint8_t>(word & 0xFF);
        stpHarmonizerDisplay[2] = static_cast<uint8_t>(word >> 8);
    }
}

// Unpacks a word for editing without changing the track. Nibble j goes to entry 1 + j, so 0x4700
// loads as 0, 0, 7, 4 and _tempWord packs it back to the same value. Indices out of range leave
// the copy untouched.
void InitUserHarmonizer(int32_t track, int32_t word)
{
    if (track < 0 || track >= TRACK_NUM || word < 0 || word >= HARMONIZER_WORD_NUM)
        return;
    const uint16_t x = gTrackSetting[track].harmonizer[word];
    m_HarmonizerTemp[0] = 0;
    for (int j = 0; j < 4; ++j)
        m_HarmonizerTemp[1 + j] = static_cast<uint8_t>((x >> (4 * j)) & 15u);
    _rebuildTempBit();
}

// Toggles the pad's interval in the unpacked copy. The result is 1 only if the copy changed, which
// tells harmo_sel_task whether the word has to be written back.
int32_t SetTempHarmonizer(int32_t pad)
{
    if (pad < 0 || pad >= 16)
        return 0;
    const uint8_t interval = KeyIndexConv[pad];
    if (interval == 0)
        return 0; // the root cannot be taken away

    int present = 0;
    for (int j = 1; j <= 4 && present == 0; ++j)
        if (m_HarmonizerTemp[j] == interval)
            present = j;
    if (present != 0)
    {
        for (int j = present; j < 4; ++j)
            m_HarmonizerTemp[j] = m_HarmonizerTemp[j + 1];
        m_HarmonizerTemp[4] = 0;
    }
    else
    {
        int count = 0;
        for (int j = 1; j <= 4; ++j)
            if (m_HarmonizerTemp[j] != 0)
                ++count;
        // All four nibbles are taken; a further interval is refused until one is removed.
        if (count >= 4)
            return 0;
        int at = 0;
        for (int j = 1; j <= 4 && at == 0; ++j)
            if (m_HarmonizerTemp[j] > interval)
                at = j;
        if (at != 0)
        {
            for (int j = 4; j > at; --j)
                m_HarmonizerTemp[j] = m_HarmonizerTemp[j - 1];
            m_HarmonizerTemp[at] = interval;
        }
        else
        {
            m_HarmonizerTemp[count + 1] = interval;
        }
    }
    _rebuildTempBit();
    return 1;
}

int32_t harmo_sel_task(uint8_t first, e_pushpot_cmd command, int32_t value, uint32_t, int32_t, uint8_t, uint8_t)
{
    // The editor follows m_trackIndex, not the track passed in; while that is 255 nothing is
    // edited.
    const int track = m_trackIndex;
    const bool haveTrack = track < TRACK_NUM;

    if (first != 0 && haveTrack)
    {
        m_presetHarmonizer[HARMONIZER_USER_SLOT] = 0;
        for (int i = 0; i < HARMONIZER_WORD_NUM; ++i)
            m_assignedHarmonizerName[i] = static_cast<uint8_t>(_presetIndexOf(gTrackSetting[track].harmonizer[i]));
    }

    const bool editing = haveTrack && m_EditHarmonizerIndex < HARMONIZER_WORD_NUM;
    // Moving to another word reloads the unpacked copy and its name, and drops a waiting pad, the
    // live selection and its reservation, so none of them carries over from the previous word.
    if (m_EditHarmonizerIndex != m_EditHarmonizerIndexLast)
    {
        m_EditHarmonizerIndexLast = m_EditHarmonizerIndex;
        if (editing)
        {
            InitUserHarmonizer(track, static_cast<int32_t>(m_EditHarmonizerIndex));
            _nameWord(gTrackSetting[track].harmonizer[m_EditHarmonizerIndex]);
        }
        m_stepIndex = kNone;
        m_harmonizerIndexForPlay = kNone;
        m_reservedTrackIndex = kNoTrack;
    }

    if (m_stepIndex < 16)
    {
        if (editing && SetTempHarmonizer(m_stepIndex) != 0)
        {
            const uint16_t word = _tempWord();
            gTrackSetting[track].harmonizer[m_EditHarmonizerIndex] = word;
            _nameWord(word);
        }
        // The pad is used up even when it changed nothing or no word is being edited; otherwise it
        // would be handled again on the next call.
        m_stepIndex = kNone;
    }

    if (editing && (command == kPushPotUp || command == kPushPotDown))
    {
        // The user slot can be reached only once a word has been stored in it. The selection stops
        // at both ends instead of wrapping.
        const int last = m_HarmonizerUserName != 0 ? HARMONIZER_USER_SLOT : HARMONIZER_PRESET_NUM - 1;
        const int delta = command == kPushPotUp ? value : -value;
        const int chosen = INT_LIMIT(0, last, m_selectedHarmonizerName + delta);
        if (chosen != m_selectedHarmonizerName)
        {
            m_selectedHarmonizerName = static_cast<uint8_t>(chosen);
            m_assignedHarmonizerName[m_EditHarmonizerIndex] = static_cast<uint8_t>(chosen);
            gTrackSetting[track].harmonizer[m_EditHarmonizerIndex] = m_presetHarmonizer[chosen];
            // Reloads the unpacked copy, so that the next pad edits the chord just chosen and not
            // the earlier one.
            InitUserHarmonizer(track, static_cast<int32_t>(m_EditHarmonizerIndex));
        }
    }

    return (command == kPushPotBack || command == kPushPotPush) ? 1 : 0;
}
