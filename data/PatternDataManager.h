#pragma once

#include "foundation/TaskDrivenThread.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

struct PatternDataV3_;
struct SequenceDataV3_;

/**
    What the application knows of the device's current pattern, and the
    conversions between the device's pattern block, the engine and Standard
    MIDI Files.

    Threads: updateInfo and the conversions run on the "HidSequenceManager"
    thread, one at a time (the engine they drive is global state). resetNumber,
    the bar lengths and the display run on the message thread. Every field
    that crosses between the two is a single atomic value. The object's own
    thread is started and stays idle: nothing is ever posted to it.
*/
class PatternDataManager : public infra::TaskDrivenThread, public juce::DeletedAtShutdown
{
public:
    static constexpr int kNumControllerLanes = 5;
    static constexpr int kNumTrackWords = 6;
    static constexpr int kPatternInfoBytes = 20;
    static constexpr int kBlockBytes = 4096;

    /** Results of convertPatternToSmf. */
    enum ConvertResult
    {
        kConverted = 0,
        kNotPlayed = 1,    // the engine gave no recording (also: the block is no pattern)
        kNotWritten = 2,   // the MIDI file could not be written
        kOlderVersion = 3, // the block's pattern-data version is older than ours
        kNewerVersion = 4  // ... newer than ours
    };

    static PatternDataManager* getInstance();

    /** A priority of 0 or more starts the (idle) thread. Creating the manager
        empties the rendering folders of the temporary folder. */
    explicit PatternDataManager (int priority);

    /** The same with another temporary folder, so that tests need not share
        the real one. */
    PatternDataManager (int priority, const juce::File& temporaryFolder);

    ~PatternDataManager() override;

    //==========================================================================
    /** Takes the 20-byte pattern info answer: track, pattern, the five
        controller numbers and the six big-endian harmonizer words. The caller
        checked the length. */
    void updateInfo (const juce::MemoryBlock& info);

    /** No current pattern known any more. */
    void resetNumber();

    /** The pattern-data version this application writes and expects ('3'). */
    static int getPatternDataVersion();

    /** Block to record: 0 converted, 1 older version, 2 newer version, 3 not
        a pattern block at all (nothing written then). */
    int deserializePattern (const juce::MemoryBlock& block, PatternDataV3_* pattern);

    /** Record to a 4096-byte block. */
    void serializePattern (juce::MemoryBlock& block, const PatternDataV3_* pattern);

    /** The temporary folder: application data / ORVELD / application name / Temp. */
    static juce::File dirTemp();

    //==========================================================================
    // Pattern block -> MIDI file

    /** Renders the block for importLengthBars bars into the target file; one of
        ConvertResult. The target keeps what it held unless the whole file was
        written. */
    int convertPatternToSmf (const juce::File& target, const juce::MemoryBlock& block);

    /** A new empty file TRKtt_PTNpp_YYYYMMDD_HHMMSS.mid in a fresh subfolder
        of the temporary folder. */
    juce::File createSmf();

    /** A subfolder of the temporary folder that does not exist yet (not
        created), named by a random 32-bit number in lower-case hex. */
    juce::File createRandomIntDir();

    /** Writes a recording (eight sequence blocks) for importLengthBars bars to
        the path, controller lanes as the last pattern info names them. */
    bool writeSmf (const SequenceDataV3_* recorded, const juce::String& path);

    /** A MIDI variable-length quantity at position; false for values outside
        0..0x0FFFFFFF, which write nothing. */
    static bool writeDeltaTime (int delta, std::vector<juce::uint8>& buffer, int& position);

    //==========================================================================
    // MIDI file -> pattern block

    /** Reads the file into a pattern of exportLengthBars bars and gives its
        4096-byte block; false (block untouched) when the file cannot be
        turned into a pattern. */
    bool convertSmfToPattern (const juce::File& file, juce::MemoryBlock& block);

    /** Reads the file into the record, which holds the blank pattern. */
    bool readSmf (PatternDataV3_* pattern, const juce::String& path);

    //==========================================================================
    // Written on the "HidSequenceManager" thread by updateInfo (the numbers
    // also reset on the message thread); -1: no current pattern known.
    std::atomic<int> trackNumber{-1};
    std::atomic<int> patternNumber{-1};
    std::atomic<int> ccNumbers[kNumControllerLanes];
    std::atomic<juce::uint16> trackSettings[kNumTrackWords];

    // Written by the PATTERN page on the message thread before it asks for a
    // rendering (1, 2, 4, 8, 16 or 32 bars) or sends a file (1, 2 or 4).
    std::atomic<int> importLengthBars{0};
    std::atomic<int> exportLengthBars{0};

private:
    void clearRenderingFolders();

    const juce::File temporaryFolder;

    static PatternDataManager* instance;
    static juce::CriticalSection instanceLock;

    JUCE_DECLARE_NON_COPYABLE (PatternDataManager)
};
