/*
 * Computes the checksum a byte at a time from a 256-entry table that is built at compile time.
 */
#include "device/HidCrc16.h"

namespace
{
struct CrcTable
{
    uint16_t entries[256];

    constexpr CrcTable() : entries()
    {
        for (int byte = 0; byte < 256; ++byte)
        {
            uint16_t crc = static_cast<uint16_t>(byte << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
            entries[byte] = crc;
        }
    }
};

constexpr CrcTable kTable;
} // namespace

uint16_t calcCRC16(const uint8_t* data, long length)
{
    uint16_t crc = 0;
    if (data == nullptr)
        return crc;
    // The high byte of crc, mixed with the data byte, picks the entry: from 0, byte 0x01 picks
    // entries[1], 0x1021.
    for (long i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kTable.entries[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}
