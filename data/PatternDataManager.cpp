/*
 * Turns a device pattern block into a MIDI file and a MIDI file into a block. On the way out the
 * block is decoded into a record, clamped, played through the sequencer simulator into a
 * recording, and written by SmfWriter; on the way in a blank record is prepared, filled by
 * SmfReader and serialized. Both ways use the controller lanes that updateInfo stored last and a
 * bar count set from outside, so these must be in place before a conversion starts.
 */
#include "data/PatternDataManager.h"

#include "data/PatternInfoBlock.h"
#include "data/SmfReader.h"
#include "data/SmfWriter.h"
#include "engine/PatternData.h"
#include "engine/SequencerSimulator.h"
#include "foundation/FileTools.h"
#include "foundation/KzxLog.h"
#include "foundation/LimitValue.h"

#include <cstring>
#include <memory>

namespace
{
/** A pattern record in the 4096-byte slot every pattern lives in, zeroed. */
struct PatternSlot
{
    // Bytes that decoding does not write, such as those of the slot behind the record, hold zero
    // instead of stack leftovers.
    PatternSlot() { std::memset (bytes, 0, sizeof (bytes)); }
    PatternDataV3_* get() noexcept { return reinterpret_cast<PatternDataV3_*> (bytes); }

    // The record is reached through a cast of these bytes, so the array itself has to carry the
    // alignment; a plain byte array is only guaranteed an alignment of 1.
    alignas (8) juce::uint8 bytes[PATTERN_SLOT_SIZE];
};

juce::String applicationName()
{
    // Without a running JUCE application object the name set at build time stands in.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();
    return JUCE_APPLICATION_NAME_STRING;
}
} // namespace

PatternDataManager* PatternDataManager::instance = nullptr;
juce::CriticalSection PatternDataManager::instanceLock;

PatternDataManager* PatternDataManager::getInstance()
{
    const juce::ScopedLock sl (instanceLock);
    // Creation and the clearing in the destructor share one lock, so two threads that ask at once
    // get the same object.
    if (instance == nullptr)
        instance = new PatternDataManager (0);
    return instance;
}

PatternDataManager::PatternDataManager (int priority) : PatternDataManager (priority, dirTemp()) {}

PatternDataManager::PatternDataManager (int priority, const juce::File& temporaryFolderToUse)
    : infra::TaskDrivenThread ("PatternDataManager", 3000), temporaryFolder (temporaryFolderToUse)
{
    // A negative priority gives the object without starting its thread.
    if (priority >= 0)
        startThread (infra::toJucePriority (infra::limitValueWithErrLog (0, 10, priority, "PatternDataManager")));

    // The arrays have no initialiser in the class, and before C++20 a default-constructed atomic
    // holds no defined value, so each element needs a store before the first load.
    for (auto& cc : ccNumbers)
        cc.store (0);
    for (auto& word : trackSettings)
        word.store (0);

    // Done while constructing, before getInstance hands the object out, so no folder that its
    // callers render into can be among those deleted.
    clearRenderingFolders();
}

PatternDataManager::~PatternDataManager()
{
    {
        const juce::ScopedLock sl (instanceLock);
        // A manager that was constructed directly, with its own folder, must not take the shared
        // pointer away when it goes.
        if (instance == this)
            instance = nullptr;
    }

    // Not juce::Thread::stopThread: it kills a thread that overruns its
    // time-out, which takes the whole process down on Linux. An overrun is
    // logged, and the base class lets the thread go after its own time-out.
    if (! signalAndWaitForExit (10000))
        KZX_LOG_UNREACHED();
}

void PatternDataManager::clearRenderingFolders()
{
    // MIDI files of an earlier run go; files directly in the folder stay,
    // above all a project file that may be arriving from the device right now.
    for (const auto& folder : temporaryFolder.findChildFiles (juce::File::findDirectories, false))
        infra::FileTools::deleteAllWithSync (folder);
}

//==============================================================================
void PatternDataManager::updateInfo (const juce::MemoryBlock& info)
{
    if (info.getSize() < (size_t) kPatternInfoBytes)
        return; // callers pass whole answers only; never read past a short one

    const auto* b = static_cast<const juce::uint8*> (info.getData());
    // Each store is atomic on its own, the group is not: a reader must not count on seeing track
    // and pattern change together.
    trackNumber.store (b[0]);
    patternNumber.store (b[1]);
    for (int k = 0; k < kNumControllerLanes; ++k)
        ccNumbers[k].store (b[2 + k]);
    // The controller bytes end at 6, byte 7 is skipped, and the words start at 8. For w = 5 the
    // pair is bytes 18 and 19, the last of the 20. Bytes 0x12, 0x34 give 0x1234.
    for (int w = 0; w < kNumTrackWords; ++w)
        trackSettings[w].store ((juce::uint16) ((b[8 + 2 * w] << 8) | b[9 + 2 * w]));
}

void PatternDataManager::resetNumber()
{
    trackNumber.store (-1);
    patternNumber.store (-1);
}

