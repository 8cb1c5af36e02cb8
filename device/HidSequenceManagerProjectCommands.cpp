// The project commands of the sequence manager: the project list, delete,
// rename, the copies in both directions with the room query, and the project
// block the device sends unasked.
#include "device/HidSequenceManager.h"

#include "data/DirectorySetting.h"
#include "data/DirectorySettingManager.h"
#include "data/ProjectDataManager.h"
#include "data/VelioProjectListModel.h"
#include "foundation/AsyncTask.h"
#include "foundation/FileTools.h"
#include "foundation/KzxLog.h"

#include <tuple>

namespace
{
// Reads without a bounds check, so the answer handlers test the block's size before they call it.
juce::uint8 byteAt(const juce::MemoryBlock& block, size_t index)
{
    return static_cast<const juce::uint8*>(block.getData())[index];
}

juce::MemoryBlock bytesBlock(std::initializer_list<juce::uint8> bytes)
{
    return juce::MemoryBlock(bytes.begin(), bytes.size());
}

// The name's UTF-8 bytes, at most maxBytes, never cut inside a character.
juce::MemoryBlock nameBytes(const juce::String& name, int maxBytes)
{
    const char* utf8 = name.toRawUTF8();
    const int total = static_cast<int>(name.getNumBytesAsUTF8());
    // A name that fits has length equal to total, and the loop does not run. Otherwise the first
    // byte left out decides: while it is a continuation byte (10xxxxxx), the cut would split a
    // character and moves back. With 31 ASCII letters and one three-byte character, total is 34
    // and length starts at 32; byte 32 is a continuation byte, byte 31 is a lead byte, so 31 bytes
    // remain.
    int length = juce::jmin(total, maxBytes);
    while (length > 0 && length < total && (static_cast<juce::uint8>(utf8[length]) & 0xC0) == 0x80)
        --length;
    return juce::MemoryBlock(utf8, static_cast<size_t>(length));
}
} // namespace

//==============================================================================
// Requests

void HidSequenceManager::requestGetProjectInfo()
{
    // Called from another thread, the method only posts a task that calls it again on the manager
    // thread, and returns at once. What follows the branch therefore runs on the manager thread
    // alone. The other requests below begin the same way.
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            explicit Task(HidSequenceManager* o) : owner(o) {}
            void execute() override { owner->requestGetProjectInfo(); }
            HidSequenceManager* const owner;
        };
        postToManagerThread(new Task(this));
        return;
    }
    // The last argument is the priority: 0 here, 1 for delete, rename and the room query, 2 for
    // the two copies. HidSequenceRequestor::setReservation replaces a waiting request only by one
    // of strictly higher priority, so a waiting list request gives way to the others and never
    // displaces them.
    reserve(kGetProjectInfo, {}, 0);
}

void HidSequenceManager::requestDeleteProject(juce::uint8 projectIndex)
{
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            Task(HidSequenceManager* o, juce::uint8 i) : owner(o), index(i) {}
            void execute() override { owner->requestDeleteProject(index); }
            HidSequenceManager* const owner;
            const juce::uint8 index;
        };
        postToManagerThread(new Task(this, projectIndex));
        return;
    }
    reserve(kDeleteProject, bytesBlock({0x00, projectIndex}), 1);
}

void HidSequenceManager::requestRenameProject(juce::uint8 projectIndex, juce::String name)
{
    if (!isOnManagerThread())
    {
        // The tuple keeps its own index and name, because the task runs after this call has
        // returned.
        struct Task : infra::AsyncTaskWithArgs<HidSequenceManager, std::tuple<juce::uint8, juce::String>>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override { owner->requestRenameProject(std::get<0>(args), std::get<1>(args)); }
        };
        postToManagerThread(new Task(this, {projectIndex, name}));
        return;
    }

    // 0x00, the index, then a 33-byte name field: at most 32 bytes and a NUL.
    juce::MemoryBlock payload(kRenamePayloadBytes, true);
    auto* bytes = static_cast<juce::uint8*>(payload.getData());
    bytes[1] = projectIndex;
    const auto name8 = nameBytes(name, kRenameMaxNameBytes);
    // The block was created zero-filled, so the bytes behind the name already are its terminator
    // and padding. A full 32-byte name takes offsets 2 to 33 and leaves offset 34 as the NUL.
    payload.copyFrom(name8.getData(), 2, name8.getSize());
    reserve(kRenameProject, payload, 1);
}

