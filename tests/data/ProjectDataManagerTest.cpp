/*
 * Checks how the project list and the 4096-byte project and pattern blocks are parsed, then the
 * path of a copy from blocks appended to a temporary file to a named file in the data folder.
 * Parser tests mostly build well-formed input with the helpers and then bend a length or a byte.
 * Tests of per-object state hold their own manager, while the move tests go through the singletons
 * and real files, where order matters: data directory, project name, empty temporary file, blocks,
 * move. Failures show in the return value, the captured log and a save fault that is cleared when
 * taken.
 */
#include "ProjectDataTestSupport.h"

#include "data/DirectorySettingManager.h"
#include "data/ProjectDataManager.h"
#include "data/VelioProjectListModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace velio_test;
using Shape = ProjectDataManager::ProjectListShape;

namespace
{
// Takes ints so that codes such as 0x83 and characters such as 'I' can stand in one list without
// casts. One byte is appended per value, the first in memory, which is the low byte on a
// little-endian machine; values should stay within 0..255.
juce::MemoryBlock bytesOf (std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;
    for (auto b : bytes)
        block.append (&b, 1);
    return block;
}

// A list is one count byte N, then N entries of 36 bytes, then four trailing bytes. Inside an
// entry, offset 0 is the id, 1 and 2 the pattern count, and 3 to 35 the name. Entry 1, offset 0 is
// therefore byte 37. There is no bounds check, so the entry must exist in the list.
void setEntryByte (juce::MemoryBlock& list, int entry, int offsetInEntry, juce::uint8 value)
{
    static_cast<juce::uint8*> (list.getData())[1 + 36 * entry + offsetInEntry] = value;
}

// Ids run from 0 to n - 1, so even 128 entries stay below the id limit and a case built from them
// can fail only through its length or its N.
std::vector<ListEntry> entries (int n)
{
    std::vector<ListEntry> e;
    for (int k = 0; k < n; ++k)
        e.push_back ({k, 1, "P" + juce::String (k)});
    return e;
}

// Works on its own copy, so the caller's block keeps its size. Growth is filled with zeros, which
// keeps the added bytes predictable: the padded entry of the 129-entry case has id 0 and count 0,
// both in range.
juce::MemoryBlock withSize (juce::MemoryBlock block, size_t size)
{
    block.setSize (size, true);
    return block;
}

// Overwrites N without touching the entries, which makes the announced and the actual number of
// entries disagree. The block must hold at least one byte.
juce::MemoryBlock withFirstByte (juce::MemoryBlock block, juce::uint8 value)
{
    static_cast<juce::uint8*> (block.getData())[0] = value;
    return block;
}
} // namespace

//==============================================================================
struct ListShapeCase
{
    // Printed when the case fails, since the loop over the table gives no other hint which row it
    // was.
    const char* description;
    juce::MemoryBlock list;
    Shape expected;
};

// The length must equal 5 + 36 * N, so one entry needs 41 bytes and 40 or 42 are refused. An N
// above 128 is reported as out of range even when the length is wrong too: N = 200 on a 41-byte
// list gives kOutOfRange, not kWrongLength.
TEST (ProjectDataManagerList, AcceptsOnlyListsOfExactlyFivePlus36NBytesWithinTheDeviceLimits)
{
    // The limits are tested on both sides: id 128 and count 1024 pass, 129 and 1025 do not. The
    // bad id sits in the second entry, so a check that looked at the first entry alone would miss
    // it.
    auto idTooHigh = makeProjectList ({{1, 3, "a"}, {2, 3, "b"}});
    setEntryByte (idTooHigh, 1, 0, 129);
    auto idAtLimit = makeProjectList ({{128, 3, "a"}});
    auto countTooHigh = makeProjectList ({{1, 1025, "a"}});
    auto countAtLimit = makeProjectList ({{1, 1024, "a"}});

    const ListShapeCase cases[] = {
        {"empty", {}, Shape::kWrongLength},
        {"a status byte", bytesOf ({2}), Shape::kWrongLength},
        {"four bytes", bytesOf ({0, 1, 2, 3}), Shape::kWrongLength},
        {"no entries", makeProjectList ({}), Shape::kWellFormed},
        {"one entry", makeProjectList (entries (1)), Shape::kWellFormed},
        {"one byte too many", withSize (makeProjectList (entries (1)), 42), Shape::kWrongLength},
        {"one byte too few", withSize (makeProjectList (entries (1)), 40), Shape::kWrongLength},
        {"two announced, one present", withFirstByte (makeProjectList (entries (1)), 2), Shape::kWrongLength},
        {"one announced, two present", withFirstByte (makeProjectList (entries (2)), 1), Shape::kWrongLength},
        {"128 entries", makeProjectList (entries (128)), Shape::kWellFormed},
        {"129 entries", withFirstByte (withSize (makeProjectList (entries (128)), 5 + 36 * 129), 129),
         Shape::kOutOfRange},
        {"N above 128 on a short list", withFirstByte (makeProjectList (entries (1)), 200), Shape::kOutOfRange},
        {"an id above 128", idTooHigh, Shape::kOutOfRange},
        {"the id 128", idAtLimit, Shape::kWellFormed},
        {"a count above 1024", countTooHigh, Shape::kOutOfRange},
        {"the count 1024", countAtLimit, Shape::kWellFormed},
    };

    for (const auto& c : cases)
        EXPECT_EQ (ProjectDataManager::checkProjectList (c.list), c.expected) << c.description;
}

