/*
 * Keeps one settings record per track and derives from it the state that sound output reads: mute
 * and solo masks, the CV/gate mask, and the port and channel in the MIDI send buffer. Records come
 * from the project area, where older layouts are converted on the way in, and
 * UpdateAccordingToCurrentTrackSetting then pushes each one into that shared state. The setters
 * change a record and its masks or requests together. A push-pot turn leaves the record alone and
 * only files a reservation for a new output. InitTrack clears the masks, so it has to run before
 * ReadTrackSettingFromProject, which fills them again.
 */
#include "engine/TrackSetting.h"

#include "engine/Harmonizer.h"
#include "engine/MidiOutputLayer.h"
#include "engine/ProjectRam.h"
#include "engine/Transport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

TrackSetting gTrackSetting[TRACK_NUM];
// Track masks hold track t in bit t. The mute and solo masks mirror the records' bits and are
// changed together with them by SetMuteTrack and SetSoloTrack.
uint16_t gMuteTrackBit = 0;
uint16_t gSoloTrackBit = 0;
uint16_t gOutableTrackBitForSound = 0xFFFF;
uint16_t gOutableTrackBitForView = 0xFFFF;
uint16_t gCvGateBit = 0;
uint16_t gReqSendBankAndProgBit = 0;
uint8_t m_lastLowestNN[TRACK_NUM];
uint8_t gProhibitMidiOut[TRACK_NUM];
uint32_t gTrackDelayPpq[TRACK_NUM];
uint8_t gCurTRK = 0;
// A turn of the push-pot is parked in these four variables: the wanted port and channel, each with
// the track it is meant for. An index of 240 means that nothing is reserved.
uint8_t m_trackOutPortChangeReservation = 0;
uint8_t m_reservedTrackIndexForOutPortChange = 240;
uint8_t m_trackOutChChangeReservation = 0;
uint8_t m_reservedTrackIndexForChChange = 240;
uint8_t* stpPtnSet = nullptr;
uint8_t* stPtnSetInfo = nullptr;

namespace
{
// Lies outside the track range, so it cannot be mistaken for a real track. The initial values of
// the two reserved indexes above have to match it.
constexpr uint8_t kNoTrackReserved = 240;
constexpr uint8_t kNoLowestNote = 241;
// Outside the 0..127 value range, and equal to -1 when read as a signed byte, which
// addBankOrProgram relies on.
constexpr uint8_t kNoBankOrProgram = 255;
constexpr int kMaxPort = 5;
constexpr int kLastChannelPort = 3; // ports 1..3 carry MIDI channels

// Bits of the 64-bit field that survive every rewrite of a record.
constexpr uint64_t kFieldKeptTopBits = 0xE000000000000000ull; // bits 61-63
// A converted record takes these bits from the project and keeps bits 61-63 as they already stand
// in memory.
constexpr uint64_t kFieldBits0To60 = ~kFieldKeptTopBits;

bool isValidTrack(int32_t track)
{
    return track >= 0 && track < TRACK_NUM;
}

// The bit-fields of a record share the 64-bit word at byte 8. Copying it with memcpy lets the
// converters move groups of bits at once without alignment or aliasing trouble; setField is the
// counterpart.
uint64_t getField(const TrackSetting& record)
{
    uint64_t field;
    std::memcpy(&field, reinterpret_cast<const uint8_t*>(&record) + 8, sizeof field);
    return field;
}

void setField(TrackSetting& record, uint64_t field)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + 8, &field, sizeof field);
}

