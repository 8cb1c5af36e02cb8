// Every rendering of a fixed set of varied patterns, from block to MIDI file,
// compared with a hash of the file it gave when the set was made. The engine's
// playback code is reworked for speed and layering now and then; none of
// that may change a single byte of what it renders. A failing case names the
// rendering that changed: find what changed it, never the hash.
//
// rand() is never seeded by the engine and each rendering continues its
// sequence; the report's start track and the last roll automation seen also
// carry over from one rendering to the next. Each case starts from the state
// of a fresh process, so that a hash does not depend on the order of cases.

#include "data/SmfWriter.h"
#include "engine/NotePipeline.h"
#include "engine/PatternData.h"
#include "engine/Roll.h"
#include "engine/SequencerSimulator.h"
#include "engine/Tempo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// These words and the controller numbers below are input to every case, so they are as much a part
// of what the hashes fix as the patterns are.
const uint16_t kHarmonizerWords[HARMONIZER_WORD_NUM] = {0x4700, 0x47A0, 0x3700, 0x37A0, 0x47B0, 0x37AE};
const int kControllerNumbers[SmfWriter::kNumControllerLanes] = {74, 1, 7, 11, 10};

// A small generator of our own, so that the patterns do not draw from the
// rand() sequence the engine uses.
class Lcg
{
public:
    // Multiplying spreads neighbouring seeds far apart, and the addend keeps seed 0 from giving
    // state 0. All the arithmetic is unsigned and wraps at 32 bits, so it gives the same numbers
    // on every platform.
    explicit Lcg (uint32_t seed) : state (seed * 2654435761u + 12345u) {}
    // Gives 0 to bound - 1, and bound must be above 0 because it is a divisor. The lowest 8 bits
    // are dropped, since the low bits of such a generator repeat after short periods.
    int next (int bound)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int> ((state >> 8) % static_cast<uint32_t> (bound));
    }
    // Uses up one draw whether it hits or not. chance (15) is true for the draws 0 to 14 out of 0
    // to 99.
    bool chance (int percent) { return next (100) < percent; }

private:
    uint32_t state;
};

struct Pattern
{
    // The builders set only some of the fields; whatever they leave alone keeps what the zero fill
    // and PreparePatternData put there, and is rendered with the rest.
    Pattern() : slot (PATTERN_SLOT_SIZE, 0)
    {
        SequencerSimulator simulator;
        simulator.PreparePatternData (get());
    }
    // A view into slot, not a copy: it holds only as long as slot is neither resized nor
    // destroyed.
    PatternDataV3_* get() { return reinterpret_cast<PatternDataV3_*> (slot.data()); }
    SequenceDataV3_& seq() { return get()->seqData; }

    std::vector<uint8_t> slot;
};