// The result is the smaller of N and the entries that fit behind the count byte. With 55 bytes and
// N = 3, (55 - 1) / 36 gives 1, so the half entry is not counted; with N = 1 and two entries
// present the announced 1 wins.
TEST (ProjectDataManagerList, ReadsOnlyEntriesThatLieWhollyInsideTheMessage)
{
    struct Case
    {
        const char* description;
        juce::MemoryBlock list;
        int expected;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"N = 0", makeProjectList ({}), 0},
        {"three announced, one present", withFirstByte (withSize (makeProjectList (entries (1)), 37), 3), 1},
        {"three announced, one and a half present", withFirstByte (withSize (makeProjectList (entries (2)), 55), 3), 1},
        {"two of two", makeProjectList (entries (2)), 2},
        {"one announced, two present", withFirstByte (makeProjectList (entries (2)), 1), 1},
    };

    for (const auto& c : cases)
        EXPECT_EQ (ProjectDataManager::countCompleteListEntries (c.list), c.expected) << c.description;
}

TEST (ProjectDataManagerList, ReadsIdCountAndNameOfAnEntry)
{
    // The count 0x0102 has two different bytes, so reading them in the wrong order would give 513
    // instead of 258. The 33 characters of the second name fill its field completely and leave no
    // room for a NUL; the trailing bytes of the list follow directly.
    auto list = makeProjectList ({{7, 0x0102, "First"}, {128, 1024, juce::String::repeatedString ("x", 33)}});
    // A name byte above 0x7F stands for one character of that code.
    setEntryByte (list, 0, 3 + 5, 0xE9);

    const auto first = ProjectDataManager::readListEntry (list, 0);
    EXPECT_EQ (first.id, 7);
    EXPECT_EQ (first.numPatterns, 258);
    EXPECT_EQ (first.name, juce::String ("First") + juce::String::charToString ((juce::juce_wchar) 0xE9));
    EXPECT_TRUE (first.date.isEmpty());

    // A name field without NUL gives its 33 bytes, and not one byte more.
    const auto second = ProjectDataManager::readListEntry (list, 1);
    EXPECT_EQ (second.id, 128);
    EXPECT_EQ (second.numPatterns, 1024);
    EXPECT_EQ (second.name, juce::String::repeatedString ("x", 33));
}

// Holds a manager as a plain member, so each test starts with fresh capacities and a fresh current
// id instead of whatever the singleton has gathered.
class ProjectDataManagerInstance : public ProjectTest
{
protected:
    ProjectDataManager manager{-1};
};