// Solo wins over mute: as soon as one track is soloed, the mute mask is ignored. With tracks 0 and
// 1 muted (0x0003) the result is 0xFFFC; if track 1 is then soloed the result is 0x0002, so track
// 1 sounds although it is muted.
void updateOutableTracks()
{
    const uint16_t outable = gSoloTrackBit != 0 ? gSoloTrackBit : static_cast<uint16_t>(~gMuteTrackBit);
    gOutableTrackBitForSound = outable;
    gOutableTrackBitForView = outable;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Stores a bank-select or program byte and asks for its sending when it
// changed to a real value.
void storeBankOrProgram(int32_t track, uint8_t& field, uint8_t value)
{
    // An unchanged value returns early, so setting the same program twice does not request a
    // second send.
    if (field == value)
        return;
    field = value;
    // 255 is stored without a request, since there is no value to send.
    if (value != kNoBankOrProgram)
        gReqSendBankAndProgBit = static_cast<uint16_t>(gReqSendBankAndProgBit | _bit(track));
}

void addBankOrProgram(int32_t track, uint8_t& field, int32_t delta)
{
    // The signed reading places "none" directly below 0. Turning up by 1 from 255 gives -1 + 1 =
    // 0, and turning down by 1 from 0 gives -1, which is stored as 255 again.
    const int32_t current = static_cast<int8_t>(field);
    const int32_t next = INT_LIMIT(-1, 127, current + delta);
    storeBankOrProgram(track, field, static_cast<uint8_t>(next));
}

// Layout 2 has the same bit positions as the current field, so bits 0-60 move over unshifted. The
// bytes after it lie elsewhere, and bank and program start as "none". The caller writes the new
// signature beforehand.
void readVersion2(TrackSetting& e, const uint8_t* p)
{
    uint64_t oldField;
    std::memcpy(&oldField, p + 8, sizeof oldField);
    setField(e, (getField(e) & kFieldKeptTopBits) | (oldField & kFieldBits0To60));
    // A byte outside the 0..63 delay range is replaced by 0, not clamped to 63.
    e.delay = p[60] < 64 ? p[60] : 0;
    e.bankSelectMsb = kNoBankOrProgram;
    e.bankSelectLsb = kNoBankOrProgram;
    e.programChange = kNoBankOrProgram;
    std::memcpy(e.name, p + 16, sizeof e.name);
    std::memcpy(e.harmonizer, p + 48, sizeof e.harmonizer);
}

// Layout 1 packs its settings into two 32-bit words and keeps the selected pattern in byte 16, so
// the bits have to be regrouped. Delay, bank and program are given their defaults.
void readVersion1(TrackSetting& e, const uint8_t* p)
{
    uint32_t first;
    uint32_t second;
    std::memcpy(&first, p + 8, sizeof first);
    std::memcpy(&second, p + 12, sizeof second);

    uint64_t field = getField(e) & kFieldKeptTopBits;
    // The lowest 15 bits sit at the same place in both layouts.
    field |= first & 0x7FFFu;                                    // port, channel, mute, solo, colour
    field |= static_cast<uint64_t>(p[16] & 0x3F) << 15;          // selected pattern
    // Old bits 20-30 move up by one to 21-31, because the six pattern bits now fill 15-20.
    field |= static_cast<uint64_t>((first >> 20) & 0x7FF) << 21; // speed index and the kept bits
    // Four 7-bit groups of the second word go to bits 32, 39, 46 and 53, which is their old
    // position plus 32.
    field |= static_cast<uint64_t>(second & 0x7F) << 32;
    field |= static_cast<uint64_t>((second >> 7) & 0x7F) << 39;
    field |= static_cast<uint64_t>((second >> 14) & 0x7F) << 46;
    field |= static_cast<uint64_t>((second >> 21) & 0x7F) << 53;
    // The mono flag moves from bit 19 of the first word to bit 60.
    field |= static_cast<uint64_t>((first >> 19) & 1u) << 60; // mono
    setField(e, field);

    e.delay = 0;
    e.bankSelectMsb = kNoBankOrProgram;
    e.bankSelectLsb = kNoBankOrProgram;
    e.programChange = kNoBankOrProgram;
    // The name starts at 17, one byte later than in layout 2, because byte 16 holds the selected
    // pattern.
    std::memcpy(e.name, p + 17, sizeof e.name);
    std::memcpy(e.harmonizer, p + 50, sizeof e.harmonizer);
}

// One entry of the walk over outputs: no port, port 1..3 with channels
// 0..15, port 4, port 5.
struct OutputEntry
{
    int port;
    int channel;
};

// Returns the neighbouring output without changing any track. Both ends stop instead of wrapping:
// port 0 going down and port 5 going up return the same entry.
OutputEntry stepOutput(OutputEntry at, bool up, bool wholePorts, int amount)
{
    if (wholePorts)
    {
        // Whole-port steps ignore the amount. The channel survives a move among ports 1..3, so
        // port 1 channel 7 becomes port 2 channel 7, and is zeroed on ports without channels.
        at.port = INT_LIMIT(0, kMaxPort, at.port + (up ? 1 : -1));
        if (at.port == 0 || at.port > kLastChannelPort)
            at.channel = 0;
        return at;
    }

    const bool hasChannels = at.port >= 1 && at.port <= kLastChannelPort;
    if (up)
    {
        // A large amount stops at the edge of the port, and only the next step crosses it: from
        // port 1 channel 14, up by 5 gives channel 15, then the next step gives port 2 channel 0.
        if (hasChannels && at.channel < 15)
            at.channel = INT_LIMIT(0, 15, at.channel + amount);
        else if (at.port < kMaxPort)
            at = {at.port + 1, 0};
    }
    else
    {
        if (hasChannels && at.channel > 0)
            at.channel = INT_LIMIT(0, 15, at.channel - amount);
        else if (at.port > 0)
        {
            // Going down enters a port at its last channel, the mirror of going up: port 4 leads
            // to port 3 channel 15.
            at.port -= 1;
            at.channel = (at.port >= 1 && at.port <= kLastChannelPort) ? 15 : 0;
        }
    }
    return at;
}
} // namespace

