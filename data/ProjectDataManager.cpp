/*
 * Decodes the project list that the device sends, and writes and reads the project files that hold
 * a copy of its blocks. A list goes through checkProjectList first; then its entries are read one
 * by one, and the values behind them go into atomics that other threads can read. A copy from the
 * device starts with createTempPrj, appends the project info block and then the pattern blocks in
 * order, and ends with movePrj, which gives the finished file its name in the data folder. A copy
 * to the device reads the blocks back by position and checks their signatures. A failed write or
 * move leaves its reason in lastSaveFault until takeSaveFault collects it.
 */
#include "data/ProjectDataManager.h"

#include "data/DirectorySettingManager.h"
#include "data/VelioProjectListModel.h"
#include "foundation/FileTools.h"
#include "foundation/KzxLog.h"
#include "foundation/LimitValue.h"
#include "foundation/PinnedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Guards the pointer below, both when it is first set and when the destructor clears it.
juce::CriticalSection instanceLock;
ProjectDataManager* instance = nullptr;

// Names tried for one project copied within one second: "_2" .. "_9999".
constexpr int kMaxNameCounter = 10000;

// The bytes are unsigned, so the result lies in 0 to 65535: 0x01 0x2C gives 256 + 44 = 300.
int readU16BE (const juce::uint8* p)
{
    return (int (p[0]) << 8) | int (p[1]);
}

// Bytes up to the first NUL, at most maxBytes, each byte one character.
juce::String bytesToName (const juce::uint8* p, int maxBytes)
{
    // Going byte by byte cannot fail on bytes that are not valid UTF-8: 0xE9 becomes the one
    // character U+00E9.
    juce::String name;
    for (int i = 0; i < maxBytes && p[i] != 0; ++i)
        name += juce::String::charToString ((juce::juce_wchar) p[i]);
    return name;
}

// Offset of the bytes behind the N entries, or -1 when the list cannot hold them.
int trailerOffset (const juce::MemoryBlock& list, int fieldBytes, int fieldOffset)
{
    // The count byte itself must exist before it is read.
    if (list.getSize() < 1)
        return -1;

    const auto n = (int) static_cast<const juce::uint8*> (list.getData())[0];
    // With N = 2 the entries fill bytes 1 to 72, so the project capacity is at 73, the pattern
    // capacity at 74 and 75, and the loaded project's id at 76. The largest N a byte can hold,
    // 255, gives 9184 at most, far from overflowing an int.
    const auto offset = 1 + ProjectDataManager::kListEntryBytes * n + fieldOffset;

    if ((size_t) (offset + fieldBytes) > list.getSize())
        return -1;

    return offset;
}
} // namespace

//==============================================================================
ProjectDataManager* ProjectDataManager::getInstance()
{
    const juce::ScopedLock sl (instanceLock);

    // The priority 0 starts the thread. The object is never deleted here: as a DeletedAtShutdown
    // it goes when JUCE shuts down, and its destructor clears the pointer.
    if (instance == nullptr)
        instance = new ProjectDataManager (0);

    return instance;
}

// Each construction deletes the temporary project file, so a second object must not be made while
// a copy is being written. A negative priority leaves the thread unstarted; one above 10 is
// limited to 10.
ProjectDataManager::ProjectDataManager (int priority) : infra::TaskDrivenThread ("ProjectDataManager", 3000)
{
    if (priority >= 0)
        startThread (infra::toJucePriority (infra::limitValueWithErrLog (0, 10, priority, "ProjectDataManager")));

    // A copy interrupted in an earlier run leaves its temporary file behind.
    infra::FileTools::deleteWithSync (dirTempFile());
}

ProjectDataManager::~ProjectDataManager()
{
    {
        // The pointer is cleared before the wait below, so getInstance cannot hand out an object
        // that is being destroyed. The lock is released first, so other callers are not held up
        // for the length of that wait. An object made directly, not through getInstance, leaves
        // the pointer alone.
        const juce::ScopedLock sl (instanceLock);
        if (instance == this)
            instance = nullptr;
    }

    // Not juce::Thread::stopThread: it kills a thread that overruns its
    // time-out, which takes the whole process down on Linux. An overrun is
    // logged, and the base class lets the thread go after its own time-out.
    if (! signalAndWaitForExit (10000))
        KZX_LOG_UNREACHED();
}

