#pragma once

#include <cstdint>

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final
// XOR) over the payload of one framed transfer. "123456789" gives 0x31C3; no
// bytes give 0.
uint16_t calcCRC16(const uint8_t* data, long length);