// The trailing fields have no fixed offset: they start at 1 + 36 * N, which is byte 1 for the
// empty list and byte 73 for the list of two. Reading both lists in turn also shows that a later
// list replaces the earlier values.
TEST_F (ProjectDataManagerInstance, ReadsTheTrailingFieldsBehindTheEntries)
{
    // -1 stands for a capacity not known yet, which keeps it apart from a device that reports 0
    // left.
    EXPECT_EQ (manager.remainingProjectCapacity.load(), -1);
    EXPECT_EQ (manager.remainingPatternCapacity.load(), -1);
    EXPECT_EQ (manager.currentProjectId.load(), 0);

    // 0x0304 is 772. Its two bytes differ, so the expected value also fixes the byte order in
    // which they are read.
    auto empty = makeProjectList ({}, 9, 0x0304, 5);
    manager.setRemainingProjectCapacity (empty);
    manager.setRemainingPatternCapacity (empty);
    manager.setCurrentProjectId (empty);
    EXPECT_EQ (manager.remainingProjectCapacity.load(), 9);
    EXPECT_EQ (manager.remainingPatternCapacity.load(), 772);
    EXPECT_EQ (manager.currentProjectId.load(), 5);

    auto two = makeProjectList ({{1, 2, "a"}, {3, 4, "b"}}, 126, 1000, 3);
    manager.setRemainingProjectCapacity (two);
    manager.setRemainingPatternCapacity (two);
    manager.setCurrentProjectId (two);
    EXPECT_EQ (manager.remainingProjectCapacity.load(), 126);
    EXPECT_EQ (manager.remainingPatternCapacity.load(), 1000);
    EXPECT_EQ (manager.currentProjectId.load(), 3);

    // The reset forgets the two capacities but keeps the current project id, here the 3 from the
    // last list.
    manager.resetRemainingCapacity();
    EXPECT_EQ (manager.remainingProjectCapacity.load(), -1);
    EXPECT_EQ (manager.remainingPatternCapacity.load(), -1);
    EXPECT_EQ (manager.currentProjectId.load(), 3);
}

// A field that does not lie wholly inside the message keeps its former value, here the initial -1
// and 0, instead of taking bytes from behind the block.
TEST_F (ProjectDataManagerInstance, LeavesTheTrailingFieldsAloneForAListTooShortToHoldThem)
{
    LogCapture log;
    // The length is 74 bytes: N, two entries of 36, and one trailing byte at offset 73. That byte
    // is the remaining project capacity; the pattern capacity and the current id lie beyond the
    // end, which explains the two logged entries expected below.
    auto truncated = withSize (makeProjectList (entries (2), 9, 9, 9), 1 + 72 + 1);

    manager.setRemainingProjectCapacity (truncated); // its byte is present
    manager.setRemainingPatternCapacity (truncated);
    manager.setCurrentProjectId (truncated);

    EXPECT_EQ (manager.remainingProjectCapacity.load(), 9);
    EXPECT_EQ (manager.remainingPatternCapacity.load(), -1);
    EXPECT_EQ (manager.currentProjectId.load(), 0);
    EXPECT_EQ (log.logFileCount ("0 <= offset"), 2);
}

//==============================================================================
TEST (ProjectDataManagerBlocks, RecognisesTheTwoSignatures)
{
    struct Case
    {
        juce::MemoryBlock block;
        bool project;
        bool pattern;
    };
    const Case cases[] = {
        {{}, false, false},
        {bytesOf ({0x83}), false, false},
        {bytesOf ({0x83, 'I'}), true, false},
        {bytesOf ({0x83, 'i'}), false, false},
        {bytesOf ({0x82, 'I'}), false, false},
        {bytesOf ({'s', 'e'}), false, false},
        {bytesOf ({'s', 'e', 'q'}), false, true},
        {bytesOf ({'S', 'e', 'q'}), false, false},
        {makeProjectBlock ("x"), true, false},
        {makePatternBlock (1), false, true},
    };

    for (auto c : cases)
    {
        EXPECT_EQ (ProjectDataManager::isMatchProjectInfoSignature (c.block), c.project) << c.block.toBase64Encoding();
        EXPECT_EQ (ProjectDataManager::isMatchPatternInfoSignature (c.block), c.pattern) << c.block.toBase64Encoding();
    }
}

