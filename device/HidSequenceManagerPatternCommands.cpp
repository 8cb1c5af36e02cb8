// The pattern commands of the sequence manager: the current pattern's info,
// the pattern rendered as a MIDI file, a MIDI file sent as a pattern, and the
// version ping.
#include "device/HidSequenceManager.h"

#include "data/PatternDataManager.h"
#include "foundation/AsyncTask.h"

namespace
{
// Reads without a range check, so the caller must first make sure that the block is longer than
// index. Both callers test for a size of exactly 1 and then read index 0.
juce::uint8 byteAt(const juce::MemoryBlock& block, size_t index)
{
    return static_cast<const juce::uint8*>(block.getData())[index];
}

// The answers to 0x32.
constexpr juce::uint8 kPatternAccepted = 1;
// The two refusals say which side holds the older pattern format: 2 ends as
// kResultDevicePatternDataOld, 3 as kResultManagerPatternDataOld.
constexpr juce::uint8 kDevicePatternOlder = 2;
constexpr juce::uint8 kManagerPatternOlder = 3;
// The answers to 0x33.
constexpr juce::uint8 kPatternStored = 1;
// Zero is a known status only for 0x33, where it means a device failure (1003). In an answer to
// 0x32 a zero falls to the default case and gives 1002.
constexpr juce::uint8 kPatternFailed = 0;
} // namespace

//==============================================================================
// Requests

void HidSequenceManager::requestGetPatternInfo()
{
    // Called on another thread, the method posts a task that calls it again. That second call runs
    // on the manager thread, skips this branch and makes the reservation. The other requests below
    // use the same pattern.
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            explicit Task(HidSequenceManager* o) : owner(o) {}
            void execute() override { owner->requestGetPatternInfo(); }
            HidSequenceManager* const owner;
        };
        postToManagerThread(new Task(this));
        return;
    }
    reserve(kGetPatternInfo, {}, 0);
}

void HidSequenceManager::requestImportPatternData()
{
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            explicit Task(HidSequenceManager* o) : owner(o) {}
            void execute() override { owner->requestImportPatternData(); }
            HidSequenceManager* const owner;
        };
        postToManagerThread(new Task(this));
        return;
    }
    reserve(kImportPatternData, {}, 1);
}

void HidSequenceManager::requestQueryExportablePattern(juce::File file)
{
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            // The task keeps its own copy of the file, because it runs after the caller's call has
            // returned.
            Task(HidSequenceManager* o, const juce::File& f) : owner(o), file(f) {}
            void execute() override { owner->requestQueryExportablePattern(file); }
            HidSequenceManager* const owner;
            const juce::File file;
        };
        postToManagerThread(new Task(this, file));
        return;
    }

    // The version travels as a single byte, so only its low eight bits reach the device.
    const auto version = static_cast<juce::uint8>(PatternDataManager::getPatternDataVersion());
    // The file belongs to this check once it is in flight, never earlier.
    reserve(kQueryExportablePattern, juce::MemoryBlock(&version, 1), 1,
            [this, file]
            {
                // This hook runs on the pump's thread while other threads may copy smfFile through
                // getSmfFile, hence the lock.
                const juce::ScopedLock sl(contextLock);
                smfFile = file;
            });
}

// Sends the file that the last 0x32 check stored in smfFile when it left the pump, so that check
// has to come first. The conversion runs here, before anything is reserved.
void HidSequenceManager::requestExportPatternData()
{
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            explicit Task(HidSequenceManager* o) : owner(o) {}
            void execute() override { owner->requestExportPatternData(); }
            HidSequenceManager* const owner;
        };
        postToManagerThread(new Task(this));
        return;
    }

    juce::MemoryBlock block;
    // When the file cannot be converted, nothing is reserved and the listeners hear only
    // readSmfErrorOccurred, not exportPatternDataResponsed.
    if (!PatternDataManager::getInstance()->convertSmfToPattern(getSmfFile(), block))
    {
        callListeners([](HidSequenceManagerListener& l) { l.readSmfErrorOccurred(); });
        return;
    }
    reserve(kExportPatternData, block, 1);
}

void HidSequenceManager::requestGetVersionInfo()
{
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            explicit Task(HidSequenceManager* o) : owner(o) {}
            void execute() override { owner->requestGetVersionInfo(); }
            HidSequenceManager* const owner;
        };
        postToManagerThread(new Task(this));
        return;
    }
    reserve(kGetVersionInfo, {}, 2);
}