int PatternDataManager::getPatternDataVersion()
{
    // The top byte is the version as a character code, 0x33 for '3'. The unsigned cast keeps the
    // shift from dragging a sign bit down.
    return (int) (((juce::uint32) GetLatestPatternDataVersion() >> 24) & 0xFF);
}

int PatternDataManager::deserializePattern (const juce::MemoryBlock& block, PatternDataV3_* pattern)
{
    return PatternInfoBlock::deserialize (block, pattern, getPatternDataVersion());
}

void PatternDataManager::serializePattern (juce::MemoryBlock& block, const PatternDataV3_* pattern)
{
    PatternInfoBlock::serialize (block, pattern);
}

juce::File PatternDataManager::dirTemp()
{
    static const juce::File folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                         .getChildFile ("ORVELD")
                                         .getChildFile (applicationName())
                                         .getChildFile ("Temp");
    return folder;
}

//==============================================================================
int PatternDataManager::convertPatternToSmf (const juce::File& target, const juce::MemoryBlock& block)
{
    PatternSlot pattern;
    // The two enums number their results differently: older is 1 in PatternInfoBlock but 3 in
    // ConvertResult, where 1 means not played. The value must be mapped, not passed on.
    switch (deserializePattern (block, pattern.get()))
    {
    case PatternInfoBlock::kConverted:
        break;
    case PatternInfoBlock::kOlderVersion:
        return kOlderVersion;
    case PatternInfoBlock::kNewerVersion:
        return kNewerVersion;
    default:
        return kNotPlayed;
    }
    // deserialize copies raw bytes, so the clamp has to stand between it and the simulator.
    PatternInfoBlock::clampForEngine (*pattern.get());

    juce::uint16 words[kNumTrackWords];
    for (int w = 0; w < kNumTrackWords; ++w)
        words[w] = trackSettings[w].load();

    auto recorded = std::make_unique<RecordedSeq>();
    std::memset (recorded.get(), 0, sizeof (RecordedSeq));
    {
        // The simulator is destroyed at the end of this scope, before the file is written; the
        // recording outlives it.
        SequencerSimulator simulator;
        if (! simulator.StoreSequenceData (pattern.get(), recorded->block, words, importLengthBars.load()))
            return kNotPlayed;
    }

    return writeSmf (recorded->block, target.getFullPathName()) ? kConverted : kNotWritten;
}

juce::File PatternDataManager::createSmf()
{
    const auto folder = createRandomIntDir();
    // Track 3 gives TRK03. After resetNumber the -1 already fills two places and gives TRK-1.
    const auto name = "TRK" + juce::String (trackNumber.load()).paddedLeft ('0', 2) + "_PTN" +
                      juce::String (patternNumber.load()).paddedLeft ('0', 2) + "_" +
                      juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    const auto file = folder.getChildFile (name + ".mid");
    // A file that could not be made is caught by the writer, which refuses a
    // target without its folder.
    infra::FileTools::createAnyhow (file, false);
    return file;
}

juce::File PatternDataManager::createRandomIntDir()
{
    for (;;)
    {
        // Converted to unsigned before it is widened: -1 becomes ffffffff, where a direct widening
        // would give sixteen digits.
        const auto number = (juce::uint32) juce::Random::getSystemRandom().nextInt();
        const auto folder = temporaryFolder.getChildFile (juce::String::toHexString ((juce::int64) number));
        if (! folder.exists())
            return folder;
    }
}

bool PatternDataManager::writeSmf (const SequenceDataV3_* recorded, const juce::String& path)
{
    // juce::File would resolve a relative path against the current working folder, so it is
    // refused before a File is made.
    if (! juce::File::isAbsolutePath (path))
        return false;

    int lanes[kNumControllerLanes];
    for (int k = 0; k < kNumControllerLanes; ++k)
        lanes[k] = ccNumbers[k].load();
    return SmfWriter::write (recorded, lanes, importLengthBars.load(), juce::File (path));
}

bool PatternDataManager::writeDeltaTime (int delta, std::vector<juce::uint8>& buffer, int& position)
{
    return SmfWriter::writeDeltaTime (delta, buffer, position);
}

//==============================================================================
bool PatternDataManager::convertSmfToPattern (const juce::File& file, juce::MemoryBlock& block)
{
    PatternSlot pattern;
    SequencerSimulator simulator;
    simulator.PreparePatternData (pattern.get());
    // The block is first touched after the read succeeded, which is what leaves it unchanged on
    // failure.
    if (! readSmf (pattern.get(), file.getFullPathName()))
        return false;
    serializePattern (block, pattern.get());
    return true;
}

bool PatternDataManager::readSmf (PatternDataV3_* pattern, const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;

    int lanes[kNumControllerLanes];
    for (int k = 0; k < kNumControllerLanes; ++k)
        lanes[k] = ccNumbers[k].load();
    // The bar count here is exportLengthBars, while writeSmf takes importLengthBars; the two are
    // set independently.
    return SmfReader::readFile (juce::File (path), pattern, lanes, exportLengthBars.load());
}
