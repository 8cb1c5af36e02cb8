#pragma once

// Pattern and sequence-data records: the stored byte image of a track's
// pattern (little-endian, fixed offsets; flash sectors, RAM slots and the
// pattern block conversion all rely on this layout), the blank pattern and
// the operations that edit one step.

#include "engine/EngineDefs.h"

#include <cstddef>
#include <cstdint>

// 32-bit step word. The engine is built for little-endian targets with the
// compiler allocating bit-fields from bit 0 upwards (checked by the tests).
struct StepData
{
    uint32_t active : 1;          // the step is on
    uint32_t tie : 1;             // a note whose gate runs out here is held one step longer
    uint32_t stepCount : 2;       // the step lasts stepCount + 1 steps
    uint32_t divide : 2;          // played divide + 1 times over that length
    uint32_t harmonizerIndex : 3; // 0 none, 1..6 = harmonizer word 0..5
    uint32_t slide : 1;
    uint32_t midiNoteBit : 8; // bit k: note slot k holds a note
    uint32_t midiCcBit : 5;   // bit k: controller lane k is present
    uint32_t unused : 9;      // not read by the engine
};
static_assert(sizeof(StepData) == 4, "StepData is one 32-bit word");

// Bits 23..31 of a step word are not the engine's; writers keep them.
constexpr uint32_t STEP_WORD_KEPT_BITS = 0xFF800000u;

// The step word as a plain number (and back), for comparisons and images.
uint32_t StepDataToWord(const StepData& step);
StepData StepDataFromWord(uint32_t word);

// Note record of one slot; the note lasts (gateLength + 1) / 8 step.
struct MidiNote
{
    uint8_t noteNumber;  // 0..127
    uint8_t velocity;    // 1..127 for a played note
    uint16_t gateLength; // 0..511
};
static_assert(sizeof(MidiNote) == 4, "MidiNote is 4 bytes");
static_assert(offsetof(MidiNote, gateLength) == 2, "MidiNote layout");

// The note of every blank slot: middle C, velocity 100, one step long.
constexpr MidiNote DEFAULT_MIDI_NOTE = {60, 100, 7};

// Sequence data of a pattern: 64 steps in 4 pages of 16.
struct SequenceDataV3_
{
    uint8_t pageCount; // 1..4
    uint8_t seqSpeed;  // 0..4: x0.25, x0.5, x1, x1.5, x2
    uint8_t gap2[2];
    StepData stepData[STEP_NUM];
    uint16_t activeStepBit[SEQ_PAGE_NUM];                 // page p, bit s: step p*16+s active
    uint8_t offsetMidiNoteBit[STEP_NUM][STEP_OFFSET_NUM]; // bit k: slot k starts at that sixth
    MidiNote midiNote[STEP_NUM][NOTE_SLOT_NUM];
    uint8_t midiCcValue[STEP_NUM][MIDI_CC_LANE_NUM];
    uint8_t automation[STEP_NUM][AUTOMATION_BYTE_NUM]; // see the automation byte indices
};
static_assert(sizeof(SequenceDataV3_) == 3596, "SequenceDataV3_ size");
static_assert(offsetof(SequenceDataV3_, pageCount) == 0, "SequenceDataV3_ layout");
static_assert(offsetof(SequenceDataV3_, seqSpeed) == 1, "SequenceDataV3_ layout");
static_assert(offsetof(SequenceDataV3_, stepData) == 4, "SequenceDataV3_ layout");
static_assert(offsetof(SequenceDataV3_, activeStepBit) == 260, "SequenceDataV3_ layout");
static_assert(offsetof(SequenceDataV3_, offsetMidiNoteBit) == 268, "SequenceDataV3_ layout");
static_assert(offsetof(SequenceDataV3_, midiNote) == 652, "SequenceDataV3_ layout");
static_assert(offsetof(SequenceDataV3_, midiCcValue) == 2700, "SequenceDataV3_ layout");
static_assert(offsetof(SequenceDataV3_, automation) == 3020, "SequenceDataV3_ layout");

// Bytes of a step's automation record.
constexpr int AUTOMATION_TRANSPOSE = 0;   // blank 8
constexpr int AUTOMATION_SPEED_CTRL = 1;  // blank 0
constexpr int AUTOMATION_ROLL = 2;        // blank 0; 21 continues the previous roll
constexpr int AUTOMATION_GROOVE_BEND = 3; // bytes 3..8, one per sixth, blank 64

