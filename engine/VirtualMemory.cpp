/*
 * Simulates the device's flash and RAM in two heap blocks. InitVHMemory must run first; until
 * then, and after QuitVHMemory, reads and erases do nothing and writes return -1.
 */
#include "engine/VirtualMemory.h"

#include <cstring>

VHMemory* m_pVHMemory = nullptr;
uint8_t* gpVHRom = nullptr;
uint8_t* gpVHRam = nullptr;

static bool romRangeIsValid(uint32_t address, uint32_t length)
{
    // Compares by subtraction because address + length could wrap: address 0x10 with length
    // 0xFFFFFFFF would sum to 0xF and pass.
    return m_pVHMemory != nullptr && address <= m_pVHMemory->romSize && length <= m_pVHMemory->romSize - address;
}

void InitVHMemory()
{
    // Frees an earlier memory first, so pointers taken from it become invalid.
    QuitVHMemory();
    m_pVHMemory = new VHMemory();
    m_pVHMemory->rom.setSize(m_pVHMemory->romSize, true);
    m_pVHMemory->ram.setSize(m_pVHMemory->ramSize, true);
    gpVHRom = static_cast<uint8_t*>(m_pVHMemory->rom.getData());
    gpVHRam = static_cast<uint8_t*>(m_pVHMemory->ram.getData());
}

void QuitVHMemory()
{
    if (m_pVHMemory == nullptr)
        return;
    delete m_pVHMemory;
    m_pVHMemory = nullptr;
    gpVHRom = nullptr;
    gpVHRam = nullptr;
}

void ReadFromVHRom(uint32_t source, void* destination, uint32_t length)
{
    if (destination == nullptr || !romRangeIsValid(source, length))
        return;
    std::memcpy(destination, gpVHRom + source, length);
}

int32_t WriteIntoVHRom(const void* source, uint32_t destination, uint32_t length)
{
    if (source == nullptr || !romRangeIsValid(destination, length))
        return -1;
    // Allows a source that lies inside the flash image and overlaps the target.
    std::memmove(gpVHRom + destination, source, length);
    return 0;
}

void EraseVHRom(uint32_t address, uint32_t length)
{
    // Erased flash reads as 0xFF bytes, which is what the header search
    // takes for an erased slot.
    if (!romRangeIsValid(address, length))
        return;
    std::memset(gpVHRom + address, 0xFF, length);
}