void HidSequenceManager::requestImportProjectData(juce::uint8 projectIndex)
{
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            Task(HidSequenceManager* o, juce::uint8 i) : owner(o), index(i) {}
            void execute() override { owner->requestImportProjectData(index); }
            HidSequenceManager* const owner;
            const juce::uint8 index;
        };
        postToManagerThread(new Task(this, projectIndex));
        return;
    }

    // A cancelled copy is still winding down until endImport clears the flag. A new import is
    // refused during that time with a log line only; no listener is called.
    if (importItem.cancel.load())
    {
        infra::KzxLog::print("Canceling ImportProjectData");
        return;
    }

    // The counters and the file belong to the copy once it is in flight; a
    // reservation that is dropped or replaced leaves a running copy alone.
    reserve(kImportProjectData, bytesBlock({projectIndex, kImportProjectDataStart}), 2,
            [this, projectIndex]
            {
                // HidSequenceRequestor::takeAndSend runs a taken hook after it has marked the
                // request as in flight and before it sends. The counters are thus reset before the
                // device can answer, and nothing of an earlier copy is counted into this one.
                importItem.active.store(true);
                importItem.projectIndex.store(projectIndex);
                importItem.numPatterns.store(0);
                importItem.receivedPatterns.store(0);
                importItem.aborted.store(false);
                // The values above are single atomic stores; a juce::File is not, so it needs the
                // lock. An empty file means that no project block has arrived yet, which the end
                // status checks before it accepts the copy.
                const juce::ScopedLock sl(contextLock);
                importItem.tempFile = juce::File();
            });
}

void HidSequenceManager::requestQueryExportableProject(juce::File projectFile, int numPatterns)
{
    if (!isOnManagerThread())
    {
        struct Task : infra::AsyncTaskWithArgs<HidSequenceManager, std::tuple<juce::File, int>>
        {
            using AsyncTaskWithArgs::AsyncTaskWithArgs;
            void execute() override { owner->requestQueryExportableProject(std::get<0>(args), std::get<1>(args)); }
        };
        postToManagerThread(new Task(this, {projectFile, numPatterns}));
        return;
    }

    // The hook below would replace exportItem.projectFile under the running copy, so the query is
    // refused while an export is in flight. The refusal is logged and not reported to listeners.
    if (requestor->currentDataType.load() == kExportProjectData)
    {
        infra::KzxLog::print("Requested ExportProjectData");
        return;
    }

    // Sent with the high byte first: 300 patterns are 0x012C and go out as 0x01, 0x2C.
    const auto count = static_cast<juce::uint16>(numPatterns);
    reserve(kQueryExportableProject,
            bytesBlock({static_cast<juce::uint8>(count >> 8), static_cast<juce::uint8>(count & 0xFF)}), 1,
            [this, projectFile]
            {
                // Stored only when the query is taken. If the device has room,
                // requestExportProjectData reads the file back from here, since it has no file
                // argument of its own.
                const juce::ScopedLock sl(contextLock);
                exportItem.projectFile = projectFile;
            });
}