// Accepts "trkNN" as 1, "trkNNV2" as 2 and "trkNNV3" as 3, each with its terminating zero;
// everything else, null included, gives -1. The digits are not compared with the track that the
// record belongs to.
int32_t GetTrackSettingSignatureVersion(const void* record)
{
    if (record == nullptr)
        return -1;
    const char* s = static_cast<const char*>(record);
    if (s[0] != 't' || s[1] != 'r' || s[2] != 'k' || !isDigit(s[3]) || !isDigit(s[4]))
        return -1;
    if (s[5] == '\0')
        return 1;
    if (s[5] != 'V' || s[7] != '\0')
        return -1;
    if (s[6] == '2')
        return 2;
    if (s[6] == '3')
        return 3;
    return -1;
}

void _initTrackSettingSignature(int32_t track)
{
    if (!isValidTrack(track))
        return;
    char signature[24];
    // Numbers are one-based: track 0 gets "trk01V3", seven characters and the terminator, which
    // the version check expects at index 7.
    std::snprintf(signature, sizeof signature, "trk%02dV3", static_cast<int>(track + 1));
    std::memcpy(gTrackSetting[track].signature, signature, sizeof gTrackSetting[track].signature);
}

void _initTrackSettings(int32_t track)
{
    if (!isValidTrack(track))
        return;
    TrackSetting& e = gTrackSetting[track];
    _initTrackSettingSignature(track);

    // Bits 61-63 outlive the reset; the rest of the field is zeroed before the defaults go in.
    const uint64_t kept = getField(e) & kFieldKeptTopBits;
    setField(e, kept);
    e.outPort = 1;
    e.outChannel = static_cast<uint64_t>(track);
    e.mute = 0;
    e.solo = 0;
    e.color = static_cast<uint64_t>(track);
    e.selectedPattern = 0;
    e.seqSpeed = 2;
    e.kept25 = 0;
    e.kept32 = 1;
    e.kept39 = 2;
    e.kept46 = 3;
    e.kept53 = 4;
    e.mono = 0;

    e.delay = 0;
    e.bankSelectMsb = kNoBankOrProgram;
    e.bankSelectLsb = kNoBankOrProgram;
    e.programChange = kNoBankOrProgram;
    char name[48];
    std::snprintf(name, sizeof name, "Track %02d", static_cast<int>(track + 1));
    // Clearing first removes the tail of a longer earlier name.
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, name, std::strlen(name));
    // The mask selects harmonizer words by bit, as in ReadTrackSettingFromProject; 0x3F stands for
    // words 0 to 5.
    InitHarmonizerBtn(e.harmonizer, 0x3F);

    UpdateAccordingToCurrentTrackSetting(track);
}