//==============================================================================
ProjectDataManager::ProjectListShape ProjectDataManager::checkProjectList (const juce::MemoryBlock& list)
{
    const auto size = list.getSize();

    // The minimum is tested first because the subtraction is unsigned and would wrap for a shorter
    // list. 5, 41 and 77 bytes pass, for 0, 1 and 2 entries; 40 bytes do not.
    if (size < (size_t) kListMinBytes || (size - kListMinBytes) % kListEntryBytes != 0)
        return ProjectListShape::kWrongLength;

    const auto* bytes = static_cast<const juce::uint8*> (list.getData());
    const int n = bytes[0];

    // Comes before the comparison of N with the length, so a list with N = 200 is reported as out
    // of range even when its length does not fit N either.
    if (n > kMaxProjects)
        return ProjectListShape::kOutOfRange;

    // The first test only showed that the length fits some number of entries. Here it must fit
    // this N: 41 bytes with N = 2 are refused, since 77 are needed. After this the loop can read
    // every entry without further length checks.
    if (size != (size_t) (kListMinBytes + kListEntryBytes * n))
        return ProjectListShape::kWrongLength;

    for (int k = 0; k < n; ++k)
    {
        const auto* entry = bytes + 1 + kListEntryBytes * k;

        if (entry[0] > kMaxProjects || readU16BE (entry + 1) > kMaxPatternsPerProject)
            return ProjectListShape::kOutOfRange;
    }

    return ProjectListShape::kWellFormed;
}

// For a list that may have been cut short. With N = 3 and 80 bytes, 79 / 36 leaves room for 2
// whole entries, so the result is 2. The bytes behind the entries are not required.
int ProjectDataManager::countCompleteListEntries (const juce::MemoryBlock& list)
{
    if (list.getSize() < 1)
        return 0;

    const int n = static_cast<const juce::uint8*> (list.getData())[0];
    const auto room = (int) ((list.getSize() - 1) / (size_t) kListEntryBytes);

    return juce::jmin (n, room);
}

ProjectItem ProjectDataManager::readListEntry (const juce::MemoryBlock& list, int index)
{
    ProjectItem item;
    jassert (index >= 0 && index < countCompleteListEntries (list));

    // Adding 1 skips the count byte. Within the entry the name starts at byte 3 and its 33 bytes
    // end exactly at the entry's 36.
    const auto* entry = static_cast<const juce::uint8*> (list.getData()) + 1 + kListEntryBytes * index;
    item.id = entry[0];
    item.numPatterns = readU16BE (entry + 1);
    item.name = bytesToName (entry + 3, kNameFieldBytes);
    return item;
}

// The current project id keeps its value. The two stores are separate, so a reader on another
// thread may see one value reset and the other not yet.
void ProjectDataManager::resetRemainingCapacity()
{
    remainingProjectCapacity = -1;
    remainingPatternCapacity = -1;
}

void ProjectDataManager::setRemainingProjectCapacity (juce::MemoryBlock& list)
{
    const auto offset = trailerOffset (list, 1, 0);
    if (offset < 0)
    {
        KZX_LOG_FAILED_CONDITION ("0 <= offset");
        return;
    }

    // The field sits behind a variable number of entries, so its place depends on the N of this
    // same list.
    remainingProjectCapacity = static_cast<const juce::uint8*> (list.getData())[offset];
}

void ProjectDataManager::setRemainingPatternCapacity (juce::MemoryBlock& list)
{
    const auto offset = trailerOffset (list, 2, 1);
    if (offset < 0)
    {
        KZX_LOG_FAILED_CONDITION ("0 <= offset");
        return;
    }

    remainingPatternCapacity = readU16BE (static_cast<const juce::uint8*> (list.getData()) + offset);
}

void ProjectDataManager::setCurrentProjectId (juce::MemoryBlock& list)
{
    const auto offset = trailerOffset (list, 1, 3);
    if (offset < 0)
    {
        KZX_LOG_FAILED_CONDITION ("0 <= offset");
        return;
    }

    currentProjectId = static_cast<const juce::uint8*> (list.getData())[offset];
}

