// Track-setting records: defaults, signatures, reading older versions from
// the project's slots, mute/solo, the bank and program setters and the port
// and channel walk.

#include "engine/MidiOutputLayer.h"
#include "engine/ProjectRam.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Checks the track-setting records in the places where they live: gTrackSetting, which the engine
// works from, the project's slots, which may hold older layouts, and the globals derived from
// both, such as the mute, solo, CV/gate and request bits. The fixture clears the memory and lets
// InitTrack build the defaults. A test then changes a slot or a record, calls the reader, a setter
// or InitTrack, and compares fields and bits. Loading goes from slot to record and leaves the slot
// as it was, whereas rebuilding the defaults writes both.
uint64_t word64(const void* record, int index)
{
    uint64_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + 8 * index, sizeof value);
    return value;
}

// The put helpers copy bytes with memcpy, so the target address needs no alignment. The values go
// in with the machine's byte order, which is also how the records are read back.
void put16(uint8_t* at, uint16_t value)
{
    std::memcpy(at, &value, sizeof value);
}

void put32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, sizeof value);
}

void put64(uint8_t* at, uint64_t value)
{
    std::memcpy(at, &value, sizeof value);
}

// After SetUp all 16 records hold their defaults and the slots are valid version 3 copies of them,
// so a test only has to write what it wants to differ.
class TrackSettings : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // InitTrack rebuilds the defaults only when it finds an invalid slot. Clearing the project
        // forces that; otherwise settings left by an earlier test would survive.
        std::memset(&bodyProjectInfo, 0, sizeof bodyProjectInfo);
        std::memset(gTrackSetting, 0, sizeof gTrackSetting);
        ControlHandler slot = nullptr;
        InitTrack(nullptr, nullptr, &slot);
        EXPECT_EQ(slot, &trk_task);
    }

    // Gives the raw bytes of a project slot, so that tests can lay out older versions by hand.
    uint8_t* slot(int track) { return GetTrackSettingPointer(track); }
};
} // namespace

TEST_F(TrackSettings, DefaultRecordsOfTheFirstAndLastTrackAsWords)
{
    // Signature "trk01V3", port 1, channel and colour = track, speed index 2,
    // the kept 7-bit fields 1..4, bank and program none, "Track 01" and the
    // six harmonizer presets.
    const uint64_t track0[8] = {
        0x00335631306B7274ull, 0x0080C10100400001ull, 0x63617254FFFFFF00ull, 0x000000003130206Bull, 0, 0,
        0x47A0470000000000ull, 0x37AE47B037A03700ull};
    // In word 1 the port starts at bit 0, the channel at bit 5 and the colour at bit 11: 1 + (15
    // << 5) + (15 << 11) = 0x79E1. The rest of the word is the same as for track 0.
    const uint64_t track15[8] = {
        0x00335636316B7274ull, 0x0080C101004079E1ull, 0x63617254FFFFFF00ull, 0x000000003631206Bull, 0, 0,
        0x47A0470000000000ull, 0x37AE47B037A03700ull};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(word64(&gTrackSetting[0], i), track0[i]) << "track 0 word " << i;
        EXPECT_EQ(word64(&gTrackSetting[15], i), track15[i]) << "track 15 word " << i;
    }
    EXPECT_EQ(std::memcmp(slot(15), &gTrackSetting[15], 64), 0) << "defaults are copied into the project";
}