// Each of the 16 tracks has an 8-byte bitmap at 44 + 232 * track, one bit per pattern, so a full
// block gives 16 * 64 = 1024.
TEST (ProjectDataManagerBlocks, CountsPatternsFromTheSixteenBitmapsOnly)
{
    auto full = makeProjectBlock ("Full", std::vector<int> (16, 64));
    EXPECT_EQ (ProjectDataManager::extractNumOfPatternsFromProjectInfo (full), 1024);

    auto none = makeProjectBlock ("None");
    EXPECT_EQ (ProjectDataManager::extractNumOfPatternsFromProjectInfo (none), 0);

    // Pattern 0 of track 0, pattern 63 of track 15 and patterns 24..27 of
    // track 7; every other byte of the block set, bitmaps excepted.
    juce::MemoryBlock some (4096, false);
    // Filling everything outside the bitmaps with ones makes any stray read raise the count. Only
    // the bits set below may be counted.
    some.fillWith (0xFF);
    auto* b = static_cast<juce::uint8*> (some.getData());
    for (int t = 0; t < 16; ++t)
        for (int i = 0; i < 8; ++i)
            b[44 + 232 * t + i] = 0;
    // Bits are numbered from the highest of each byte: 0x80 in byte 0 is pattern 0, 0x01 in byte 7
    // is pattern 63, and 0xF0 in byte 3 covers 24 to 27. Together that is 1 + 1 + 4 = 6.
    b[44 + 232 * 0 + 0] = 0x80;
    b[44 + 232 * 15 + 7] = 0x01;
    b[44 + 232 * 7 + 3] = 0xF0;
    EXPECT_EQ (ProjectDataManager::extractNumOfPatternsFromProjectInfo (some), 6);

    // A block below 4096 bytes gives -1, which callers can tell from the 0 of a project without
    // patterns.
    auto shortBlock = withSize (full, 4095);
    EXPECT_EQ (ProjectDataManager::extractNumOfPatternsFromProjectInfo (shortBlock), -1);
}

// The name starts at offset 4 of the project block. Its limit of 32 characters is one less than
// the 33 that a list entry may give.
TEST (ProjectDataManagerBlocks, ReadsTheNameFieldUpToItsNulAndAtMost32Bytes)
{
    auto block = makeProjectBlock ("Song");
    EXPECT_EQ (ProjectDataManager::extractNameFromProjectInfo (block.getData(), block.getSize()), "Song");

    // 33 letters are written without a NUL. The 32nd, at i = 31, is 'f' because 31 % 26 is 5; the
    // 'g' after it must not appear in the result.
    auto full = makeProjectBlock ({});
    for (int i = 0; i < 33; ++i)
        static_cast<juce::uint8*> (full.getData())[4 + i] = (juce::uint8) ('a' + i % 26);
    EXPECT_EQ (ProjectDataManager::extractNameFromProjectInfo (full.getData(), full.getSize()),
               "abcdefghijklmnopqrstuvwxyzabcdef");
}