//==============================================================================
bool ProjectDataManager::isMatchProjectInfoSignature (juce::MemoryBlock& block)
{
    return isMatchProjectInfoSignature (block.getData(), block.getSize());
}

bool ProjectDataManager::isMatchProjectInfoSignature (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // The size is tested first, so a null pointer with size 0 is not read.
    return size >= 2 && bytes[0] == 0x83 && bytes[1] == 'I';
}

bool ProjectDataManager::isMatchPatternInfoSignature (juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    return block.getSize() >= 3 && bytes[0] == 's' && bytes[1] == 'e' && bytes[2] == 'q';
}

int ProjectDataManager::extractNumOfPatternsFromProjectInfo (juce::MemoryBlock& block)
{
    return extractNumOfPatternsFromProjectInfo (block.getData(), block.getSize());
}

int ProjectDataManager::extractNumOfPatternsFromProjectInfo (const void* data, size_t size)
{
    if (size < (size_t) kBlockBytes)
        return -1;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    int count = 0;

    for (int t = 0; t < kNumTracks; ++t)
        for (int b = 0; b < kBitmapBytes; ++b)
            count += juce::countNumberOfBits ((juce::uint32) bytes[kBitmapOffset + kTrackBlockBytes * t + b]);

    return count;
}

juce::String ProjectDataManager::extractNameFromProjectInfo (const void* data, size_t size)
{
    if (size <= (size_t) kNameOffset)
        return {};

    // A buffer that ends inside the name field is read only to its end: 10 bytes leave 6 for the
    // name. Without the test above, the subtraction would wrap for fewer than 4 bytes.
    const auto available = (int) juce::jmin ((size_t) kMaxNameBytes, size - (size_t) kNameOffset);
    return bytesToName (static_cast<const juce::uint8*> (data) + kNameOffset, available);
}

//==============================================================================
bool ProjectDataManager::isValidProjectName (juce::String name)
{
    // In UTF-8 every byte of a character outside ASCII is 0x80 or higher, so testing single bytes
    // is enough.
    for (const auto* p = name.toRawUTF8(); *p != 0; ++p)
        if ((juce::uint8) *p >= 0x80)
            return false;

    for (const auto c : {'\\', '/', ':', '*', '?', '"', '<', '>', '|', '~'})
        if (name.containsChar (c))
            return false;

    return true;
}

bool ProjectDataManager::isExistProjectId (int id)
{
    for (const auto& item : VelioProjectListModel::getInstance()->getItemsCopy())
        if (item.id == id)
            return true;

    return false;
}

bool ProjectDataManager::isExistProjectName (juce::String name)
{
    // The comparison is case-sensitive: "Song" and "song" count as two names.
    for (const auto& item : VelioProjectListModel::getInstance()->getItemsCopy())
        if (item.name == name)
            return true;

    return false;
}

juce::String ProjectDataManager::toSafeFileNameStem (const juce::String& name)
{
    juce::String stem;
    bool leading = true;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        // Project names are built one character per byte, so the control range 0x80 to 0x9f can
        // occur in them as well as the ASCII one.
        const bool isControl = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        if (c == '/' || c == '\\' || isControl)
            c = '_';

        // The flag stays set after a replaced dot, so a whole run of leading dots goes: "..a"
        // becomes "__a". Any other first character ends the run, and later dots are kept: "a.b" is
        // unchanged.
        if (leading && c == '.')
            c = '_';
        else
            leading = false;

        stem += juce::String::charToString (c);
    }

    return stem;
}

// A returned name was free only at the moment of the test. It is not reserved, so movePrj must
// still claim it with a move that refuses to replace.
juce::File ProjectDataManager::makeProjectFile (const juce::File& folder, const juce::String& projectName,
                                                juce::Time time, int firstCounter)
{
    const auto stem = toSafeFileNameStem (projectName) + "_" + time.formatted ("%Y%m%d_%H%M%S");

    // Two copies of one project within the same second get the same stem.
    for (int counter = juce::jmax (1, firstCounter); counter < kMaxNameCounter; ++counter)
    {
        const auto fileName = stem + (counter == 1 ? juce::String() : "_" + juce::String (counter)) + ".prj";
        // Not getChildFile: it reads a leading '~' as the home folder and
        // leading dots as steps up, where here they are only characters.
        const juce::File file (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + fileName);

        // Building a File may normalise the path. A name that came out changed, or in another
        // folder, is refused.
        if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        {
            KZX_LOG_FAILED_CONDITION ("file.getParentDirectory() == folder");
            return {};
        }

        // A folder with this name also counts as taken.
        if (! file.exists())
            return file;
    }

    KZX_LOG_FAILED_CONDITION ("counter < 10000");
    return {};
}