TEST(TrackSettingSignature, VersionsAndInvalidForms)
{
    struct Case
    {
        // Exactly eight bytes, with no room for a further terminator; one case even ends in 'X'.
        const char bytes[8];
        int32_t expected;
    };
    // Versions 2 and 3 need the closing zero byte, while version 1 ends at byte 5 and whatever
    // follows is ignored. ':' is the character right after '9' and tests the upper end of the
    // digit check.
    const Case cases[] = {
        {{'t', 'r', 'k', '0', '7', 'V', '3', 0}, 3},    {{'t', 'r', 'k', '0', '7', 'V', '2', 0}, 2},
        {{'t', 'r', 'k', '1', '6', 0, 'x', 'y'}, 1},    {{'t', 'r', 'k', '0', '7', 'V', '4', 0}, -1},
        {{'t', 'r', 'k', '0', 'A', 'V', '3', 0}, -1},   {{'t', 'r', 'k', ':', '1', 'V', '3', 0}, -1},
        {{'t', 'r', 'k', '0', '7', 'V', '3', 'X'}, -1}, {{'t', 'r', 'k', '0', '7', 'W', '3', 0}, -1},
        {{'T', 'r', 'k', '0', '7', 'V', '3', 0}, -1},   {{0, 0, 0, 0, 0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetTrackSettingSignatureVersion(c.bytes), c.expected) << std::string(c.bytes, 5);
    EXPECT_EQ(GetTrackSettingSignatureVersion(nullptr), -1);
}

TEST_F(TrackSettings, AnInvalidSlotGivesTheTrackItsDefaults)
{
    // Moved away from its default first, so that the 5 expected below proves the record was
    // rebuilt. Wiping four bytes of the signature is enough to make the slot invalid.
    gTrackSetting[5].outChannel = 0;
    std::memset(slot(5), 0, 4);
    ReadTrackSettingFromProject();
    EXPECT_EQ(gTrackSetting[5].outChannel, 5u);
    EXPECT_EQ(gTrackSetting[5].color, 5u);
    EXPECT_EQ(gTrackSetting[5].outPort, 1u);
    EXPECT_STREQ(gTrackSetting[5].name, "Track 06");
    EXPECT_EQ(gReqSendBankAndProgBit, 0xFFFF) << "every track's bank and program are sent after a load";
}

TEST_F(TrackSettings, VersionTwoSlotIsUpgradedWithoutDelayAbove63)
{
    uint8_t* p = slot(7);
    std::memset(p, 0, 96);
    // Eight bytes include the literal's closing zero, which the signature check requires.
    std::memcpy(p, "trk08V2", 8);
    // port 2, channel 9, solo, colour 3, pattern 17, speed 4, mono, bit 62 set.
    const uint64_t field =
        2ull | (9ull << 5) | (1ull << 10) | (3ull << 11) | (17ull << 15) | (4ull << 21) | (1ull << 60) | (1ull << 62);
    put64(p + 8, field);
    std::memcpy(p + 16, "Bass line", 10);
    // Here the harmonizer words start at byte 48 and the delay is byte 60. The words between the
    // first and the last stay zero and must be filled from the presets.
    put16(p + 48, 0x1234);
    put16(p + 58, 0x4321);
    p[60] = 70;
    // The slot's own bits 61-63 hold 2, so finding 5 after the load shows that the record's value
    // was kept.
    gTrackSetting[7].kept61 = 5;

    ReadTrackSettingFromProject();
    const TrackSetting& e = gTrackSetting[7];
    EXPECT_EQ(GetTrackSettingSignatureVersion(&e), 3);
    EXPECT_EQ(std::string(e.signature, 7), "trk08V3");
    EXPECT_EQ(e.outPort, 2u);
    EXPECT_EQ(e.outChannel, 9u);
    EXPECT_EQ(e.solo, 1u);
    EXPECT_EQ(e.color, 3u);
    EXPECT_EQ(e.selectedPattern, 17u);
    EXPECT_EQ(e.seqSpeed, 4u);
    EXPECT_EQ(e.mono, 1u);
    EXPECT_EQ(e.kept61, 5u) << "bits 61-63 are the engine's own";
    EXPECT_EQ(e.delay, 0) << "70 is no delay";
    EXPECT_EQ(e.bankSelectMsb, 255);
    EXPECT_EQ(e.bankSelectLsb, 255);
    EXPECT_EQ(e.programChange, 255);
    EXPECT_STREQ(e.name, "Bass line");
    EXPECT_EQ(e.harmonizer[0], 0x1234);
    EXPECT_EQ(e.harmonizer[1], 0x47A0) << "an empty word gets its preset";
    EXPECT_EQ(e.harmonizer[5], 0x4321);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 7), "trk08V2") << "the slot keeps its old form";
    // The solo bit read from the slot reaches the global masks during the load, and track 7 is
    // then the only one that sounds.
    EXPECT_EQ(gSoloTrackBit, 1u << 7);
    EXPECT_EQ(gOutableTrackBitForSound, 1u << 7);

    // As the slot is still version 2, the second read converts it again, this time with a delay
    // inside the range 0 to 63.
    p[60] = 40;
    ReadTrackSettingFromProject();
    EXPECT_EQ(gTrackSetting[7].delay, 40);
}