// A track's pattern as stored: sequence data, playback settings and the
// running-direction tables. Always kept in a 4096-byte slot; the bytes after
// the record belong to no field.
struct PatternDataV3_
{
    uint32_t signature; // "seq3" (0x33716573); byte 3 is the version
    SequenceDataV3_ seqData;
    uint8_t speedModType; // 3600
    uint8_t speedModRate;
    uint8_t speedModDepth; // 0..127
    uint8_t swingValue;    // 0..100
    uint8_t arpIsOn;       // 3604
    uint8_t arpOctave;     // 1..3
    uint8_t arpGate;       // 1..100
    uint8_t gap3607;
    uint32_t arpRate;    // 3608, 0..7
    uint32_t arpType;    // 3612, 0..3
    uint8_t scaleType;   // 3616, 0..22
    uint8_t scaleKey;    // 0..11
    uint8_t probability; // 10..100 percent
    uint8_t probabilityIsOn;
    uint8_t fixEndIsOn;   // 3620
    uint8_t fixEndLength; // 1..64 master steps
    uint8_t gap3622[2];
    uint32_t runDireType; // 3624, 0..11
    uint8_t runDireRev;   // 3628
    uint8_t runDireAlt;
    uint8_t gap3630[2];
    uint32_t runDireReserved;                // 3632, carried, never read
    uint8_t nextTotalStepIndexFwd[STEP_NUM]; // 3636
    uint8_t nextTotalStepIndexRev[STEP_NUM]; // 3700
};
static_assert(sizeof(PatternDataV3_) == 3764, "PatternDataV3_ size");
static_assert(offsetof(PatternDataV3_, seqData) == 4, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, speedModType) == 3600, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, speedModRate) == 3601, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, speedModDepth) == 3602, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, swingValue) == 3603, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, arpIsOn) == 3604, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, arpOctave) == 3605, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, arpGate) == 3606, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, arpRate) == 3608, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, arpType) == 3612, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, scaleType) == 3616, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, scaleKey) == 3617, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, probability) == 3618, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, probabilityIsOn) == 3619, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, fixEndIsOn) == 3620, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, fixEndLength) == 3621, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, runDireType) == 3624, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, runDireRev) == 3628, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, runDireAlt) == 3629, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, runDireReserved) == 3632, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, nextTotalStepIndexFwd) == 3636, "PatternDataV3_ layout");
static_assert(offsetof(PatternDataV3_, nextTotalStepIndexRev) == 3700, "PatternDataV3_ layout");

// Eight sequence blocks in a row: 32 bars of 16 steps. Bar b, step s is step
// (b mod 4) * 16 + s of block b / 4.
struct RecordedSeq
{
    SequenceDataV3_ block[RECORDED_SEQ_BLOCK_NUM];
};
static_assert(sizeof(RecordedSeq) == 28768, "RecordedSeq size");

constexpr uint32_t PATTERN_DATA_SIGNATURE_V3 = 0x33716573; // "seq3"

// Engine-wide state of the records.
extern PatternDataV3_* m_emptyPatternData;         // the 4096-byte slot holding the blank pattern
extern StepData gDefaultStepData;                  // active, nothing else
extern uint8_t gStepMidiNoteBit0[STEP_OFFSET_NUM]; // six empty offset masks
extern uint8_t gStepMidiNoteBit1[STEP_OFFSET_NUM]; // slot 0 at offset 0
extern MidiNote gLastNote;                         // note of the device's step editing
extern uint8_t gCurrentSeqPageIndex;               // page 0..3 the device shows

// Record and blank pattern.
int32_t GetLatestPatternDataVersion();
void DeletePatternData(PatternDataV3_* slot); // slot must be 4096 bytes
int32_t GetPatternRunDireOffset(int32_t track);
void InitSequenceDataRelatedPatternData(SequenceDataV3_* block);
float GetSeqSpeedAsFloat(int32_t track);
void InitSequencerSpeed();
void SetDispSeqPage(int32_t page);

// Step operations on a sequence block; out-of-range arguments are ignored.
void SetStepData(SequenceDataV3_* block, int32_t step, const StepData* stepData);
int32_t IsAllStepDataNonActive(const SequenceDataV3_* block);
void SetStepDataSlide(SequenceDataV3_* block, int32_t step, int32_t on);
uint8_t AddStepDataNote(SequenceDataV3_* block, int32_t step, int32_t offset, const MidiNote* note);
void DelStepDataNote(SequenceDataV3_* block, int32_t step, int32_t slot);
void DelStepDataTrigger(SequenceDataV3_* block, int32_t step);
void SetStepDataMidiGateLength(SequenceDataV3_* block, int32_t step, int32_t slot, int32_t gate);
void SetStepDataMidiCcValue(SequenceDataV3_* block, int32_t step, int32_t lane, int32_t value);
int32_t GetStepDataMidiCcValue(const SequenceDataV3_* block, int32_t step, int32_t lane);
void DelStepDataMidiCcValue(SequenceDataV3_* block, int32_t step, int32_t lane);
void SetProgramWithOffsetMidiNoteBit(SequenceDataV3_* block, int32_t step, int32_t offset, int32_t slot, int32_t set);
void SetProgramWithStepMidiNoteBit(SequenceDataV3_* block, int32_t step, const uint8_t masks[STEP_OFFSET_NUM],
                                   int32_t set);