void HidSequenceManager::requestExportProjectData()
{
    if (!isOnManagerThread())
    {
        struct Task : infra::IAsyncTask
        {
            explicit Task(HidSequenceManager* o) : owner(o) {}
            void execute() override { owner->requestExportProjectData(); }
            HidSequenceManager* const owner;
        };
        postToManagerThread(new Task(this));
        return;
    }

    if (exportItem.cancel.load())
    {
        infra::KzxLog::print("Canceling ExportProjectData");
        return;
    }

    // Held open for the whole copy: a file that another program changes
    // meanwhile ends the copy instead of reaching the device in pieces.
    const auto file = getExportProjectFile();
    auto openFile = std::make_shared<infra::PinnedFile>();
    juce::MemoryBlock block;
    if (openFile->open(file, (size_t)ProjectDataManager::kMaxProjectFileBytes) != infra::FileTools::ReadResult::kRead ||
        !ProjectDataManager::getInstance()->convertFileToProjectInfo(*openFile, block))
    {
        callListeners([](HidSequenceManagerListener& l) { l.readProjectFileErrorOccurred(); });
        return;
    }

    const int numPatterns = ProjectDataManager::extractNumOfPatternsFromProjectInfo(block);
    reserve(kExportProjectData, block, 2,
            [this, file, openFile, numPatterns]
            {
                exportItem.numPatterns.store(numPatterns);
                exportItem.sentPatterns.store(0);
                exportItem.active.store(true);
                exportItem.finished.store(false);
                const juce::ScopedLock sl(contextLock);
                exportItem.projectFile = file;
                exportItem.openFile = openFile;
            });
}

//==============================================================================
// Answers

void HidSequenceManager::onGetProjectInfoResponsed(const juce::MemoryBlock& answer)
{
    // The list comes as one answer with no follow-up, so the request can end before the content is
    // checked, whatever the result.
    endRequest();

    // This value stands for an empty answer, which enters neither branch below.
    int result = kResultInvalidLength;
    bool changed = false;
    const auto size = answer.getSize();
    if (size == 1)
    {
        // A single byte is a status in place of a list.
        result = byteAt(answer, 0) == kStatusBusy ? kResultDeviceBusy : kResultInvalidResponse;
    }
    else if (size > 1)
    {
        switch (ProjectDataManager::checkProjectList(answer))
        {
        case ProjectDataManager::ProjectListShape::kWrongLength:
            result = kResultInvalidLength;
            break;
        case ProjectDataManager::ProjectListShape::kOutOfRange:
            result = kResultInvalidResponse;
            break;
        case ProjectDataManager::ProjectListShape::kWellFormed:
        {
            juce::MemoryBlock list(answer);
            changed = VelioProjectListModel::getInstance()->updateCollector(list);
            // The capacities and the current project are stored only when the model reports a
            // change. An unchanged list is still kResultSuccess, and listeners get changed as
            // false.
            if (changed)
            {
                auto* projects = ProjectDataManager::getInstance();
                projects->setRemainingProjectCapacity(list);
                projects->setRemainingPatternCapacity(list);
                projects->setCurrentProjectId(list);
            }
            result = kResultSuccess;
            break;
        }
        }
    }
    callListeners([&](HidSequenceManagerListener& l) { l.getProjectInfoResponsed(result, changed); });
}

void HidSequenceManager::onDeleteOrRenameResponsed(juce::uint8 dataType, const juce::MemoryBlock& answer)
{
    const auto size = answer.getSize();
    int result = kResultInvalidLength;
    // The second byte is read only with kStatusWorking, as a percentage: 40 raises a progress of
    // 0.4. With another status it is ignored, so a two-byte kStatusDone counts as success.
    if (size == 1 || size == 2)
    {
        const auto status = byteAt(answer, 0);
        if (status == kStatusWorking)
        {
            // Still working: the percentage done, when given, and ask again.
            if (size == 2)
                raiseProgress(byteAt(answer, 1) / 100.0);
            // The early return leaves the request in flight. The next answer comes back to this
            // method, and the listeners are called once, with the final status.
            sendFollowUp(dataType, bytesBlock({kFollowUpContinue}));
            return;
        }
        switch (status)
        {
        case kStatusFailed:
            result = kResultDeviceFailure;
            break;
        case kStatusBusy:
            result = kResultDeviceBusy;
            break;
        case kStatusDone:
            result = kResultSuccess;
            break;
        default:
            result = kResultInvalidResponse;
            break;
        }
    }

    markRequestFinished();
    endRequest();
    // Delete and rename share this handler; a data type other than kDeleteProject is reported as a
    // rename.
    if (dataType == kDeleteProject)
        callListeners([&](HidSequenceManagerListener& l) { l.deleteProjectResponsed(result); });
    else
        callListeners([&](HidSequenceManagerListener& l) { l.renameProjectResponsed(result); });
}