TEST_F(TrackSettings, VersionOneSlotMovesEveryField)
{
    uint8_t* p = slot(2);
    std::memset(p, 0, 96);
    // Six bytes, so the zero directly after the digits marks version 1.
    std::memcpy(p, "trk03", 6);
    // port 5, channel 12, mute, colour 9, mono (bit 19), speed index 3
    // (bits 20-23) and bits 24-30 = 0x55.
    const uint32_t first = 5u | (12u << 5) | (1u << 9) | (9u << 11) | (1u << 19) | (3u << 20) | (0x55u << 24);
    put32(p + 8, first);
    // Four 7-bit fields packed from bit 0, which move to bits 32, 39, 46 and 53 of the new word.
    const uint32_t second = 11u | (22u << 7) | (33u << 14) | (44u << 21);
    put32(p + 12, second);
    // The byte is 234, and 234 & 63 = 42. The two upper bits must not leak into the neighbouring
    // fields.
    p[16] = 0xC0 | 42; // only the low 6 bits are the pattern
    std::memcpy(p + 17, "Lead", 5);
    // In this version the name starts at byte 17 and the harmonizer words at byte 50, two bytes
    // later than in version 2.
    for (int i = 0; i < 6; ++i)
        put16(p + 50 + 2 * i, static_cast<uint16_t>(0x1000 + i));

    ReadTrackSettingFromProject();
    const TrackSetting& e = gTrackSetting[2];
    EXPECT_EQ(std::string(e.signature, 7), "trk03V3");
    EXPECT_EQ(e.outPort, 5u);
    EXPECT_EQ(e.outChannel, 12u);
    EXPECT_EQ(e.mute, 1u);
    EXPECT_EQ(e.solo, 0u);
    EXPECT_EQ(e.color, 9u);
    EXPECT_EQ(e.selectedPattern, 42u);
    EXPECT_EQ(e.seqSpeed, 3u);
    EXPECT_EQ(e.kept25, 0x55u);
    EXPECT_EQ(e.kept32, 11u);
    EXPECT_EQ(e.kept39, 22u);
    EXPECT_EQ(e.kept46, 33u);
    EXPECT_EQ(e.kept53, 44u);
    EXPECT_EQ(e.mono, 1u);
    EXPECT_EQ(e.delay, 0);
    EXPECT_EQ(e.programChange, 255);
    EXPECT_STREQ(e.name, "Lead");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(e.harmonizer[i], 0x1000 + i);
    EXPECT_NE(gCvGateBit & (1u << 2), 0) << "port 5 is a CV/gate output";
    // The load also passes the port and channel on to the track's send buffer.
    EXPECT_EQ(gMidiSendBuf[2][0], 5);
    EXPECT_EQ(gMidiSendBuf[2][1], 12);
    EXPECT_EQ(gMuteTrackBit, 1u << 2);
}