// Steps with chords at changing sixths, some divided, lengthened, tied,
// inactive or sliding, and controller values.
void fillSteps (Pattern& p, uint32_t seed, int pages, int notesPerStep)
{
    // The order and number of draws below are part of every pattern. One draw added, removed or
    // moved shifts all that follow it, and with them the hash of each case that calls this.
    Lcg g (seed);
    SequenceDataV3_& seq = p.seq();
    seq.pageCount = static_cast<uint8_t> (pages);
    // A page is 16 steps, so pages = 3 fills steps 0 to 47 and leaves the later ones as the
    // constructor made them.
    for (int s = 0; s < 16 * pages; ++s)
    {
        // At least one note goes to each step: notesPerStep = 3 gives 1 to 3 calls of
        // AddStepDataNote.
        const int count = 1 + g.next (notesPerStep);
        for (int k = 0; k < count; ++k)
        {
            // Braced initialisers are evaluated from left to right, so the draws come in a fixed
            // order; as function arguments their order would be up to the compiler. The first
            // value is 36 to 95 and the second 1 to 127. The third is 0 to 23 in about four notes
            // of five and otherwise anything up to 511.
            const MidiNote note = {static_cast<uint8_t> (36 + g.next (60)), static_cast<uint8_t> (1 + g.next (127)),
                                   static_cast<uint16_t> (g.chance (80) ? g.next (24) : g.next (512))};
            AddStepDataNote (&seq, s, g.next (6), &note);
        }
        StepData& step = seq.stepData[s];
        if (g.chance (15))
            step.divide = static_cast<uint32_t> (1 + g.next (3));
        if (g.chance (10))
            step.stepCount = static_cast<uint32_t> (1 + g.next (3));
        if (g.chance (15))
            step.tie = 1;
        if (g.chance (8))
            step.slide = 1;
        if (g.chance (30))
        {
            // 1 to 31 sets at least one of the five lowest bits. The loop below gives every lane a
            // value, including lanes whose bit is clear.
            step.midiCcBit = static_cast<uint32_t> (1 + g.next (31));
            for (int lane = 0; lane < MIDI_CC_LANE_NUM; ++lane)
                seq.midiCcValue[s][lane] = static_cast<uint8_t> (g.next (128));
        }
        if (g.chance (8))
        {
            step.active = 0;
            // An inactive step is recorded twice, in the step and in its page's bit word, and both
            // must agree. Step 18 is bit 2 of word 1, so that word is masked with 0xFFFB.
            seq.activeStepBit[s / 16] = static_cast<uint16_t> (seq.activeStepBit[s / 16] & ~(1u << (s % 16)));
        }
    }
}

void harmonize (Pattern& p, uint32_t seed, int percent)
{
    // Cases pass the same seed to several helpers. Mixing in a constant of its own keeps this
    // sequence from repeating the one fillSteps draws.
    Lcg g (seed ^ 0x4841u);
    // Runs over all STEP_NUM steps, not just the pages in use, because the helper is not told the
    // page count.
    for (int s = 0; s < STEP_NUM; ++s)
        if (g.chance (percent))
            p.seq().stepData[s].harmonizerIndex = static_cast<uint32_t> (1 + g.next (7));
}

// Automation byte k of every step, drawn from values (255 keeps the blank byte).
void automate (Pattern& p, uint32_t seed, int k, int percent, const std::vector<int>& values)
{
    // The byte index enters the seed, so several automation bytes filled from one seed differ: k =
    // 0 mixes in 0x100, k = 1 mixes in 0x200.
    Lcg g (seed ^ static_cast<uint32_t> (0x100 * (k + 1)));
    for (int s = 0; s < STEP_NUM; ++s)
        if (g.chance (percent))
        {
            // values must not be empty, as its size is the bound of the draw. A value listed twice
            // comes up twice as often, which is how the lists below weight their entries.
            const int v = values[static_cast<size_t> (g.next (static_cast<int> (values.size())))];
            if (v != 255)
                p.seq().automation[s][k] = static_cast<uint8_t> (v);
        }
}

void grooveBend (Pattern& p, uint32_t seed, int percent)
{
    Lcg g (seed ^ 0x6762u);
    for (int s = 0; s < STEP_NUM; ++s)
        if (g.chance (percent))
            for (int o = 0; o < 6; ++o)
                p.seq().automation[s][AUTOMATION_GROOVE_BEND + o] = static_cast<uint8_t> (g.next (128));
}

// The case names give types 0 to 3 as up, down, up-down and random. Draws nothing, so it can stand
// anywhere among the builder calls without shifting their sequences.
void arpeggiate (Pattern& p, uint32_t type, int octaves, uint32_t rate, int gate)
{
    p.get()->arpIsOn = 1;
    p.get()->arpType = type;
    p.get()->arpOctave = static_cast<uint8_t> (octaves);
    p.get()->arpRate = rate;
    p.get()->arpGate = static_cast<uint8_t> (gate);
}

// The Direction cases run type through 0 to 11, with reverse and alternate given as 0 or 1 in
// varying combinations.
void direction (Pattern& p, uint32_t type, int reverse, int alternate)
{
    p.get()->runDireType = type;
    p.get()->runDireRev = static_cast<uint8_t> (reverse);
    p.get()->runDireAlt = static_cast<uint8_t> (alternate);
}