//==============================================================================
int ProjectDataManager::appendBlock (const juce::File& file, const juce::MemoryBlock& block)
{
    // No sync: the temporary file is worth nothing until it is complete, and
    // it goes to the disk once, before it is moved into the data folder.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;

    int error = 0;
    const auto* data = static_cast<const char*> (block.getData());
    // A write may take only part of the data, so the loop goes on from where it stopped. An empty
    // block still creates the file.
    for (size_t done = 0; done < block.getSize();)
    {
        const auto n = ::write (fd, data + done, block.getSize() - done);
        // Interrupted by a signal before anything was written; the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno and would repeat for ever, so it ends the loop as EIO.
        if (n <= 0)
        {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += (size_t) n;
    }
    // Closing can report a write error that was held back. It is kept only when no earlier error
    // exists, so the first cause is the one returned.
    if (::close (fd) != 0 && error == 0)
        error = errno;
    return error;
}

// Success does not clear an earlier fault; that happens in takeSaveFault and at the start of
// movePrj.
bool ProjectDataManager::appendBlockOrRecordFault (const juce::File& file, const juce::MemoryBlock& block)
{
    const int error = appendBlock (file, block);
    if (error == 0)
        return true;

    // The project files being written live in the Temp folder.
    lastSaveFault = projectSaveFaultFor (false, error);
    infra::KzxLog::fprint ("Could not write " + file.getFullPathName() + ": " +
                           infra::FileTools::describeError (error));
    return false;
}

int ProjectDataManager::readBlock (const juce::File& file, juce::int64 offset, juce::MemoryBlock& block,
                                   juce::int64* fileSize)
{
    juce::MemoryBlock bytes;
    const auto result = infra::FileTools::readRegularFile (file, offset, (size_t) kBlockBytes, bytes, fileSize);

    // The reset is needed because setSize keeps existing bytes and zeroes only what it adds.
    // Without it, a block reused from the last read would show old data behind a short read.
    block.reset();
    block.setSize ((size_t) kBlockBytes, true);
    if (result != infra::FileTools::ReadResult::kRead)
        return -1;

    block.copyFrom (bytes.getData(), 0, bytes.getSize());
    // Near the end of the file this is less than 4096, with zeros behind the bytes read. Callers
    // that need a whole block must compare the count.
    return (int) bytes.getSize();
}

int ProjectDataManager::readBlock (infra::PinnedFile& file, juce::int64 offset, juce::MemoryBlock& block)
{
    juce::MemoryBlock bytes;
    const auto result = file.read (offset, (size_t) kBlockBytes, bytes);

    block.reset();
    block.setSize ((size_t) kBlockBytes, true);
    // Only this case is logged here, since it names the cause; the callers log just that the block
    // could not be read.
    if (result == infra::FileTools::ReadResult::kChanged)
        infra::KzxLog::fprint ("Changed by another program during its copy: " + file.getFile().getFullPathName());
    if (result != infra::FileTools::ReadResult::kRead)
        return -1;

    block.copyFrom (bytes.getData(), 0, bytes.getSize());
    return (int) bytes.getSize();
}

// Neither length nor signature is checked, and the file holds no index. This block must therefore
// be the first one appended after createTempPrj, with the pattern blocks following in order,
// because reading finds them by position alone.
bool ProjectDataManager::convertProjectInfoToFile (juce::File file, juce::MemoryBlock& block)
{
    if (! appendBlockOrRecordFault (file, block))
    {
        KZX_LOG_FAILED_CONDITION ("appendBlock (file, block)");
        return false;
    }
    return true;
}

bool ProjectDataManager::convertPatternInfoToFile (juce::File file, juce::MemoryBlock& block)
{
    if (! appendBlockOrRecordFault (file, block))
    {
        KZX_LOG_FAILED_CONDITION ("appendBlock (file, block)");
        return false;
    }
    return true;
}

bool ProjectDataManager::convertFileToProjectInfo (juce::File file, juce::MemoryBlock& block)
{
    infra::PinnedFile pinned;
    // Only the block asked for is read.
    if (pinned.open (file, (size_t) kBlockBytes) != infra::FileTools::ReadResult::kRead)
    {
        // A caller that goes on to look at the block finds zeros, not the content of an earlier
        // read.
        block.reset();
        block.setSize ((size_t) kBlockBytes, true);
        KZX_LOG_FAILED_CONDITION ("readBlock (file, 0, block) == kBlockBytes");
        return false;
    }
    return convertFileToProjectInfo (pinned, block);
}

bool ProjectDataManager::convertFileToProjectInfo (infra::PinnedFile& file, juce::MemoryBlock& block)
{
    if (readBlock (file, 0, block) != kBlockBytes)
    {
        KZX_LOG_FAILED_CONDITION ("readBlock (file, 0, block) == kBlockBytes");
        return false;
    }

    if (! isMatchProjectInfoSignature (block))
    {
        KZX_LOG_FAILED_CONDITION ("isMatchProjectInfoSignature (block)");
        return false;
    }

    // Refuse a truncated file before anything is sent, rather than part-way
    // through the transfer.
    const auto needed = (juce::int64) kBlockBytes * (1 + extractNumOfPatternsFromProjectInfo (block));
    if (file.getSize() < needed)
    {
        KZX_LOG_FAILED_CONDITION ("needed <= file.getSize()");
        return false;
    }

    return true;
}

bool ProjectDataManager::convertFileToPatternInfo (juce::File file, juce::MemoryBlock& block, int n)
{
    infra::PinnedFile pinned;
    // Only the file up to the block asked for is read.
    if (pinned.open (file, (size_t) kBlockBytes * ((size_t) std::max (n, 0) + 2)) !=
        infra::FileTools::ReadResult::kRead)
    {
        block.reset();
        block.setSize ((size_t) kBlockBytes, true);
        KZX_LOG_FAILED_CONDITION ("readBlock (file, offset, block) == kBlockBytes");
        return false;
    }
    return convertFileToPatternInfo (pinned, block, n);
}

bool ProjectDataManager::convertFileToPatternInfo (infra::PinnedFile& file, juce::MemoryBlock& block, int n)
{
    // Pattern -1 would be the project info block at offset 0. The block passed in is left
    // untouched.
    if (n < 0)
    {
        KZX_LOG_FAILED_CONDITION ("0 <= n");
        return false;
    }

    if (readBlock (file, (juce::int64) kBlockBytes * (n + 1), block) != kBlockBytes)
    {
        KZX_LOG_FAILED_CONDITION ("readBlock (file, offset, block) == kBlockBytes");
        return false;
    }

    // On a wrong signature the block still holds the bytes read, so the return value decides
    // whether it may be used.
    if (! isMatchPatternInfoSignature (block))
    {
        KZX_LOG_FAILED_CONDITION ("isMatchPatternInfoSignature (block)");
        return false;
    }

    return true;
}

//==============================================================================
juce::File ProjectDataManager::createTempPrj()
{
    const auto file = dirTempFile();

    // A failure is only logged and the path is returned all the same.
    if (! infra::FileTools::createAnyhow (file, false))
        KZX_LOG_FAILED_CONDITION ("FileTools::createAnyhow (file, false)");

    return file;
}

juce::File ProjectDataManager::dirTempFile()
{
    // Worked out once, at the first call, and the same for the rest of the run.
    static const juce::File file =
        DirectorySettingManager::applicationFolder().getChildFile ("Temp").getChildFile ("tempProject.prj");
    return file;
}

bool ProjectDataManager::movePrj()
{
    // Cleared first, so a fault left from an earlier copy is not taken for this one's. Some
    // failures below return false without setting a fault, so kNone alone does not mean the move
    // succeeded.
    lastSaveFault = ProjectSaveFault::kNone;
    const auto temp = dirTempFile();
    if (! temp.existsAsFile())
    {
        KZX_LOG_FAILED_CONDITION ("temp.existsAsFile()");
        return false;
    }

    const auto folderPath = DirectorySettingManager::getInstance()->getDataDirectory();
    if (! DirectorySetting::isAcceptableDataDirectory (folderPath))
    {
        KZX_LOG_FAILED_CONDITION ("DirectorySetting::isAcceptableDataDirectory (folderPath)");
        lastSaveFault = ProjectSaveFault::kDataFolderNotWritable;
        return false;
    }

    const juce::File folder (folderPath);
    if (! folder.isDirectory() && ! infra::FileTools::createParents (folder, false))
    {
        // Asked once more, for the reason: createParents keeps no errno.
        const int error = ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 ? 0 : errno;
        // Tested again because the mkdir above may have succeeded, or another program may have
        // made the folder meanwhile. In both cases the move goes on.
        if (! folder.isDirectory())
        {
            // If mkdir reports success or EEXIST and there is still no folder, something else
            // holds the name, such as a plain file. ENOTDIR describes that better than either
            // value.
            const int reason = error == 0 || error == EEXIST ? ENOTDIR : error;
            return recordMoveFault (projectSaveFaultFor (true, reason), reason, folder);
        }
    }

    // The copy is one sync: its data before it takes its name (a move across
    // file systems puts its own copy on the disk instead), the folder's
    // entry after.
    if (infra::FileTools::isOnSameFileSystem (temp, folder))
    {
        int error = 0;
        // What fails here is still the file in the Temp folder, hence false, where the missing
        // data folder above passes true.
        if (! infra::FileTools::syncFile (temp, &error))
            return recordMoveFault (projectSaveFaultFor (false, error), error, temp);
    }

    // The free name is chosen and then claimed in a step that never
    // replaces: a file that appeared in between keeps its name and the copy
    // takes the next one.
    const auto name = getProjectNameForImport();
    // Taken once before the loop, so every attempt uses the same time and only the counter
    // differs.
    const auto now = juce::Time::getCurrentTime();
    for (int counter = 1; counter < kMaxNameCounter; ++counter)
    {
        // makeProjectFile may skip further names that exist. If it returns "_3" for counter 1 and
        // that name is then lost, the next round searches again from "_2".
        const auto destination = makeProjectFile (folder, name, now, counter);
        if (destination == juce::File())
            return false;

        int error = 0;
        // On kExists the continue belongs to the for loop and tries the next counter. Any other
        // failure ends the move at once.
        switch (infra::FileTools::moveWithoutReplacing (destination, temp, infra::FileTools::Sync::kYes, &error))
        {
        case infra::FileTools::MoveResult::kMoved:
            return true;
        case infra::FileTools::MoveResult::kExists:
            continue;
        case infra::FileTools::MoveResult::kFailed:
            return recordMoveFault (projectPlacementFaultFor (error), error, destination);
        }
    }

    KZX_LOG_FAILED_CONDITION ("FileTools::moveWithoutReplacing (destination, temp)");
    return false;
}

// The result is always false, so a caller can record the fault and leave in one statement.
bool ProjectDataManager::recordMoveFault (ProjectSaveFault fault, int error, const juce::File& where)
{
    lastSaveFault = fault;
    infra::KzxLog::fprint ("Could not move the copied project to " + where.getFullPathName() + ": " +
                           infra::FileTools::describeError (error));
    return false;
}

ProjectSaveFault ProjectDataManager::takeSaveFault()
{
    // Reading and clearing are one atomic step, so a fault is handed out once and one stored in
    // between cannot be lost.
    return lastSaveFault.exchange (ProjectSaveFault::kNone);
}

// Must be called before movePrj runs, which reads the name when it builds the destination.
void ProjectDataManager::setProjectNameForImport (const juce::String& name)
{
    const juce::ScopedLock sl (nameLock);
    projectNameForImport = name;
}

juce::String ProjectDataManager::getProjectNameForImport() const
{
    // The returned string is made while the lock is still held, so the caller can use it freely
    // afterwards.
    const juce::ScopedLock sl (nameLock);
    return projectNameForImport;
}