TEST_F(TrackSettings, EmptyHarmonizerWordsOfAVersionThreeRecordGetTheirPresets)
{
    // A copy of a default record, so its signature is valid and only the harmonizer words differ.
    // The one non-zero word, 0x4800, must survive next to the presets.
    TrackSetting record = gTrackSetting[4];
    const uint16_t words[6] = {0, 0x4800, 0, 0, 0, 0};
    std::memcpy(record.harmonizer, words, sizeof words);
    std::memcpy(slot(4), &record, 64);
    ReadTrackSettingFromProject();
    const uint16_t expected[6] = {0x4700, 0x4800, 0x3700, 0x37A0, 0x47B0, 0x37AE};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(gTrackSetting[4].harmonizer[i], expected[i]) << i;
    EXPECT_EQ(std::memcmp(slot(4), &record, 64), 0) << "the project's slot is not changed";
}

TEST_F(TrackSettings, SoloOverridesMuteUntilTheLastSoloIsRemoved)
{
    SetMuteTrack(1, 1);
    SetMuteTrack(3, 1);
    // 0x000A is tracks 1 and 3. The cast cuts the inverted 32-bit value down to the 16 track bits.
    EXPECT_EQ(gOutableTrackBitForSound, static_cast<uint16_t>(~0x000Au));
    SetSoloTrack(3, 1);
    // Track 3 is muted as well, yet it sounds: while a solo is set, the solo bits alone decide. A
    // second solo adds its track, giving 0x0208.
    EXPECT_EQ(gOutableTrackBitForSound, 0x0008u);
    EXPECT_EQ(gOutableTrackBitForView, 0x0008u);
    SetSoloTrack(9, 1);
    EXPECT_EQ(gOutableTrackBitForSound, 0x0208u);
    SetSoloTrack(3, 0);
    SetSoloTrack(9, 0);
    // The mute bits were kept while the solos were on, so the old mask comes back without muting
    // again.
    EXPECT_EQ(gOutableTrackBitForSound, static_cast<uint16_t>(~0x000Au));
}

TEST_F(TrackSettings, BankAndProgramAddersClampToNoneAndRequestOnlyRealValues)
{
    gReqSendBankAndProgBit = 0;
    SetProgramChange(6, 0);
    EXPECT_EQ(gReqSendBankAndProgBit, 1u << 6);
    gReqSendBankAndProgBit = 0;
    // The value below 0 is "none", stored as 255, and one step up from it is program 0 again.
    // Going to none raises no request, as there is nothing to send.
    AddProgramChange(6, -1);
    EXPECT_EQ(gTrackSetting[6].programChange, 255);
    EXPECT_EQ(gReqSendBankAndProgBit, 0u);
    AddProgramChange(6, 1);
    EXPECT_EQ(gTrackSetting[6].programChange, 0);
    EXPECT_EQ(gReqSendBankAndProgBit, 1u << 6);
    gReqSendBankAndProgBit = 0;
    SetProgramChange(6, 0);
    EXPECT_EQ(gReqSendBankAndProgBit, 0u) << "an unchanged value is not sent again";
    // The bank is still at none here, so a large step up ends at 127, and the step down from none
    // below stays at none.
    AddBankSelectMsb(6, 200);
    EXPECT_EQ(gTrackSetting[6].bankSelectMsb, 127);
    AddBankSelectLsb(6, -5);
    EXPECT_EQ(gTrackSetting[6].bankSelectLsb, 255);
}

TEST_F(TrackSettings, ColourDelayAndMonoSetters)
{
    SetTrackColor(0, 16);
    EXPECT_EQ(gTrackSetting[0].color, 0u);
    SetTrackColor(0, 15);
    EXPECT_EQ(gTrackSetting[0].color, 15u);
    // The adder stops at the ends of the range: 15 + 5 stays 15 and 15 - 20 gives 0.
    AddTrackColor(0, 5);
    EXPECT_EQ(gTrackSetting[0].color, 15u);
    AddTrackColor(0, -20);
    EXPECT_EQ(gTrackSetting[0].color, 0u);

    SetTrackDelay(0, 64);
    EXPECT_EQ(gTrackSetting[0].delay, 0);
    SetTrackDelay(0, 63);
    // 63 is the longest delay, so 63 + 10 stays 63, while setting 64 outright leaves 0.
    AddTrackDelay(0, 10);
    EXPECT_EQ(gTrackSetting[0].delay, 63);

    gAllNoteOffReq = 0;
    AddMonoTrack(11, 3);
    EXPECT_EQ(gTrackSetting[11].mono, 1u);
    // Changing to mono also asks for all notes of the track to be ended.
    EXPECT_EQ(gAllNoteOffReq, 1u << 11);
    SetMonoTrack(11, 2);
    EXPECT_EQ(gTrackSetting[11].mono, 0u);
}