struct SamenessCase
{
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    int bars;
    std::function<void (Pattern&)> build;
    uint64_t hash;       // FNV-1a of the MIDI file
    // Stands last so that a case may leave it out. 300 is 30.0 BPM and 1375 is 137.5 BPM.
    int tempoX10 = 1200; // 120.0 BPM, the project's default
};

// Must stay in the same namespace as SamenessCase for GoogleTest to find it; a failure then shows
// the case's name instead of its bytes.
void PrintTo (const SamenessCase& c, std::ostream* os)
{
    *os << c.name;
}

// Roll automation: 1..20 start a roll of that kind, 21 continues, 0 none.
const std::vector<int> kRollValues = {0, 0, 1, 3, 5, 8, 11, 14, 17, 20, 21, 21};
// Speed control: half, hold, double, continue and values between.
const std::vector<int> kSpeedControlValues = {0, 1, 2, 3, 5, 8, 9, 9};
// Transpose pads (0..16, 8 none) and out-of-range bytes that keep the last.
const std::vector<int> kTransposeValues = {0, 3, 5, 8, 8, 12, 13, 16, 17, 200};

// clang-format off
const SamenessCase kCases[] = {
    {"PlainOnePage", 1, [](Pattern& p) { fillSteps(p, 1, 1, 3); }, 0x6d482c06b3725678ull},
    {"PlainFourPagesThirtyTwoBars", 32, [](Pattern& p) { fillSteps(p, 2, 4, 4); }, 0x107656cfd8ce2424ull},
    {"Direction0", 2, [](Pattern& p) { fillSteps(p, 10, 2, 2); direction(p, 0, 1, 0); }, 0xefa872a2f8c7befbull},
    {"Direction1", 4, [](Pattern& p) { fillSteps(p, 11, 3, 2); direction(p, 1, 0, 1); }, 0xfceb1ce452857d15ull},
    {"Direction2", 8, [](Pattern& p) { fillSteps(p, 12, 4, 2); direction(p, 2, 1, 1); }, 0x5e2e681dfedc3943ull},
    {"Direction3", 2, [](Pattern& p) { fillSteps(p, 13, 1, 2); direction(p, 3, 0, 0); }, 0x2aa12e524eba31ffull},
    {"Direction4", 4, [](Pattern& p) { fillSteps(p, 14, 2, 2); direction(p, 4, 1, 0); }, 0xa629e5817131c57aull},
    {"Direction5", 8, [](Pattern& p) { fillSteps(p, 15, 3, 2); direction(p, 5, 0, 1); }, 0x6d95e7507d385d9full},
    {"Direction6", 2, [](Pattern& p) { fillSteps(p, 16, 4, 2); direction(p, 6, 1, 1); }, 0xc5ad8bf5dae43b40ull},
    {"Direction7", 4, [](Pattern& p) { fillSteps(p, 17, 1, 2); direction(p, 7, 0, 0); }, 0x53b72cefc879833bull},
    {"Direction8", 8, [](Pattern& p) { fillSteps(p, 18, 2, 2); direction(p, 8, 1, 0); }, 0x82c876fdd5d69f91ull},
    {"Direction9", 2, [](Pattern& p) { fillSteps(p, 19, 3, 2); direction(p, 9, 0, 1); }, 0xe29c554b7a13985bull},
    {"Direction10", 4, [](Pattern& p) { fillSteps(p, 20, 4, 2); direction(p, 10, 1, 1); }, 0x2647c0d2c4e00532ull},
    {"Direction11", 16, [](Pattern& p) { fillSteps(p, 21, 2, 2); direction(p, 11, 0, 0); }, 0x1a20a5441d5d8b59ull},
    {"ArpUp", 4, [](Pattern& p) { fillSteps(p, 30, 1, 4); arpeggiate(p, 0, 1, 5, 100); }, 0x6d5fd48f628a0e5eull},
    {"ArpDownTwoOctaves", 4, [](Pattern& p) { fillSteps(p, 31, 2, 4); arpeggiate(p, 1, 2, 3, 50); }, 0x3b0fd23d6a8822b6ull},
    {"ArpUpDownThreeOctaves", 8, [](Pattern& p) { fillSteps(p, 32, 4, 4); arpeggiate(p, 2, 3, 6, 80); }, 0x8580e98e948c68c7ull},
    {"ArpRandom", 8, [](Pattern& p) { fillSteps(p, 33, 2, 5); arpeggiate(p, 3, 2, 7, 30); }, 0xd71aca77ced30e72ull},
    {"ArpRandomWithProbability", 16,
     [](Pattern& p) { fillSteps(p, 34, 4, 5); arpeggiate(p, 3, 3, 4, 100); p.get()->probabilityIsOn = 1; p.get()->probability = 60; }, 0xdd403ebf04584c36ull},
    {"ArpSlowRate", 4, [](Pattern& p) { fillSteps(p, 35, 1, 3); arpeggiate(p, 0, 2, 0, 70); }, 0x04363771ea85d277ull},
    {"Harmonizer", 4, [](Pattern& p) { fillSteps(p, 40, 2, 3); harmonize(p, 40, 60); }, 0xa2cc52e4272a4dfcull},
    {"HarmonizerTransposeAndScale", 8,
     [](Pattern& p) { fillSteps(p, 41, 4, 3); harmonize(p, 41, 50); automate(p, 41, AUTOMATION_TRANSPOSE, 40, kTransposeValues); p.get()->scaleType = 5; p.get()->scaleKey = 3; }, 0xdb4e8445ffdd6e68ull},
    {"HarmonizerArp", 4, [](Pattern& p) { fillSteps(p, 42, 2, 2); harmonize(p, 42, 70); arpeggiate(p, 2, 2, 5, 90); }, 0x9a68bed9dab61d5dull},
    {"Swing", 4, [](Pattern& p) { fillSteps(p, 50, 2, 3); p.get()->swingValue = 66; }, 0xc88500915fd54942ull},
    {"SwingFull", 2, [](Pattern& p) { fillSteps(p, 51, 1, 3); p.get()->swingValue = 100; }, 0x7df1ed3fb8d86af3ull},
    {"GrooveBend", 4, [](Pattern& p) { fillSteps(p, 52, 4, 3); grooveBend(p, 52, 50); }, 0x8f0506a96d4de18aull},
    {"GrooveBendSwing", 8, [](Pattern& p) { fillSteps(p, 53, 2, 3); grooveBend(p, 53, 30); p.get()->swingValue = 40; }, 0x634ea1aeadf32d89ull},
    {"SpeedModulation0", 4, [](Pattern& p) { fillSteps(p, 60, 2, 2); p.get()->speedModType = 0; p.get()->speedModRate = 4; p.get()->speedModDepth = 100; }, 0x722d6dd68a3dd5a8ull},
    {"SpeedModulation1", 4, [](Pattern& p) { fillSteps(p, 61, 2, 2); p.get()->speedModType = 1; p.get()->speedModRate = 8; p.get()->speedModDepth = 64; }, 0xf2c08721b4aed9eeull},
    {"SpeedModulation2", 4, [](Pattern& p) { fillSteps(p, 62, 3, 2); p.get()->speedModType = 2; p.get()->speedModRate = 16; p.get()->speedModDepth = 127; }, 0x9832ad5c044dc23eull},
    {"SpeedModulation3", 8, [](Pattern& p) { fillSteps(p, 63, 4, 2); p.get()->speedModType = 3; p.get()->speedModRate = 3; p.get()->speedModDepth = 30; }, 0x704134e966ae1637ull},
    {"SpeedModulation4", 4, [](Pattern& p) { fillSteps(p, 64, 1, 2); p.get()->speedModType = 4; p.get()->speedModRate = 6; p.get()->speedModDepth = 90; }, 0x8d7770ee58827091ull},
    {"SpeedModulation5", 4, [](Pattern& p) { fillSteps(p, 65, 2, 2); p.get()->speedModType = 5; p.get()->speedModRate = 12; p.get()->speedModDepth = 110; }, 0xb0e85e27fb1616e7ull},
    {"SpeedControl", 8, [](Pattern& p) { fillSteps(p, 66, 2, 2); automate(p, 66, AUTOMATION_SPEED_CTRL, 30, kSpeedControlValues); }, 0x24b6e9c93350a17full},
    {"SequenceSpeeds", 4, [](Pattern& p) { fillSteps(p, 67, 2, 2); p.seq().seqSpeed = 4; }, 0x034c6aea6f40e198ull},
    {"SequenceSpeedQuarter", 8, [](Pattern& p) { fillSteps(p, 68, 1, 2); p.seq().seqSpeed = 0; }, 0x79973eb50e4773b7ull},
    {"Probability", 8, [](Pattern& p) { fillSteps(p, 70, 4, 4); p.get()->probabilityIsOn = 1; p.get()->probability = 35; }, 0xd632ac15d48bd3ffull},
    {"ProbabilityFull", 2, [](Pattern& p) { fillSteps(p, 71, 1, 4); p.get()->probabilityIsOn = 1; p.get()->probability = 100; }, 0x72fb06c6d1cad28full},
    {"FixedLength", 8, [](Pattern& p) { fillSteps(p, 80, 4, 2); p.get()->fixEndIsOn = 1; p.get()->fixEndLength = 13; }, 0xa2c0c9bb4bccd7e1ull},
    {"FixedLengthReverse", 4, [](Pattern& p) { fillSteps(p, 81, 2, 2); p.get()->fixEndIsOn = 1; p.get()->fixEndLength = 7; direction(p, 1, 1, 1); }, 0xd9777762d34d2411ull},
    {"Roll", 4, [](Pattern& p) { fillSteps(p, 90, 2, 2); automate(p, 90, AUTOMATION_ROLL, 40, kRollValues); }, 0x90f0d87c2b64d89full},
    {"RollDirection", 8, [](Pattern& p) { fillSteps(p, 91, 3, 2); automate(p, 91, AUTOMATION_ROLL, 30, kRollValues); direction(p, 6, 0, 1); }, 0xd8911c25e3562cd2ull},
    {"Transpose", 4, [](Pattern& p) { fillSteps(p, 95, 2, 3); automate(p, 95, AUTOMATION_TRANSPOSE, 50, kTransposeValues); }, 0x20052de8b6c73d7aull},
    {"Scale", 4, [](Pattern& p) { fillSteps(p, 96, 2, 4); p.get()->scaleType = 14; p.get()->scaleKey = 7; }, 0x56327e03af1fe4f7ull},
    {"SlowTempoSwing", 2, [](Pattern& p) { fillSteps(p, 97, 2, 3); p.get()->swingValue = 55; }, 0x55d5d4cb53f3149full, 300},
    {"OddTempoSpeedModulation", 4,
     [](Pattern& p) { fillSteps(p, 98, 3, 3); p.get()->speedModType = 4; p.get()->speedModRate = 5; p.get()->speedModDepth = 77; }, 0x51eaae2c991499f9ull, 1375},
    {"EverythingThirtyTwoBars", 32,
     [](Pattern& p) {
         // All the helpers get seed 99 and still draw unrelated sequences, because each mixes its
         // own constant into it. The three automate calls differ by their byte index.
         fillSteps(p, 99, 4, 6);
         harmonize(p, 99, 30);
         arpeggiate(p, 3, 2, 5, 60);
         automate(p, 99, AUTOMATION_TRANSPOSE, 20, kTransposeValues);
         automate(p, 99, AUTOMATION_SPEED_CTRL, 15, kSpeedControlValues);
         automate(p, 99, AUTOMATION_ROLL, 15, kRollValues);
         grooveBend(p, 99, 20);
         direction(p, 9, 1, 1);
         p.get()->swingValue = 25;
         p.get()->speedModType = 2; p.get()->speedModRate = 8; p.get()->speedModDepth = 50;
         p.get()->probabilityIsOn = 1; p.get()->probability = 80;
         // Four pages hold 64 steps, so a fixed length of 50 ends inside the fourth page rather
         // than on a page boundary.
         p.get()->fixEndIsOn = 1; p.get()->fixEndLength = 50;
         p.get()->scaleType = 3; p.get()->scaleKey = 2;
     }, 0x04426381b5197af9ull},
};
// clang-format on