// Asks the device to stop but does not end the request. The flag is set before the command goes
// out, so the next answer already finds the copy aborted: a further block is dropped, and the end
// status closes the copy through endImport.
void HidSequenceManager::abortImport()
{
    importItem.aborted.store(true);
    sendFollowUp(kImportProjectData, bytesBlock({importItem.projectIndex.load(), kImportProjectDataAbort}));
}

void HidSequenceManager::endImport(int result, ProjectSaveFault fault)
{
    markRequestFinished();
    // The timer and flags are settled before endRequest. After that a waiting import may be taken,
    // and its hook sets aborted for the new copy on another thread.
    stopTimer(kImportProgressTimer);
    importItem.cancel.store(false);
    importItem.aborted.store(false);
    endRequest();
    callListeners([result, fault](HidSequenceManagerListener& l) { l.importProjectDataResponsed(result, fault); });
}

void HidSequenceManager::abortImportForSaveFault()
{
    // The disk failed, not the device: the result stays 1002 and the fault
    // says which folder refused the copy.
    const auto fault = ProjectDataManager::getInstance()->takeSaveFault();
    abortImport();
    callListeners([fault](HidSequenceManagerListener& l)
                  { l.importProjectDataResponsed(kResultInvalidResponse, fault); });
}

void HidSequenceManager::onImportProjectDataResponsed(juce::MemoryBlock& answer)
{
    auto* projects = ProjectDataManager::getInstance();
    const auto size = answer.getSize();

    // Length alone separates a status from data: one byte ends the copy, anything longer has to be
    // a signed block.
    if (size == 1)
    {
        // The end status.
        int result;
        auto fault = ProjectSaveFault::kNone;
        switch (byteAt(answer, 0))
        {
        case kStatusFailed:
            result = kResultDeviceFailure;
            break;
        case kStatusWorking:
            if (importItem.cancel.load() || importItem.aborted.load())
            {
                result = kResultSuccess; // already reported or cancelled: no file
            }
            else
            {
                // A copy the device ended before every announced block came
                // (or before its project block) is no copy.
                const bool complete = getImportTempFile() != juce::File() &&
                                      importItem.receivedPatterns.load() == importItem.numPatterns.load();
                // Holds unless the finished file is moved into place. If the project block
                // announced 5 patterns and 4 arrived, complete is false, movePrj is not called and
                // this result stands. If all came but the move failed, the result is the same and
                // the fault gives the reason.
                result = kResultInvalidResponse;
                if (complete && projects->movePrj())
                    result = kResultSuccess;
                else if (complete)
                    fault = projects->takeSaveFault();
            }
            break;
        case kStatusBusy:
            result = kResultDeviceBusy;
            break;
        default:
            result = kResultInvalidResponse;
            break;
        }
        endImport(result, fault);
        return;
    }

    // A block that was still on its way after a cancel or an abort is neither counted nor written;
    // each one is answered with another abort command.
    if (importItem.cancel.load() || importItem.aborted.load())
    {
        // Asked once more to stop; the end status reports.
        abortImport();
        return;
    }

    const auto index = importItem.projectIndex.load();
    if (ProjectDataManager::isMatchProjectInfoSignature(answer))
    {
        // The size is checked only after the signature, and before anything is extracted or
        // written. The abort keeps the request open until the device confirms it, while listeners
        // hear of the wrong length now.
        if (size != static_cast<size_t>(kBlockBytes))
        {
            abortImport();
            callListeners([](HidSequenceManagerListener& l)
                          { l.importProjectDataResponsed(kResultInvalidLength, ProjectSaveFault::kNone); });
            return;
        }
        // This announced number is what the end status compares with receivedPatterns, so the
        // count restarts together with it.
        importItem.numPatterns.store(ProjectDataManager::extractNumOfPatternsFromProjectInfo(answer));
        importItem.receivedPatterns.store(0);
        const auto temp = projects->createTempPrj();
        {
            // The lock covers only the assignment. The slower write below uses the local copy, so
            // other users of contextLock do not wait for the disk.
            const juce::ScopedLock sl(contextLock);
            importItem.tempFile = temp;
        }
        if (!projects->convertProjectInfoToFile(temp, answer))
        {
            abortImportForSaveFault();
            return;
        }
        // The next block is asked for only after this one has been written, so blocks are handled
        // one at a time and in order.
        sendFollowUp(kImportProjectData, bytesBlock({index, kImportProjectDataNext}));
        return;
    }

    if (ProjectDataManager::isMatchPatternInfoSignature(answer))
    {
        if (size != static_cast<size_t>(kBlockBytes))
        {
            abortImport();
            callListeners([](HidSequenceManagerListener& l)
                          { l.importProjectDataResponsed(kResultInvalidLength, ProjectSaveFault::kNone); });
            return;
        }
        // Counted before the write, which does no harm if the write fails: the abort sets aborted,
        // and the end status looks at that flag before it compares the counts.
        importItem.receivedPatterns.fetch_add(1);
        if (!projects->convertPatternInfoToFile(getImportTempFile(), answer))
        {
            abortImportForSaveFault();
            return;
        }
        sendFollowUp(kImportProjectData, bytesBlock({index, kImportProjectDataNext}));
        return;
    }

    // Neither signature: the copy ends here, without telling the device.
    endImport(kResultInvalidResponse);
}

