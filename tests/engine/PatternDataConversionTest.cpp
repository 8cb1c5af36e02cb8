// Conversion of pattern records of versions 1 and 2 to version 3.

#include "engine/PatternData.h"
#include "engine/PatternDataConversion.h"
#include "engine/SequencerSimulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Copies bytes, so the offset need not be aligned for T. The caller keeps at + sizeof(T) within
// the vector.
template <typename T> void put(std::vector<uint8_t>& bytes, size_t at, T value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <typename T> T get(const std::vector<uint8_t>& bytes, size_t at)
{
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Builds a 64-byte track record with the version-1 marker. The six bytes copied include the
// terminating zero, and the word at offset 8 carries the speed index in bits 20..23.
std::vector<uint8_t> trackSettingV1(uint32_t word8)
{
    std::vector<uint8_t> ts(64, 0);
    std::memcpy(ts.data(), "trk01", 6);
    put(ts, 8, word8);
    return ts;
}

// The version digit is byte 6 of the marker. The field at offset 8 is 64 bits wide here and holds
// the speed index from bit 21 up.
std::vector<uint8_t> trackSettingV3(uint64_t field)
{
    std::vector<uint8_t> ts(64, 0);
    std::memcpy(ts.data(), "trk01V3", 8);
    put(ts, 8, field);
    return ts;
}

class PatternConversion : public ::testing::Test
{
  protected:
    // A version-2 record: the blank with its own settings, one step with a
    // note, controller and automation, and scrambled direction tables.
    std::vector<uint8_t> versionTwo() const
    {
        std::vector<uint8_t> p(4096, 0);
        std::memcpy(p.data(), m_emptyPatternData, sizeof(PatternDataV3_));
        p[0] = '2';
        p[5] = 0;
        // Bytes 6 and 7 are filled with junk that the conversion has to clear.
        p[6] = 0x77;
        p[7] = 0x77;
        // Step 5's word: bit 0 makes it active and bit 10 marks note slot 0, whose note number is
        // written next. Notes take 32 bytes a step, eight slots of four.
        put<uint32_t>(p, 8 + 4 * 5, 0x401);
        p[656 + 32 * 5] = 67;
        p[2704 + 5 * 5 + 2] = 99;
        const uint8_t automation[9] = {9, 1, 2, 60, 61, 62, 63, 64, 65};
        std::memcpy(p.data() + 3024 + 9 * 5, automation, 9);
        const uint8_t settings[22] = {3, 7, 100, 40, 1, 3, 50, 0x11, 2, 0, 0, 0, 3, 0, 0, 0, 5, 7, 80, 1, 1, 8};
        std::memcpy(p.data() + 3600, settings, sizeof settings);
        // The first byte after the 22 settings bytes belongs to no setting; it must not survive
        // the conversion.
        p[3622] = 0x22;
        put<uint32_t>(p, 3632, 0x12345678);
        std::memset(p.data() + 3636, 0x3F, 128);
        return p;
    }

    // Converts the pattern in place with a zeroed work area of one record. Returns 1 if the record
    // was converted and 0 if it was left alone.
    int32_t convert(std::vector<uint8_t>& pattern, const uint8_t* trackSetting)
    {
        work.assign(sizeof(PatternDataV3_), 0);
        return ConvertPatternData(reinterpret_cast<PatternDataV3_*>(pattern.data()),
                                  reinterpret_cast<PatternDataV3_*>(work.data()), trackSetting);
    }

    SequencerSimulator simulator;
    std::vector<uint8_t> work;
};
} // namespace

TEST_F(PatternConversion, CurrentAndUnknownRecordsAreLeftAlone)
{
    std::vector<uint8_t> current(4096, 0x42);
    std::memcpy(current.data(), "seq3", 4);
    const std::vector<uint8_t> before = current;
    EXPECT_EQ(convert(current, nullptr), 0);
    EXPECT_EQ(current, before);

    std::vector<uint8_t> unknown = before;
    // Only the first character differs from "seq3", which is enough to make the record unknown.
    unknown[0] = 'X';
    const std::vector<uint8_t> unknownBefore = unknown;
    EXPECT_EQ(convert(unknown, nullptr), 0);
    EXPECT_EQ(unknown, unknownBefore);
}

TEST_F(PatternConversion, VersionTwoKeepsItsLayoutAndTakesTheSpeedFromTheTrack)
{
    std::vector<uint8_t> pattern = versionTwo();
    const std::vector<uint8_t> original = pattern;
    const std::vector<uint8_t> track = trackSettingV1(3u << 20);
    ASSERT_EQ(convert(pattern, track.data()), 1);

    EXPECT_EQ(std::memcmp(pattern.data(), "seq3", 4), 0);
    EXPECT_EQ(pattern[4], original[4]);
    EXPECT_EQ(pattern[5], 3) << "speed index from bits 20..23 of a version-1 track record";
    EXPECT_EQ(pattern[6], 0);
    EXPECT_EQ(pattern[7], 0);
    // Offsets 8 to 3599 must match byte for byte, as version 2 already has the layout of version 3
    // there.
    EXPECT_EQ(std::memcmp(pattern.data() + 8, original.data() + 8, 3600 - 8), 0) << "the sequence data";
    EXPECT_EQ(std::memcmp(pattern.data() + 3600, original.data() + 3600, 22), 0) << "the settings";
    EXPECT_EQ(pattern[3622], 0) << "gap keeps the blank's value";
    EXPECT_EQ(get<uint32_t>(pattern, 3632), 0x12345678u);
    for (int i = 0; i < 16; ++i)
    {
        // Each entry names the following step within a page of 16: 0 gives 1 and 15 gives 0. The
        // reverse table gives 15 for 0 and 4 for 5. The 0x3F filling must be gone.
        EXPECT_EQ(pattern[3636 + i], (i + 1) % 16) << "forward table recomputed";
        EXPECT_EQ(pattern[3700 + i], (i + 15) % 16) << "reverse table recomputed";
    }
    EXPECT_EQ(std::memcmp(pattern.data() + 3764, original.data() + 3764, 4096 - 3764), 0);
}

TEST_F(PatternConversion, SpeedIndexComesFromTheTrackRecordOfItsVersion)
{
    struct Case
    {
        std::vector<uint8_t> track;
        uint8_t expected;
    };
    std::vector<uint8_t> versionTwoTrack = trackSettingV3(4ull << 21);
    // Turns the marker into "trk01V2"; the speed index is read from the same bits as in version 3.
    versionTwoTrack[6] = '2';
    std::vector<uint8_t> invalid(64, 0);
    // A record without a known marker gives index 2, normal speed. Two other cases set only the
    // bits just above the speed field and expect 0, so those neighbours must be masked off.
    const Case cases[] = {
        {trackSettingV3(1ull << 21), 1},   {versionTwoTrack, 4}, {trackSettingV1((0xFu << 24) | (0u << 20)), 0},
        {trackSettingV3(0xFull << 25), 0}, {invalid, 2},
    };
    for (const Case& c : cases)
    {
        // A new record for every case, because the conversion overwrites it and a converted one
        // would be left alone.
        std::vector<uint8_t> pattern = versionTwo();
        ASSERT_EQ(convert(pattern, c.track.data()), 1);
        EXPECT_EQ(pattern[5], c.expected);
    }
    std::vector<uint8_t> pattern = versionTwo();
    ASSERT_EQ(convert(pattern, nullptr), 1);
    EXPECT_EQ(pattern[5], 2) << "no track record: x1";
}

TEST_F(PatternConversion, VersionOneFieldsMoveToTheirNewPlaces)
{
    std::vector<uint8_t> old(4096, 0);
    std::memcpy(old.data(), "1eq3", 4);
    // Version 1 starts its step words at offset 4, version 3 at 8. Up to the controller values
    // everything moves by these four bytes; the first and last steps are filled to catch a wrong
    // stride or length.
    put<uint32_t>(old, 4 + 4 * 0, 0x401);
    put<uint32_t>(old, 4 + 4 * 63, 0x3);
    put<uint16_t>(old, 260, 0x0001);
    put<uint16_t>(old, 262, 0x8000);
    old[268] = 1;
    old[268 + 6 * 63 + 5] = 1;
    old[652] = 70;
    old[653] = 90;
    put<uint16_t>(old, 654, 23);
    old[2700 + 5 * 63 + 4] = 99;
    // Three values packed in 16 bits: 17 in bits 0..4, 9 in bits 5..8 and 21 from bit 9. Version 3
    // gives each its own byte, so a step's automation grows from eight bytes to nine.
    put<uint16_t>(old, 3020 + 8 * 10, static_cast<uint16_t>(17 | (9 << 5) | (21 << 9)));
    const uint8_t groove[6] = {10, 20, 30, 40, 50, 60};
    std::memcpy(old.data() + 3022 + 8 * 10, groove, 6);
    // The settings from here on change their order as well as their offset. Mostly distinct values
    // show where each one goes: the 33 at 3560 becomes the fourth byte at 3600, and the 4 at 3539
    // the seventeenth.
    old[3532] = 2;
    old[3536] = 2;
    old[3537] = 9;
    old[3538] = 70;
    old[3539] = 4;
    old[3540] = 11;
    old[3544] = 1;
    put<uint32_t>(old, 3548, 6);
    put<uint32_t>(old, 3552, 2);
    old[3556] = 2;
    old[3557] = 75;
    old[3560] = 33;
    put<uint32_t>(old, 3564, 0);
    old[3568] = 1;
    old[3569] = 0;
    old[3572] = 30;
    old[3573] = 1;
    old[3574] = 1;
    old[3575] = 12;

    const std::vector<uint8_t> track = trackSettingV3(4ull << 21);
    ASSERT_EQ(convert(old, track.data()), 1);
    const std::vector<uint8_t>& p = old;
    EXPECT_EQ(std::memcmp(p.data(), "seq3", 4), 0);
    EXPECT_EQ(p[4], 2);
    EXPECT_EQ(p[5], 4);
    EXPECT_EQ(get<uint32_t>(p, 8), 0x401u);
    EXPECT_EQ(get<uint32_t>(p, 8 + 4 * 63), 0x3u);
    EXPECT_EQ(get<uint32_t>(p, 8 + 4 * 1), 0u);
    EXPECT_EQ(get<uint16_t>(p, 264), 0x0001);
    EXPECT_EQ(get<uint16_t>(p, 266), 0x8000);
    EXPECT_EQ(p[272], 1);
    EXPECT_EQ(p[272 + 6 * 63 + 5], 1);
    EXPECT_EQ(p[656], 70);
    EXPECT_EQ(p[657], 90);
    EXPECT_EQ(get<uint16_t>(p, 658), 23);
    EXPECT_EQ(p[2704 + 5 * 63 + 4], 99);
    const uint8_t automation10[9] = {17, 9, 21, 10, 20, 30, 40, 50, 60};
    EXPECT_EQ(std::memcmp(p.data() + 3024 + 9 * 10, automation10, 9), 0);
    // Step 11 was all zero in the old record and must stay so; a blank step's automation would
    // start with 8 and hold 64s.
    const uint8_t automation11[9] = {};
    EXPECT_EQ(std::memcmp(p.data() + 3024 + 9 * 11, automation11, 9), 0) << "the old record's own values";
    const uint8_t settings[22] = {2, 9, 70, 33, 1, 2, 75, 0, 6, 0, 0, 0, 2, 0, 0, 0, 4, 11, 30, 1, 1, 12};
    EXPECT_EQ(std::memcmp(p.data() + 3600, settings, sizeof settings), 0);
    EXPECT_EQ(get<uint32_t>(p, 3624), 0u);
    EXPECT_EQ(p[3628], 1);
    EXPECT_EQ(p[3629], 0);
    EXPECT_EQ(get<uint32_t>(p, 3632), 0u);
}