uint64_t fnv1a (const std::vector<juce::uint8>& bytes)
{
    // The start value and the multiplier below are those of 64-bit FNV-1a. XOR has to come before
    // the multiplication, which wraps at 64 bits; swapping the two gives FNV-1 and other hashes.
    uint64_t h = 0xcbf29ce484222325ull;
    for (juce::uint8 b : bytes)
    {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string hex (uint64_t value)
{
    std::ostringstream os;
    // Prints the form used in kCases, with leading zeros kept, as in 0x04363771ea85d277ull. The
    // width applies only to the next item written, so it has to follow the prefix.
    os << "0x" << std::hex << std::setw (16) << std::setfill ('0') << value << "ull";
    return os.str();
}

class RenderSameness : public ::testing::TestWithParam<SamenessCase>
{
};

} // namespace

// Builds the pattern, resets the state that outlives a rendering, records the pattern with the
// simulator, turns the recording into a MIDI file and compares the hash of its bytes.
TEST_P (RenderSameness, MidiFileIsByteForByteWhatItWasWhenTheSetWasMade)
{
    const SamenessCase& c = GetParam();
    Pattern pattern;
    c.build (pattern);

    // The C library starts an unseeded rand() as if by srand (1), so this gives the sequence of a
    // fresh process. The three resets come after the build, so nothing done while building can
    // leak into the rendering.
    std::srand (1);
    stLastTrackIndex = 0;
    // sizeof covers the whole table only while beatSelect_old is declared as an array; for a
    // pointer it would clear just the first few bytes.
    std::memset (beatSelect_old, 0, sizeof (beatSelect_old));

    // Declared outside the block below because the recording is still needed after the simulator
    // is gone.
    auto recorded = std::make_unique<RecordedSeq>();
    {
        SequencerSimulator simulator;
        // The tempo has to be set for every case, even at the default, or a case would depend on
        // the one that ran before it.
        SetBpmForProject (c.tempoX10);
        ASSERT_TRUE (simulator.StoreSequenceData (pattern.get(), recorded->block, kHarmonizerWords, c.bars));
    }
    std::vector<juce::uint8> file;
    // The bar count must be the one given to StoreSequenceData. Both steps are asserted, so a
    // failed rendering stops here instead of showing up as a changed hash.
    ASSERT_TRUE (SmfWriter::buildFile (recorded->block, kControllerNumbers, c.bars, file));
    // A standard MIDI file with one empty track already takes 26 bytes: 14 for the header, 8 for
    // the track header and 4 for the end of track. A file that is merely not empty would thus
    // prove little.
    EXPECT_GT (file.size(), 30u) << "a rendering with notes";
    // Compares text rather than numbers, so that a failure shows both hashes in the notation of
    // the table.
    EXPECT_EQ (hex (c.hash), hex (fnv1a (file))) << c.name << ", " << file.size() << " bytes";
}

// Names each test after its case instead of by index, so adding or reordering cases does not
// rename the others.
INSTANTIATE_TEST_SUITE_P (Patterns, RenderSameness, ::testing::ValuesIn (kCases),
                          [] (const ::testing::TestParamInfo<SamenessCase>& info) { return info.param.name; });