void HidSequenceManager::onQueryExportableProjectResponsed(const juce::MemoryBlock& answer)
{
    int result = kResultInvalidLength;
    if (answer.getSize() == 1)
    {
        switch (byteAt(answer, 0))
        {
        case kStatusWorking:
            // Room: the export is reserved while the query is still in
            // flight, so it leaves right after it. Not once quitting has
            // begun: the device is left as it was before the query.
            if (!isQuitting())
                requestExportProjectData();
            // Listeners get no queryExportProjectResponsed when there is room; the export reports
            // through its own callbacks.
            endRequest();
            return;
        case kStatusFailed:
            result = kResultNotExportable;
            break;
        case kStatusBusy:
            result = kResultDeviceBusy;
            break;
        default:
            result = kResultInvalidResponse;
            break;
        }
    }
    endRequest();
    callListeners([result](HidSequenceManagerListener& l) { l.queryExportProjectResponsed(result); });
}

// Drops the manager's share of the open file. The file closes when the last shared pointer to it
// is gone.
void HidSequenceManager::releaseExportFile()
{
    const juce::ScopedLock sl(contextLock);
    exportItem.openFile.reset();
}

void HidSequenceManager::endExport(int result)
{
    markRequestFinished();
    stopTimer(kExportProgressTimer);
    // The flags and the file are cleared before endRequest. Once the request has ended, a waiting
    // export can be taken and its hook stores a new open file, which a later release would throw
    // away.
    exportItem.finished.store(false);
    exportItem.cancel.store(false);
    releaseExportFile();
    endRequest();
    callListeners([result](HidSequenceManagerListener& l) { l.exportProjectDataResponsed(result); });
}