TEST_F(TrackSettings, PortAndChannelWalkIsReservedNotApplied)
{
    struct Case
    {
        int port, channel;
        e_pushpot_cmd command;
        int value;
        int newPort, newChannel;
    };
    // Single steps cross from one port to the next at channels 0 and 15, for ports 1 to 3; ports
    // 0, 4 and 5 use channel 0 only. A step of 5 stops at channel 15 instead of crossing, the
    // large turn changes the port and keeps the channel, and both ends of the walk stand still.
    const Case cases[] = {
        {0, 0, kPushPotUp, 1, 1, 0},   {1, 15, kPushPotUp, 1, 2, 0},     {2, 0, kPushPotDown, 1, 1, 15},
        {3, 15, kPushPotUp, 1, 4, 0},  {4, 0, kPushPotDown, 1, 3, 15},   {5, 0, kPushPotUp, 1, 5, 0},
        {0, 0, kPushPotDown, 1, 0, 0}, {1, 3, kPushPotUp, 5, 1, 8},      {1, 14, kPushPotUp, 5, 1, 15},
        {1, 0, kPushPotDown, 1, 0, 0}, {2, 7, kPushPotUpLarge, 1, 3, 7},
    };
    for (const Case& c : cases)
    {
        gTrackSetting[9].outPort = static_cast<uint64_t>(c.port);
        gTrackSetting[9].outChannel = static_cast<uint64_t>(c.channel);
        EXPECT_EQ(trk_task(0, c.command, c.value, 0, 0, 9, 0), 0);
        EXPECT_EQ(m_trackOutPortChangeReservation, c.newPort) << c.port << "/" << c.channel;
        EXPECT_EQ(m_trackOutChChangeReservation, c.newChannel) << c.port << "/" << c.channel;
        EXPECT_EQ(m_reservedTrackIndexForOutPortChange, 9);
        EXPECT_EQ(gTrackSetting[9].outPort, static_cast<uint64_t>(c.port)) << "the record is not changed";
    }

    // 240 means that no track is reserved. Writing it first shows that the push leaves the
    // reservation alone.
    m_reservedTrackIndexForOutPortChange = 240;
    trk_task(0, kPushPotPush, 1, 0, 0, 9, 0);
    EXPECT_EQ(m_reservedTrackIndexForOutPortChange, 240) << "only turns act";
}

TEST_F(TrackSettings, PatternSetsReadTheMuteBitOfEachEntry)
{
    InitPatternSet();
    ClearAllPatternSet(GetPatternSetHeadPointer());
    // 16 sets of 16 tracks, indexed set x 16 + track. ASSERT stops at the first wrong entry
    // instead of reporting up to 256.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(bodyProjectInfo.patternSet[i], 0xFF);
    // 0x02 has bit 0 clear and reads as not muted although the entry is not zero; only bit 0
    // counts.
    bodyProjectInfo.patternSet[3 * 16 + 5] = 0x02;
    bodyProjectInfo.patternSet[3 * 16 + 6] = 0x01;
    EXPECT_EQ(IsPatternSetTrackMuted(3, 5), 0);
    EXPECT_EQ(IsPatternSetTrackMuted(3, 6), 1);
}

