#pragma once

// The device's memory, simulated: an 8 MiB flash image, which the project
// store reads, writes and erases, and 1 MiB of RAM, which holds the project
// record, the pattern slots and the recorder's blocks. Created afresh by each
// engine set-up.

#include <juce_core/juce_core.h>

#include <cstdint>

// The virtual device memory: the flash image and the RAM.
struct VHMemory
{
    uint32_t romSize = 0x800000;
    uint32_t ramSize = 0x100000;
    juce::MemoryBlock rom;
    juce::MemoryBlock ram;
};

extern VHMemory* m_pVHMemory;
extern uint8_t* gpVHRom;
extern uint8_t* gpVHRam;

void InitVHMemory();
void QuitVHMemory();
void ReadFromVHRom(uint32_t source, void* destination, uint32_t length);
int32_t WriteIntoVHRom(const void* source, uint32_t destination, uint32_t length);
void EraseVHRom(uint32_t address, uint32_t length); // erased flash reads 0xFF