//==============================================================================
TEST (ProjectDataManagerNames, RefusesNonAsciiAndTheCharactersThatFileSystemsReserve)
{
    struct Case
    {
        juce::String name;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"Song 12", true},
        {"a-b_c.d(1)", true},
        {"a\\b", false},
        {"a/b", false},
        {"a:b", false},
        {"a*b", false},
        {"a?b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a~b", false},
        {juce::String::charToString ((juce::juce_wchar) 0xE9), false},
        {juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac")), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (ProjectDataManager::isValidProjectName (c.name), c.valid) << c.name;
}

// Separators, control characters and the dots at the start each become '_', while later dots stay.
// For "../x" the two dots and the slash give "___x", and for ".." two replacements plus the
// underscore before the date make three.
TEST (ProjectDataManagerNames, NamesACopyAfterTheProjectAndTheTimeDirectlyInsideTheFolder)
{
    const juce::File folder ("/data/projects");
    // The month argument counts from 0, so 2 appears as 03 in the stamps.
    const juce::Time time (2024, 2, 5, 14, 3, 27, 0, true); // 5 March 2024, 14:03:27 local

    struct Case
    {
        juce::String name;
        const char* fileName;
    };
    const Case cases[] = {
        {"Song", "Song_20240305_140327.prj"},
        {"My Song.v2", "My Song.v2_20240305_140327.prj"},
        {"", "_20240305_140327.prj"},
        {"../x", "___x_20240305_140327.prj"},
        {"a/b", "a_b_20240305_140327.prj"},
        {"a\\b", "a_b_20240305_140327.prj"},
        {".x", "_x_20240305_140327.prj"},
        {"..", "___20240305_140327.prj"},
        {".", "__20240305_140327.prj"},
        {"a..b", "a..b_20240305_140327.prj"},
        // A leading '~' is an ordinary character in a file name, not the home folder.
        {"~x", "~x_20240305_140327.prj"},
        {"~", "~_20240305_140327.prj"},
        {juce::String ("a") + juce::String::charToString (1) + "b\n", "a_b__20240305_140327.prj"},
    };

    for (const auto& c : cases)
    {
        // The parent is checked along with the name, because a separator that survived would move
        // the file to another folder.
        const auto file = ProjectDataManager::makeProjectFile (folder, c.name, time);
        EXPECT_EQ (file.getFileName(), c.fileName) << c.name;
        EXPECT_EQ (file.getParentDirectory(), folder) << c.name;
    }

    // The root as data folder: one separator between folder and name.
    EXPECT_EQ (ProjectDataManager::makeProjectFile (juce::File ("/"), "~x", time).getFullPathName(),
               "/~x_20240305_140327.prj");
}

// Numbering starts at 2 and goes on until a name is free. The file takes the plain name and the
// folder takes _2, so the copy gets _3. A project with another name is not affected and gets no
// number.
TEST_F (ProjectTest, ACopyNeverTakesTheNameOfAnExistingFileOrFolder)
{
    const juce::Time time (2024, 2, 5, 14, 3, 27, 0, true);
    ASSERT_TRUE (folder.getChildFile ("Song_20240305_140327.prj").replaceWithText ("keep"));
    ASSERT_TRUE (folder.getChildFile ("Song_20240305_140327_2.prj").createDirectory());

    EXPECT_EQ (ProjectDataManager::makeProjectFile (folder, "Song", time),
               folder.getChildFile ("Song_20240305_140327_3.prj"));
    EXPECT_EQ (ProjectDataManager::makeProjectFile (folder, "Other", time),
               folder.getChildFile ("Other_20240305_140327.prj"));
}

//==============================================================================
TEST_F (ProjectDataManagerInstance, WritesAProjectFileBlockByBlockAndReadsItBackTheSameWay)
{
    const auto file = folder.getChildFile ("copy.prj");
    auto project = makeProjectBlock ("Two", {1, 0, 1});
    auto first = makePatternBlock (1);
    auto second = makePatternBlock (2);

    ASSERT_TRUE (manager.convertProjectInfoToFile (file, project));
    ASSERT_TRUE (manager.convertPatternInfoToFile (file, first));
    ASSERT_TRUE (manager.convertPatternInfoToFile (file, second));

    EXPECT_EQ (wholeFile (file), concat ({project, first, second}));

    juce::MemoryBlock block;
    ASSERT_TRUE (manager.convertFileToProjectInfo (file, block));
    EXPECT_EQ (block, project);
    EXPECT_EQ (ProjectDataManager::extractNumOfPatternsFromProjectInfo (block), 2);
    ASSERT_TRUE (manager.convertFileToPatternInfo (file, block, 0));
    EXPECT_EQ (block, first);
    ASSERT_TRUE (manager.convertFileToPatternInfo (file, block, 1));
    EXPECT_EQ (block, second);
    // The file holds two pattern blocks, so index 2 lies behind its end. Index -1 would compute to
    // offset 0, the project block, and must be refused as well.
    EXPECT_FALSE (manager.convertFileToPatternInfo (file, block, 2));
    EXPECT_FALSE (manager.convertFileToPatternInfo (file, block, -1));
}

// The project block is accepted only if it has its signature and the file is long enough for all
// the patterns its bitmaps claim: three patterns need 4 * 4096 bytes. Pattern blocks are judged
// one by one, so a truncated last block leaves the earlier ones readable, and a missing pattern
// signature does not spoil the project block.
TEST_F (ProjectDataManagerInstance, RefusesProjectFilesThatDoNotHoldWholeBlocks)
{
    auto project = makeProjectBlock ("Three", {3});
    struct Case
    {
        const char* description;
        juce::MemoryBlock content;
        bool projectBlock;
        // Expected result for each pattern index from 0 on; an empty vector skips the pattern
        // reads for that case.
        std::vector<bool> patternBlocks;
    };
    const Case cases[] = {
        {"complete",
         concat ({project, makePatternBlock (1), makePatternBlock (2), makePatternBlock (3)}),
         true,
         {true, true, true}},
        {"project block only, three patterns claimed", project, false, {false, false, false}},
        {"last pattern block one byte short",
         withSize (concat ({project, makePatternBlock (1), makePatternBlock (2), makePatternBlock (3)}), 4 * 4096 - 1),
         false,
         {true, true, false}},
        {"project block one byte short", withSize (makeProjectBlock ("Zero"), 4095), false, {}},
        {"a pattern block without its signature",
         concat ({project, makePatternBlock (1), juce::MemoryBlock (4096, true), makePatternBlock (3)}),
         true,
         {true, false, true}},
        {"no project signature", juce::MemoryBlock (4096, true), false, {}},
        {"empty", {}, false, {false}},
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile ("case.prj");
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize())) << c.description;

        juce::MemoryBlock block;
        EXPECT_EQ (manager.convertFileToProjectInfo (file, block), c.projectBlock) << c.description;
        for (size_t n = 0; n < c.patternBlocks.size(); ++n)
            EXPECT_EQ (manager.convertFileToPatternInfo (file, block, (int) n), c.patternBlocks[n])
                << c.description << ", block " << n;
    }

    juce::MemoryBlock block;
    EXPECT_FALSE (manager.convertFileToProjectInfo (folder.getChildFile ("missing.prj"), block));
    EXPECT_FALSE (manager.convertFileToPatternInfo (folder.getChildFile ("missing.prj"), block, 0));
}