void HidSequenceManager::onExportProjectDataResponsed(const juce::MemoryBlock& answer)
{
    if (answer.getSize() != 1)
    {
        endExport(kResultInvalidLength);
        return;
    }
    const auto status = byteAt(answer, 0);
    // Any status but kStatusWorking ends the copy at once. Only kStatusFailed has a result of its
    // own; the rest, kStatusBusy included, become kResultInvalidResponse.
    if (status != kStatusWorking)
    {
        endExport(status == kStatusFailed ? kResultDeviceFailure : kResultInvalidResponse);
        return;
    }
    // An aborted copy also ends with kResultSuccess. If a read failure caused the abort, listeners
    // were told through readProjectFileErrorOccurred when it happened.
    if (exportItem.finished.load())
    {
        // The answer to the closing command (finish or abort).
        endExport(kResultSuccess);
        return;
    }

    // Each good answer releases one more block. With 2 patterns, the answer to the project block
    // sends pattern 0, the next sends pattern 1, the third finds sent at 2 and sends the finish
    // command, and the fourth ends the copy. With 0 patterns the first answer already leads to the
    // finish command.
    const int sent = exportItem.sentPatterns.load();
    if (sent >= exportItem.numPatterns.load())
    {
        // Set before the closing command goes out, so that its answer is not taken for a request
        // for another pattern.
        exportItem.finished.store(true);
        sendFollowUp(kExportProjectData, bytesBlock({kExportProjectDataFinish}));
        return;
    }

    // Read through the file held open since the first block: a file changed
    // since then is refused like one that cannot be read.
    juce::MemoryBlock block;
    const auto openFile = getExportOpenFile();
    // sent doubles as the zero-based index of the next pattern to read.
    if (openFile == nullptr || !ProjectDataManager::getInstance()->convertFileToPatternInfo(*openFile, block, sent))
    {
        exportItem.finished.store(true);
        sendFollowUp(kExportProjectData, bytesBlock({kExportProjectDataAbort}));
        callListeners([](HidSequenceManagerListener& l) { l.readProjectFileErrorOccurred(); });
        return;
    }
    // Looked at only while a pattern is still due. Once all have been sent, the finish branch
    // above comes first and the copy is completed.
    if (exportItem.cancel.load())
    {
        exportItem.finished.store(true);
        sendFollowUp(kExportProjectData, bytesBlock({kExportProjectDataAbort}));
        return;
    }
    sendFollowUp(kExportProjectData, block);
    exportItem.sentPatterns.fetch_add(1);
}

//==============================================================================
// The project block the device sends unasked

juce::File HidSequenceManager::dirDevelopTempFile()
{
    return ProjectDataManager::dirTempFile().getSiblingFile("tempDevelopProject.prj");
}

bool HidSequenceManager::moveDevelopPrj(const juce::File& temp)
{
    const auto folderPath = DirectorySettingManager::getInstance()->getDataDirectory();
    // The folder comes from the settings and is checked before a file name is built in it. On a
    // false return from here the received data stays in the temporary file.
    if (!DirectorySetting::isAcceptableDataDirectory(folderPath))
    {
        KZX_LOG_FAILED_CONDITION("DirectorySetting::isAcceptableDataDirectory (folderPath)");
        return false;
    }
    const auto destination = ProjectDataManager::makeProjectFile(
        juce::File(folderPath), ProjectDataManager::getInstance()->getProjectNameForImport(),
        juce::Time::getCurrentTime());
    // An empty file means that no destination could be made.
    if (destination == juce::File())
        return false;
    if (!infra::FileTools::moveAnyhow(destination, temp, false))
    {
        KZX_LOG_FAILED_CONDITION("FileTools::moveAnyhow (destination, temp, false)");
        return false;
    }
    return true;
}

void HidSequenceManager::onImportProjectDataForDevelopResponsed(juce::MemoryBlock& answer)
{
    // Not an answer to anything: the request in flight goes on. Its own
    // temporary file keeps it clear of a copy that runs now.
    int result;
    if (answer.getSize() != static_cast<size_t>(kBlockBytes))
    {
        result = kResultInvalidLength;
    }
    else
    {
        const auto temp = dirDevelopTempFile();
        // A failure here is only logged; whether the block can then be written decides the result.
        if (!infra::FileTools::createAnyhow(temp, false))
            KZX_LOG_FAILED_CONDITION("FileTools::createAnyhow (temp, false)");
        if (!ProjectDataManager::getInstance()->convertProjectInfoToFile(temp, answer))
            result = kResultInvalidResponse;
        else
            result = moveDevelopPrj(temp) ? kResultSuccess : kResultInvalidResponse;
    }
    // Called for a wrong length, a failed write, a failed move and success alike. No request is
    // ended and no follow-up is sent.
    callListeners([result](HidSequenceManagerListener& l) { l.importProjectDataForDevelopResponsed(result); });
}