void InitTrackSettings()
{
    for (int t = 0; t < TRACK_NUM; ++t)
        _initTrackSettings(t);
}

// Loads every track, choosing the reader by signature. An unrecognised record puts only its own
// track back to defaults. The converted result stays in memory; the project area is not written
// here.
void ReadTrackSettingFromProject()
{
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        const uint8_t* p = GetTrackSettingPointer(t);
        TrackSetting& e = gTrackSetting[t];
        switch (GetTrackSettingSignatureVersion(p))
        {
        case 3:
            std::memcpy(&e, p, TRACK_SETTING_SIZE);
            break;
        case 2:
            _initTrackSettingSignature(t);
            readVersion2(e, p);
            break;
        case 1:
            _initTrackSettingSignature(t);
            readVersion1(e, p);
            break;
        default:
            _initTrackSettings(t);
            break;
        }

        // Zero words count as empty and are filled with defaults, whichever layout they came from.
        // If words 1 and 4 are zero, the mask is 0x12 and the others keep their contents.
        uint8_t emptyWords = 0;
        for (int i = 0; i < HARMONIZER_WORD_NUM; ++i)
            if (e.harmonizer[i] == 0)
                emptyWords = static_cast<uint8_t>(emptyWords | (1u << i));
        if (emptyWords != 0)
            InitHarmonizerBtn(e.harmonizer, emptyWords);

        UpdateAccordingToCurrentTrackSetting(t);
    }
    // The readers write bank and program directly, past storeBankOrProgram, so sending is
    // requested here for all 16 bits.
    gReqSendBankAndProgBit = 0xFFFF;
}

void UpdateAccordingToCurrentTrackSetting(int32_t track)
{
    if (!isValidTrack(track))
        return;
    const TrackSetting& e = gTrackSetting[track];
    // 0x1C tests bits 2-4 of the port number: ports 0..3 give zero, ports 4 and 5 set the track's
    // CV/gate bit.
    if ((e.outPort & 0x1C) != 0)
        gCvGateBit = static_cast<uint16_t>(gCvGateBit | _bit(track));
    else
        gCvGateBit = static_cast<uint16_t>(gCvGateBit & ~_bit(track));
    gMidiSendBuf[track][0] = static_cast<uint8_t>(e.outPort);
    gMidiSendBuf[track][1] = static_cast<uint8_t>(e.outChannel);
    // Passing the record's own values through the setters rewrites them unchanged but brings the
    // masks into line with them.
    SetMuteTrack(track, static_cast<int32_t>(e.mute));
    SetSoloTrack(track, static_cast<int32_t>(e.solo));
    // The output may just have changed, so a note-off is requested for the track.
    gAllNoteOffReq = static_cast<uint16_t>(gAllNoteOffReq | _bit(track));
}

void InitTrack(uint8_t* /*shiftKeyArea*/, uint8_t* /*displayArea*/, ControlHandler* handlerSlot)
{
    if (handlerSlot != nullptr)
        *handlerSlot = trk_task;
    m_trackOutPortChangeReservation = 0;
    m_reservedTrackIndexForOutPortChange = kNoTrackReserved;
    m_trackOutChChangeReservation = 0;
    m_reservedTrackIndexForChChange = kNoTrackReserved;
    gCurTRK = 0;
    gMuteTrackBit = 0;
    gSoloTrackBit = 0;
    gOutableTrackBitForSound = 0xFFFF;
    gOutableTrackBitForView = 0xFFFF;
    gCvGateBit = 0;
    gReqSendBankAndProgBit = 0;
    for (int t = 0; t < TRACK_NUM; ++t)
    {
        m_lastLowestNN[t] = kNoLowestNote;
        gProhibitMidiOut[t] = 0;
        gTrackDelayPpq[t] = 0;
    }

    // One unrecognised record is enough to reset all tracks and write them back to the project,
    // unlike the load, which resets tracks singly. When every signature is recognised, the
    // function returns without reading the records into gTrackSetting.
    bool anyInvalid = false;
    for (int t = 0; t < TRACK_NUM; ++t)
        if (GetTrackSettingSignatureVersion(GetTrackSettingPointer(t)) < 0)
            anyInvalid = true;
    if (!anyInvalid)
        return;

    InitTrackSettings();
    // The displayed pattern pages return to 0 along with the selected patterns.
    std::memset(gDispPatternPageIndex, 0, sizeof gDispPatternPageIndex);
    for (int t = 0; t < TRACK_NUM; ++t)
        std::memcpy(GetTrackSettingPointer(t), &gTrackSetting[t], TRACK_SETTING_SIZE);
}