TEST_F (ProjectDataManagerInstance, AppendingToAFileThatCannotBeWrittenFails)
{
    LogCapture log;
    auto project = makeProjectBlock ("x");
    // A folder stands where the file should be.
    EXPECT_FALSE (manager.convertProjectInfoToFile (folder, project));
    EXPECT_FALSE (manager.convertPatternInfoToFile (folder, project));
    EXPECT_EQ (log.logFileCount ("appendBlock (file, block)"), 2);
    // Each failure is logged with the path and the system's reason, and
    // kept as a fault of the Temp folder (where copies are written).
    EXPECT_EQ (log.logFileCount ("Could not write " + folder.getFullPathName() + ": Is a directory"), 2);
    // The two failures leave one fault, not a queue of two: the first call returns and clears it,
    // and the second finds kNone.
    EXPECT_EQ (manager.takeSaveFault(), ProjectSaveFault::kTempFolderNotWritable);
    EXPECT_EQ (manager.takeSaveFault(), ProjectSaveFault::kNone) << "taken once";
}

TEST_F (ProjectDataManagerInstance, CreatesTheTemporaryProjectFileEmptyInTheApplicationsTempFolder)
{
    const auto temp = ProjectDataManager::dirTempFile();
    EXPECT_EQ (temp, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("ORVELD/VELIO Manager/Temp/tempProject.prj"));

    // Old content is put in place first because blocks are appended: if createTempPrj kept it, the
    // next project block would not start at offset 0.
    ASSERT_TRUE (temp.getParentDirectory().createDirectory());
    ASSERT_TRUE (temp.replaceWithText ("left over"));
    EXPECT_EQ (manager.createTempPrj(), temp);
    EXPECT_TRUE (temp.existsAsFile());
    EXPECT_EQ (temp.getSize(), 0);
}

// The file is prepared through the static dirTempFile, which needs no manager. The getInstance
// call must come after that, since creating the instance is what deletes the leftover.
TEST_F (ProjectTest, CreatingTheManagerDeletesALeftoverTemporaryFile)
{
    const auto temp = ProjectDataManager::dirTempFile();
    ASSERT_TRUE (temp.getParentDirectory().createDirectory());
    ASSERT_TRUE (temp.replaceWithText ("left over"));

    ProjectDataManager::getInstance();

    EXPECT_FALSE (temp.exists());
}

//==============================================================================
class ProjectDataManagerMove : public ProjectTest
{
protected:
    ProjectDataManagerMove()
    {
        // The folder is named but not created. A successful move has to make it, and the test
        // without a temporary file relies on its absence.
        dataFolder = folder.getChildFile ("data");
        DirectorySettingManager::getInstance()->setDataDirectory (dataFolder.getFullPathName());
    }