TEST_F(TrackSettings, InitTrackKeepsValidSlotsAndRebuildsAllWhenOneIsInvalid)
{
    // The record and its slot are both changed, so the colour stays 12 only if InitTrack leaves
    // valid data alone.
    gTrackSetting[3].color = 12;
    std::memcpy(slot(3), &gTrackSetting[3], 64);
    InitTrack(nullptr, nullptr, nullptr);
    EXPECT_EQ(gTrackSetting[3].color, 12u) << "all slots valid: nothing rebuilt";

    // One broken slot costs all tracks their settings: track 3 goes back to colour 3 although its
    // own slot was valid.
    std::memset(slot(10), 0, 4);
    InitTrack(nullptr, nullptr, nullptr);
    EXPECT_EQ(gTrackSetting[3].color, 3u);
    EXPECT_EQ(GetTrackSettingSignatureVersion(slot(10)), 3);
}

TEST_F(TrackSettings, InitTrackStartsWithNothingReservedMutedOrRouted)
{
    // Each global gets a value other than its start value, so a reset that is left out shows up.
    // For the arrays the last track is used, which a loop ending too early would miss.
    m_trackOutPortChangeReservation = 3;
    m_reservedTrackIndexForOutPortChange = 4;
    m_trackOutChChangeReservation = 5;
    m_reservedTrackIndexForChChange = 6;
    gCurTRK = 7;
    gMuteTrackBit = 0x00F0;
    gSoloTrackBit = 0x0001;
    gOutableTrackBitForSound = 0x0001;
    gOutableTrackBitForView = 0x0001;
    gCvGateBit = 0x1234;
    gReqSendBankAndProgBit = 0x4321;
    m_lastLowestNN[15] = 60;
    gProhibitMidiOut[15] = 1;
    gTrackDelayPpq[15] = 99;
    InitTrack(nullptr, nullptr, nullptr);
    EXPECT_EQ(m_trackOutPortChangeReservation, 0);
    EXPECT_EQ(m_reservedTrackIndexForOutPortChange, 240);
    EXPECT_EQ(m_trackOutChChangeReservation, 0);
    EXPECT_EQ(m_reservedTrackIndexForChChange, 240);
    EXPECT_EQ(gCurTRK, 0);
    EXPECT_EQ(gMuteTrackBit, 0);
    EXPECT_EQ(gSoloTrackBit, 0);
    // With nothing muted and nothing soloed, all 16 tracks may sound.
    EXPECT_EQ(gOutableTrackBitForSound, 0xFFFF);
    EXPECT_EQ(gOutableTrackBitForView, 0xFFFF);
    EXPECT_EQ(gCvGateBit, 0);
    EXPECT_EQ(gReqSendBankAndProgBit, 0);
    // 241 is this array's start value, different from the 240 used for the reservations.
    EXPECT_EQ(m_lastLowestNN[15], 241);
    EXPECT_EQ(gProhibitMidiOut[15], 0);
    EXPECT_EQ(gTrackDelayPpq[15], 0u);
}

TEST_F(TrackSettings, PortsFromFourUpRouteTheTrackToTheControlVoltageOutputs)
{
    const struct
    {
        uint64_t port;
        bool cvGate;
    } cases[] = {{0, false}, {1, false}, {3, false}, {4, true}, {5, true}, {8, true}, {16, true}};
    for (const auto& c : cases)
    {
        gTrackSetting[12].outPort = c.port;
        gTrackSetting[12].outChannel = 6;
        // Writing the record's fields changes nothing else by itself; this call carries them into
        // the CV/gate bit and the send buffer. The buffer gets the port and channel for CV/gate
        // ports too.
        UpdateAccordingToCurrentTrackSetting(12);
        EXPECT_EQ((gCvGateBit & (1u << 12)) != 0, c.cvGate) << c.port;
        EXPECT_EQ(gMidiSendBuf[12][0], c.port);
        EXPECT_EQ(gMidiSendBuf[12][1], 6);
    }
}