void InitTrackMute(ControlHandler* handlerSlot)
{
    if (handlerSlot != nullptr)
        *handlerSlot = trk_task;
}

int32_t GetSelectedPatternIF(int32_t track)
{
    if (!isValidTrack(track))
        return 0;
    return static_cast<int32_t>(gTrackSetting[track].selectedPattern);
}

int32_t GetSelectedTrackIF()
{
    return gCurTRK;
}

char* GetTrackNamePointerForEdit(int32_t track)
{
    if (!isValidTrack(track))
        return nullptr;
    return gTrackSetting[track].name;
}

// Handles only the four turn commands and works out the new output from the record's current one.
// A value of 0 counts as one step, and its sign is dropped because the command gives the
// direction.
int32_t trk_task(uint8_t /*first*/, e_pushpot_cmd command, int32_t value, uint32_t /*unused*/, int32_t /*elapsed*/,
                 uint8_t track, uint8_t /*unused2*/)
{
    if (!isValidTrack(track))
        return 0;
    const bool up = command == kPushPotUp || command == kPushPotUpLarge;
    const bool down = command == kPushPotDown || command == kPushPotDownLarge;
    if (!up && !down)
        return 0;

    const TrackSetting& e = gTrackSetting[track];
    const OutputEntry from = {static_cast<int>(e.outPort), static_cast<int>(e.outChannel)};
    const bool wholePorts = command == kPushPotUpLarge || command == kPushPotDownLarge;
    const int amount = value == 0 ? 1 : std::abs(value);
    const OutputEntry to = stepOutput(from, up, wholePorts, amount);

    // Port and channel are reserved together, as one step can change both, for example from port 1
    // channel 15 to port 2 channel 0.
    m_trackOutPortChangeReservation = static_cast<uint8_t>(to.port);
    m_reservedTrackIndexForOutPortChange = track;
    m_trackOutChChangeReservation = static_cast<uint8_t>(to.channel);
    m_reservedTrackIndexForChChange = track;
    return 0;
}

void SetMuteTrack(int32_t track, int32_t value)
{
    if (!isValidTrack(track))
        return;
    // Only bit 0 counts, so a value of 2 unmutes.
    gTrackSetting[track].mute = static_cast<uint64_t>(value & 1);
    if ((value & 1) != 0)
        gMuteTrackBit = static_cast<uint16_t>(gMuteTrackBit | _bit(track));
    else
        gMuteTrackBit = static_cast<uint16_t>(gMuteTrackBit & ~_bit(track));
    updateOutableTracks();
}

void SetSoloTrack(int32_t track, int32_t value)
{
    if (!isValidTrack(track))
        return;
    gTrackSetting[track].solo = static_cast<uint64_t>(value & 1);
    if ((value & 1) != 0)
        gSoloTrackBit = static_cast<uint16_t>(gSoloTrackBit | _bit(track));
    else
        gSoloTrackBit = static_cast<uint16_t>(gSoloTrackBit & ~_bit(track));
    updateOutableTracks();
}

void SetTrackColor(int32_t track, int32_t value)
{
    // Out-of-range values are ignored here, while AddTrackColor clamps to 0..15. A value of -1
    // becomes 255 in the cast and is rejected.
    if (!isValidTrack(track) || static_cast<uint8_t>(value) >= 16)
        return;
    gTrackSetting[track].color = static_cast<uint8_t>(value);
}