    // A copy from the device: the project block and its pattern blocks in the
    // temporary file, then the move.
    bool copyFromDevice (const juce::String& name)
    {
        auto& m = *ProjectDataManager::getInstance();
        m.setProjectNameForImport (name);
        auto project = makeProjectBlock (name, {1});
        auto pattern = makePatternBlock (7);
        // Must come before the first append, since it empties the temporary file that an earlier
        // copy may have left.
        const auto temp = m.createTempPrj();
        EXPECT_TRUE (m.convertProjectInfoToFile (temp, project));
        EXPECT_TRUE (m.convertPatternInfoToFile (temp, pattern));
        // Passes on the result of the move alone, so a test can expect a failed move while the
        // writes before it are still checked.
        return m.movePrj();
    }

    juce::File dataFolder;
};

TEST_F (ProjectDataManagerMove, MovesTheTemporaryFileIntoTheDataFolderUnderTheProjectNameAndTime)
{
    const auto before = juce::Time::getCurrentTime();
    ASSERT_TRUE (copyFromDevice ("Song"));
    const auto after = juce::Time::getCurrentTime();

    EXPECT_FALSE (ProjectDataManager::dirTempFile().exists());

    const auto files = dataFolder.findChildFiles (juce::File::findFilesAndDirectories, false);
    ASSERT_EQ (files.size(), 1);
    const auto name = files[0].getFileName();
    EXPECT_TRUE (matchesDigitPattern (name, "Song_########_######.prj")) << name;
    // The project name holds no underscore, so everything behind the first one is the stamp. It
    // has fixed width and runs from year to second, so comparing it as text with the times before
    // and after also compares it in time.
    const auto stamp = name.fromFirstOccurrenceOf ("_", false, false).upToLastOccurrenceOf (".", false, false);
    EXPECT_GE (stamp, before.formatted ("%Y%m%d_%H%M%S"));
    EXPECT_LE (stamp, after.formatted ("%Y%m%d_%H%M%S"));
    EXPECT_EQ (wholeFile (files[0]), concat ({makeProjectBlock ("Song", {1}), makePatternBlock (7)}));
}