//==============================================================================
// Answers

void HidSequenceManager::onGetPatternInfoResponsed(const juce::MemoryBlock& answer)
{
    // Ending the request before the length check frees the pump on the failure path too.
    endRequest();
    if (answer.getSize() != static_cast<size_t>(kPatternInfoBytes))
    {
        callListeners([](HidSequenceManagerListener& l) { l.getPatternInfoResponsed(kResultInvalidLength); });
        return;
    }
    // The new info is stored before the listeners are called, so a listener that reads it back
    // finds this answer's data.
    PatternDataManager::getInstance()->updateInfo(answer);
    callListeners([](HidSequenceManagerListener& l) { l.getPatternInfoResponsed(kResultSuccess); });
}

void HidSequenceManager::onImportPatternDataResponsed(const juce::MemoryBlock& answer)
{
    endRequest();
    if (answer.getSize() != static_cast<size_t>(kBlockBytes))
    {
        // No file has been created yet at this point, so the listeners get an empty one along with
        // 1001.
        callListeners([](HidSequenceManagerListener& l)
                      { l.importPatternDataResponsed(juce::File(), kResultInvalidLength); });
        return;
    }

    auto* patterns = PatternDataManager::getInstance();
    // The file is chosen before the conversion, so the same file is reported whether the
    // conversion succeeds or fails.
    const auto file = patterns->createSmf();
    int result;
    switch (patterns->convertPatternToSmf(file, answer))
    {
    case PatternDataManager::kConverted:
        result = kResultSuccess;
        break;
    case PatternDataManager::kNotPlayed:
        result = kResultConvertToSequenceFailed;
        break;
    case PatternDataManager::kNotWritten:
        result = kResultWriteSmfFailed;
        break;
    // The version is that of the received pattern: older means the device's data is old, newer
    // means this program's format is.
    case PatternDataManager::kOlderVersion:
        result = kResultDevicePatternDataOld;
        break;
    case PatternDataManager::kNewerVersion:
        result = kResultManagerPatternDataOld;
        break;
    default:
        result = kResultInvalidResponse;
        break;
    }
    callListeners([&](HidSequenceManagerListener& l) { l.importPatternDataResponsed(file, result); });
}

void HidSequenceManager::onQueryExportablePatternResponsed(const juce::MemoryBlock& answer)
{
    // This value stands for an answer that is empty or longer than one byte, since the switch is
    // then skipped.
    int result = kResultInvalidLength;
    if (answer.getSize() == 1)
    {
        switch (byteAt(answer, 0))
        {
        case kPatternAccepted:
            // Reserved while the check is still in flight, so it leaves right
            // after it (or is dropped behind another pending request). Not
            // once quitting has begun: the device keeps its pattern.
            if (!isQuitting())
                requestExportPatternData();
            // Answers are handled on the manager thread, so the call above runs directly and has
            // already read smfFile and made its reservation when the check ends here. If the file
            // could not be converted, the check still ends and the pump goes on. No
            // queryExportPatternResponsed is sent on this path.
            endRequest();
            return;
        case kDevicePatternOlder:
            result = kResultDevicePatternDataOld;
            break;
        case kManagerPatternOlder:
            result = kResultManagerPatternDataOld;
            break;
        default:
            result = kResultInvalidResponse;
            break;
        }
    }
    endRequest();
    callListeners([result](HidSequenceManagerListener& l) { l.queryExportPatternResponsed(result); });
}

void HidSequenceManager::onExportPatternDataResponsed(const juce::MemoryBlock& answer)
{
    endRequest();
    int result = kResultInvalidLength;
    if (answer.getSize() == 1)
    {
        const auto status = byteAt(answer, 0);
        // For example, a one-byte answer of 1 gives 1000, 0 gives 1003 and 7 gives 1002, while a
        // two-byte answer never gets here and keeps 1001.
        result = status == kPatternStored   ? kResultSuccess
                 : status == kPatternFailed ? kResultDeviceFailure
                                            : kResultInvalidResponse;
    }
    callListeners([result](HidSequenceManagerListener& l) { l.exportPatternDataResponsed(result); });
}