void AddTrackColor(int32_t track, int32_t value)
{
    if (!isValidTrack(track))
        return;
    gTrackSetting[track].color =
        static_cast<uint64_t>(INT_LIMIT(0, 15, static_cast<int32_t>(gTrackSetting[track].color) + value));
}

void SetMonoTrack(int32_t track, int32_t value)
{
    if (!isValidTrack(track))
        return;
    gTrackSetting[track].mono = static_cast<uint64_t>(value & 1);
    gAllNoteOffReq = static_cast<uint16_t>(gAllNoteOffReq | _bit(track));
}

void AddMonoTrack(int32_t track, int32_t value)
{
    if (!isValidTrack(track))
        return;
    // The sign decides, not the current state: 1 or more switches mono on, 0 or less switches it
    // off. Repeating a turn does not toggle it.
    gTrackSetting[track].mono = value >= 1 ? 1u : 0u;
    gAllNoteOffReq = static_cast<uint16_t>(gAllNoteOffReq | _bit(track));
}

void SetTrackDelay(int32_t track, int32_t value)
{
    if (!isValidTrack(track) || static_cast<uint8_t>(value) >= 64)
        return;
    gTrackSetting[track].delay = static_cast<uint8_t>(value);
}

void AddTrackDelay(int32_t track, int32_t value)
{
    if (!isValidTrack(track))
        return;
    // Clamps at the ends, so 60 plus 10 gives 63, whereas SetTrackDelay drops a value such as 70.
    gTrackSetting[track].delay = static_cast<uint8_t>(INT_LIMIT(0, 63, gTrackSetting[track].delay + value));
}

void SetBankSelectMsb(int32_t track, int32_t value)
{
    // The low eight bits are stored, so passing 255 or -1 sets "none". The same holds for the
    // other two setters below.
    if (isValidTrack(track))
        storeBankOrProgram(track, gTrackSetting[track].bankSelectMsb, static_cast<uint8_t>(value));
}

void SetBankSelectLsb(int32_t track, int32_t value)
{
    if (isValidTrack(track))
        storeBankOrProgram(track, gTrackSetting[track].bankSelectLsb, static_cast<uint8_t>(value));
}

void SetProgramChange(int32_t track, int32_t value)
{
    if (isValidTrack(track))
        storeBankOrProgram(track, gTrackSetting[track].programChange, static_cast<uint8_t>(value));
}

void AddBankSelectMsb(int32_t track, int32_t value)
{
    if (isValidTrack(track))
        addBankOrProgram(track, gTrackSetting[track].bankSelectMsb, value);
}

void AddBankSelectLsb(int32_t track, int32_t value)
{
    if (isValidTrack(track))
        addBankOrProgram(track, gTrackSetting[track].bankSelectLsb, value);
}

void AddProgramChange(int32_t track, int32_t value)
{
    if (isValidTrack(track))
        addBankOrProgram(track, gTrackSetting[track].programChange, value);
}

void InitPatternSet()
{
    // Both pointers refer to the same table. Until this has run, IsPatternSetTrackMuted answers 0
    // for every query.
    stpPtnSet = GetPatternSetHeadPointer();
    stPtnSetInfo = stpPtnSet;
}

void ClearAllPatternSet(uint8_t* table)
{
    // Covers 16 sets of 16 track bytes. With 0xFF in each byte, bit 0 is set, so every track of a
    // cleared set reads as muted.
    if (table != nullptr)
        std::memset(table, 0xFF, 256);
}

int32_t IsPatternSetTrackMuted(int32_t set, int32_t track)
{
    if (stpPtnSet == nullptr || set < 0 || set >= 16 || !isValidTrack(track))
        return 0;
    // Each set is a row of 16 bytes, one per track: set 2, track 5 is byte 37. Only bit 0 carries
    // the mute state.
    return stpPtnSet[set * 16 + track] & 1;
}