// Holds whether or not both copies fall into the same second: either the stamps differ or the
// second copy gets a number.
TEST_F (ProjectDataManagerMove, CopyingTheSameProjectTwiceKeepsBothFiles)
{
    ASSERT_TRUE (copyFromDevice ("Twice"));
    ASSERT_TRUE (copyFromDevice ("Twice"));

    EXPECT_EQ (dataFolder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

// A dangling link looks free to the name check (nothing exists behind it)
// but takes the name: it stands for a file that appears between the check
// and the move. The copy must take the next name and leave the link alone.
TEST_F (ProjectDataManagerMove, ACopyNeverReplacesANameTakenBetweenTheCheckAndTheMove)
{
    ASSERT_TRUE (dataFolder.createDirectory());
    const auto now = juce::Time::getCurrentTime();
    juce::Array<juce::File> links;
    // The copy is stamped with the time of the move, which may be later than now. Links for this
    // second and the next two keep the test valid if the clock ticks on in between.
    for (int s = 0; s < 3; ++s)
    {
        const auto name = "Song_" + (now + juce::RelativeTime::seconds (s)).formatted ("%Y%m%d_%H%M%S") + ".prj";
        links.add (dataFolder.getChildFile (name));
        ASSERT_EQ (::symlink ("nowhere", links.getLast().getFullPathName().toRawUTF8()), 0);
    }

    ASSERT_TRUE (copyFromDevice ("Song"));

    for (const auto& link : links)
        EXPECT_TRUE (link.isSymbolicLink()) << link.getFullPathName();
    // A stamp ends in six digits, so "_2.prj" matches only a name with the number added and leaves
    // out the links.
    const auto files = dataFolder.findChildFiles (juce::File::findFiles, false, "*_2.prj");
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (wholeFile (files[0]), concat ({makeProjectBlock ("Song", {1}), makePatternBlock (7)}));
}

// "a/b" and "a\b" both turn into "a_b", so within one second the later copy depends on the
// numbering to keep both files. A "../x" taken as a path would land beside the data folder, which
// the count of one child in the parent rules out.
TEST_F (ProjectDataManagerMove, DeviceNamesThatLookLikePathsStayInsideTheDataFolderAndAreListed)
{
    const juce::String names[] = {"../x", "a/b", ".x", "..", "/abs", "a\\b", "~", "~root"};
    for (const auto& n : names)
        ASSERT_TRUE (copyFromDevice (n)) << n;

    const auto all = dataFolder.findChildFiles (juce::File::findFilesAndDirectories, false);
    EXPECT_EQ (all.size(), (int) std::size (names));
    for (const auto& f : all)
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName();

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // only "data"
    EXPECT_EQ (listLikeThePcTable (dataFolder).size(), (int) std::size (names));
}

// The temporary file is the only copy of the received blocks at this point, so a failed move must
// not delete it. The system's reason here is ENOTDIR, which maps to kDataFolderNotWritable.
TEST_F (ProjectDataManagerMove, AMoveThatFailsIsReportedAndKeepsTheTemporaryFile)
{
    LogCapture log;
    // The data folder cannot be made: a file stands where its parent should be.
    ASSERT_TRUE (folder.getChildFile ("blocked").replaceWithText ("x"));
    DirectorySettingManager::getInstance()->setDataDirectory (folder.getChildFile ("blocked/data").getFullPathName());

    EXPECT_FALSE (copyFromDevice ("Song"));
    EXPECT_TRUE (ProjectDataManager::dirTempFile().existsAsFile());
    // The line names the folder and the system's reason.
    const auto data = folder.getChildFile ("blocked/data").getFullPathName();
    EXPECT_EQ (log.logFileCount ("Could not move the copied project to " + data + ": Not a directory"), 1)
        << log.logFileText();
    EXPECT_EQ (ProjectDataManager::getInstance()->takeSaveFault(), ProjectSaveFault::kDataFolderNotWritable);
}

// The page words the fault of a failed move: a folder that may be written
// is never called unwritable, whatever else went wrong there.
TEST (ProjectPlacementFault, CallsTheDataFolderUnwritableOnlyWhereTheSystemSaysSo)
{
    const struct
    {
        int error;
        ProjectSaveFault fault;
    } cases[] = {
        {ENOSPC, ProjectSaveFault::kDataFolderFull},
        {EDQUOT, ProjectSaveFault::kDataFolderFull},
        {EROFS, ProjectSaveFault::kDataFolderNotWritable},
        {EACCES, ProjectSaveFault::kDataFolderNotWritable},
        {EPERM, ProjectSaveFault::kDataFolderNotWritable},
        {ENOENT, ProjectSaveFault::kDataFolderNotWritable},
        {ENOTDIR, ProjectSaveFault::kDataFolderNotWritable},
        {EIO, ProjectSaveFault::kDataFolderNotPlaced},
        {EINVAL, ProjectSaveFault::kDataFolderNotPlaced},
        {ENOSYS, ProjectSaveFault::kDataFolderNotPlaced},
        {ENAMETOOLONG, ProjectSaveFault::kDataFolderNotPlaced},
    };
    for (const auto& c : cases)
        EXPECT_EQ (projectPlacementFaultFor (c.error), c.fault) << std::strerror (c.error);
}

TEST_F (ProjectDataManagerMove, MovingWithoutATemporaryFileFails)
{
    ProjectDataManager::getInstance(); // deletes any temporary file
    EXPECT_FALSE (ProjectDataManager::getInstance()->movePrj());
    // The move must fail before it creates the data folder, so a call with nothing to move leaves
    // no empty folder behind.
    EXPECT_FALSE (dataFolder.exists());
}

TEST_F (ProjectDataManagerInstance, LooksIdsAndNamesUpInTheDeviceTable)
{
    auto list = makeProjectList ({{3, 1, "Song"}, {9, 2, "song2"}});
    // The table belongs to the model singleton, not to the manager, so filling it here is enough
    // for the fixture's own manager to find the entries. Names are compared with case: "song2" is
    // in the table, "Song2" is not.
    VelioProjectListModel::getInstance()->updateCollector (list);

    EXPECT_TRUE (manager.isExistProjectId (3));
    EXPECT_TRUE (manager.isExistProjectId (9));
    EXPECT_FALSE (manager.isExistProjectId (4));
    EXPECT_TRUE (manager.isExistProjectName ("Song"));
    EXPECT_FALSE (manager.isExistProjectName ("song"));
    EXPECT_FALSE (manager.isExistProjectName ("Song2"));
}
