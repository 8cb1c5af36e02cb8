/*
 * Checks calcCRC16 against known checksums, including input of length zero.
 */
#include "device/HidCrc16.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct CrcCase
{
    const char* text;
    uint16_t expected;
};

// Check values of CRC-16/XMODEM.
const CrcCase kCases[] = {
    {"123456789", 0x31C3},
    {"", 0x0000},
    {"A", 0x58E5},
};
} // namespace

TEST(HidCrc16, MatchesTheXmodemCheckValues)
{
    // strlen leaves out the terminating zero, which must not enter the checksum: "123456789" is
    // passed as 9 bytes.
    for (const auto& c : kCases)
        EXPECT_EQ(calcCRC16(reinterpret_cast<const uint8_t*>(c.text), static_cast<long>(std::strlen(c.text))),
                  c.expected)
            << "\"" << c.text << "\"";
}

TEST(HidCrc16, OfNoBytesIsZeroEvenWithoutABuffer)
{
    EXPECT_EQ(calcCRC16(nullptr, 0), 0);
}
