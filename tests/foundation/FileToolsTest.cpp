/*
 * Runs the FileTools calls on real files in a temporary folder and compares what is left on disk
 * with the result they return. The fixtures supply that folder and, for moves that must copy, a
 * second file system: /dev/shm, a small tmpfs or a FAT or exFAT mount through FUSE. Tests that
 * need such a file system skip themselves when it can't be had. Failing calls are checked twice,
 * for their result and for the files they had to leave alone. Log messages are read through a
 * LogCapture that has to exist before the call under test.
 */
#include "FoundationTestSupport.h"

#include "foundation/FileTools.h"

#include "tests/support/ScopedFuseFat.h"
#include "tests/support/ScopedTmpfs.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using infra::FileTools;
using velio_test::contains;
using velio_test::LogCapture;
using velio_test::ScopedTempFolder;

namespace
{
// The text's bytes as they stand (replaceWithText would write "\r\n" for
// each newline).
void writeFile (const juce::File& file, const char* text)
{
    // Makes the whole chain of missing parents, so tests can write to a path several folders deep
    // without preparing it.
    file.getParentDirectory().createDirectory();
    // replaceWithData deletes the file for no bytes at all.
    const auto bytes = std::strlen (text);
    // A failed ASSERT in a helper returns from the helper alone; the calling test records the
    // failure but runs on.
    ASSERT_TRUE (bytes == 0 ? file.replaceWithText ({}) : file.replaceWithData (text, bytes));
}

// The arguments stand in the order of symlink(2), target first. The target need not exist, which
// is how a dangling link is made, but the folder that will hold the link must.
void makeSymlink (const juce::File& target, const juce::File& link)
{
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class FileToolsInTempFolder : public testing::Test
{
protected:
    ScopedTempFolder temp;
};

// A new folder on /dev/shm, removed at the end, when /dev/shm is a writable
// file system other than the one of `here` (available); an invalid File
// otherwise, or when the folder could not be made.
class OtherFileSystemFolder
{
public:
    // Leaves early, with available still false, when either path can't be examined, when both lie
    // on the same device or when /dev/shm can't be written. Tests take that as the reason to skip.
    explicit OtherFileSystemFolder (const juce::File& here)
    {
        struct stat ours
        {
        }, theirs{};
        // st_dev identifies the file system. With equal values a move would be a plain rename and
        // the copying path would go untested.
        if (::stat (here.getFullPathName().toRawUTF8(), &ours) != 0 || ::stat ("/dev/shm", &theirs) != 0 ||
            ours.st_dev == theirs.st_dev || ! juce::File ("/dev/shm").hasWriteAccess())
            return;
        // Set before the folder is made, so that a failing mkdtemp shows as available with an
        // invalid folder. The tests then fail on their ASSERT_NE instead of skipping quietly.
        available = true;
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and holds the real path afterwards.
        std::string pattern = "/dev/shm/velio-foundation-test-XXXXXX";
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);
    }
    ~OtherFileSystemFolder()
    {
        // The folder stays an invalid File if the constructor returned early or mkdtemp failed;
        // there is nothing to remove then.
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    bool available = false;
    juce::File folder;
};
} // namespace

//==============================================================================
TEST_F (FileToolsInTempFolder, CreateParentsMakesEveryMissingFolderOnTheWay)
{
    const auto deep = temp / "one/two/three";

    EXPECT_TRUE (FileTools::createParents (deep, false));
    EXPECT_TRUE (deep.isDirectory());
    EXPECT_TRUE (FileTools::createParents (deep, false)) << "an existing folder counts as success";
}

TEST_F (FileToolsInTempFolder, CreateParentsFailsWhereAFileStandsInTheWay)
{
    writeFile (temp / "blocker", "x");

    // The file blocks the path once as a folder on the way and once, in the next line, as the last
    // name itself. Success for an existing path therefore holds for folders only.
    EXPECT_FALSE (FileTools::createParents (temp / "blocker/sub", false));
    EXPECT_FALSE (FileTools::createParents (temp / "blocker", false));
    EXPECT_TRUE ((temp / "blocker").existsAsFile());
}

TEST_F (FileToolsInTempFolder, CreateParentsOnAnEmptyPathLogsAndFails)
{
    LogCapture capture;
    EXPECT_FALSE (FileTools::createParents (juce::File(), false));
    const auto output = capture.take();

    EXPECT_TRUE (contains (output, "infra::FileTools::createParents"));
    // The log carries the text of the condition that failed, so rewording that condition in
    // createParents changes this expectation too.
    EXPECT_TRUE (contains (output, " - dir.getFullPathName().isNotEmpty()"));
}

TEST_F (FileToolsInTempFolder, APathEndingInAColonIsAnOrdinaryFolderOnLinux)
{
    EXPECT_TRUE (FileTools::createParents (temp / "volume:", false));
    EXPECT_TRUE ((temp / "volume:").isDirectory());
}

//==============================================================================
TEST_F (FileToolsInTempFolder, CreateAnyhowMakesTheFoldersAndAnEmptyFileAndEmptiesItAgainLater)
{
    // The extension decides what is made: x.bin becomes a file, while a last name without a dot,
    // such as Temp in the tests below, is taken for a folder.
    const auto target = temp / "a/b/c/x.bin";

    ASSERT_TRUE (FileTools::createAnyhow (target, false));
    EXPECT_TRUE ((temp / "a").isDirectory());
    EXPECT_TRUE ((temp / "a/b").isDirectory());
    EXPECT_TRUE ((temp / "a/b/c").isDirectory());
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (target.getSize(), 0);

    target.replaceWithText ("some content");
    ASSERT_GT (target.getSize(), 0);

    // The second call succeeds on the existing file but cuts it to zero bytes, so createAnyhow is
    // no mere check that a file is there.
    EXPECT_TRUE (FileTools::createAnyhow (target, false));
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (target.getSize(), 0);
}

TEST_F (FileToolsInTempFolder, CreateAnyhowWithoutExtensionKeepsAnExistingFolderWithItsFiles)
{
    const auto folder = temp / "a/b/Temp";
    folder.createDirectory();
    folder.getChildFile ("kept.prj").replaceWithText ("project");
    folder.getChildFile ("sub").createDirectory();

    // Unlike a file, an existing folder is not emptied: both the project and the subfolder have to
    // survive the call.
    EXPECT_TRUE (FileTools::createAnyhow (folder, false));
    EXPECT_EQ (folder.getChildFile ("kept.prj").loadFileAsString(), "project");
    EXPECT_TRUE (folder.getChildFile ("sub").isDirectory());
}

TEST_F (FileToolsInTempFolder, CreateAnyhowFailsWhenAFolderHoldsTheFilesName)
{
    const auto target = temp / "data.bin";
    target.createDirectory();
    target.getChildFile ("inside.txt").replaceWithText ("keep me");

    // The name asks for a file but a folder has it. The call has to give up rather than clear the
    // folder out of the way.
    EXPECT_FALSE (FileTools::createAnyhow (target, false));
    EXPECT_TRUE (target.isDirectory());
    EXPECT_EQ (target.getChildFile ("inside.txt").loadFileAsString(), "keep me");
}

TEST_F (FileToolsInTempFolder, CreateAnyhowFailsWhenAFileHoldsTheFoldersNameAndLeavesItAlone)
{
    const auto target = temp / "Temp";
    target.replaceWithText ("a file");

    EXPECT_FALSE (FileTools::createAnyhow (target, false));
    EXPECT_EQ (target.loadFileAsString(), "a file");
}

TEST_F (FileToolsInTempFolder, CreateAnyhowFailsWhenTheParentCannotBeMade)
{
    writeFile (temp / "blocker", "x");
    EXPECT_FALSE (FileTools::createAnyhow (temp / "blocker/sub/x.bin", false));
}

//==============================================================================
TEST_F (FileToolsInTempFolder, MoveAnyhowCreatesTheDestinationFolder)
{
    const auto source = temp / "source.mid";
    const auto destination = temp / "new/folder/dest.mid";
    source.replaceWithText ("midi");

    // The destination comes first and the source second, here and in moveWithoutReplacing. Both
    // are juce::File, so the compiler accepts them swapped.
    EXPECT_TRUE (FileTools::moveAnyhow (destination, source, false));
    EXPECT_EQ (destination.loadFileAsString(), "midi");
    EXPECT_FALSE (source.exists());
}

TEST_F (FileToolsInTempFolder, MoveAnyhowReplacesAnExistingDestinationFile)
{
    const auto source = temp / "source.prj";
    const auto destination = temp / "dest.prj";
    source.replaceWithText ("new content");
    // The old text has 26 characters and the new one 11. Writing over the old file without
    // shortening it would leave 15 stale characters, which the comparison below would show.
    destination.replaceWithText ("old content that is longer");

    EXPECT_TRUE (FileTools::moveAnyhow (destination, source, false));
    EXPECT_EQ (destination.loadFileAsString(), "new content");
    EXPECT_FALSE (source.exists());
}

TEST_F (FileToolsInTempFolder, MoveAnyhowOfAMissingSourceFailsAndKeepsTheDestination)
{
    const auto destination = temp / "dest.prj";
    destination.replaceWithText ("good file");

    // A replacing move may not remove the old destination before it knows that the source can be
    // moved; otherwise this failure would cost the good file.
    EXPECT_FALSE (FileTools::moveAnyhow (destination, temp / "missing.prj", false));
    EXPECT_EQ (destination.loadFileAsString(), "good file");
}

TEST_F (FileToolsInTempFolder, MoveAnyhowMovesAFolder)
{
    const auto source = temp / "folderA";
    writeFile (source.getChildFile ("f.txt"), "in folder");

    EXPECT_TRUE (FileTools::moveAnyhow (temp / "deeper/folderB", source, false));
    EXPECT_EQ ((temp / "deeper/folderB/f.txt").loadFileAsString(), "in folder");
    EXPECT_FALSE (source.exists());
}

//==============================================================================
TEST_F (FileToolsInTempFolder, MoveWithoutReplacingKeepsAFileThatTookTheNameFirst)
{
    const auto source = temp / "source.prj";
    const auto destination = temp / "taken.prj";
    writeFile (source, "new");
    writeFile (destination, "first");

    // kExists is a result of its own, apart from kFailed, and leaves both files as they were. A
    // caller can go on to try another name with the same source, as the second half of this test
    // does.
    EXPECT_EQ (FileTools::moveWithoutReplacing (destination, source), FileTools::MoveResult::kExists);
    EXPECT_EQ (destination.loadFileAsString(), "first");
    EXPECT_EQ (source.loadFileAsString(), "new");

    const auto free = temp / "free.prj";
    EXPECT_EQ (FileTools::moveWithoutReplacing (free, source), FileTools::MoveResult::kMoved);
    EXPECT_EQ (free.loadFileAsString(), "new");
    EXPECT_FALSE (source.exists());
}

// Between file systems the move copies: the copy is created exclusively, so
// a file already there is kept too.
TEST_F (FileToolsInTempFolder, MoveWithoutReplacingBetweenFileSystemsCopiesIntoANewFileOnly)
{
    const OtherFileSystemFolder otherFileSystem (temp.get());
    if (! otherFileSystem.available)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    // From here on a missing folder is a failure, not a reason to skip: the second file system is
    // there, but mkdtemp did not succeed on it.
    ASSERT_NE (otherFileSystem.folder, juce::File());
    const auto& otherFolder = otherFileSystem.folder;
    const auto other = [&] (const char* name) { return otherFolder.getChildFile (name); };
    const auto source = temp / "source.prj";
    writeFile (source, "new");
    const auto taken = other ("taken.prj");
    writeFile (taken, "first");

    EXPECT_EQ (FileTools::moveWithoutReplacing (taken, source), FileTools::MoveResult::kExists);
    EXPECT_EQ (taken.loadFileAsString(), "first");
    EXPECT_TRUE (source.existsAsFile());

    const auto free = other ("free.prj");
    EXPECT_EQ (FileTools::moveWithoutReplacing (free, source), FileTools::MoveResult::kMoved);
    EXPECT_EQ (free.loadFileAsString(), "new");
    EXPECT_FALSE (source.exists());
}

// A move between file systems that ends in the middle, because the program
// is killed or the disk fills, never leaves part of a file under the final
// name, where it would be listed as a project.
TEST_F (FileToolsInTempFolder, AMoveBetweenFileSystemsKilledMidwayLeavesNothingUnderTheFinalName)
{
    const OtherFileSystemFolder otherFileSystem (temp.get());
    if (! otherFileSystem.available)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    ASSERT_NE (otherFileSystem.folder, juce::File());
    const auto& otherFolder = otherFileSystem.folder;

    // Big enough that the copy takes a while: the parent sees its first name
    // appear long before the copy is complete.
    const auto source = otherFolder.getChildFile ("tempProject.prj");
    {
        // One random block of 1 MiB written 64 times gives a source of 64 MiB. The fixed seed
        // makes the content the same on each run.
        juce::MemoryBlock block (1 << 20);
        juce::Random (7).fillBitsRandomly (block.getData(), block.getSize());
        // The stream buffers its output and flushes it when destroyed, so the inner scope has to
        // end before the size is read below.
        juce::FileOutputStream out (source);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (out.write (block.getData(), block.getSize()));
    }
    // Read before the fork, because the child removes the source if it finishes the move before
    // the signal reaches it.
    const auto sourceSize = source.getSize();
    const auto destination = temp / "Song_20240305_140327.prj";

    // The move runs in a child process so that it can be killed at an arbitrary point while the
    // test itself lives on. The child leaves through _exit, which runs no destructors and no exit
    // handlers; a normal exit path could remove the folders that the parent still uses.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        FileTools::moveWithoutReplacing (destination, source);
        ::_exit (0);
    }

    // Killed the moment anything appears in the destination's folder.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    // The wait polls without sleeping, to catch the move as early as possible. Hidden files count
    // as well, so a copy under a hidden name is enough to end it. After ten seconds it gives up.
    bool sawSomething = false;
    while (! sawSomething && juce::Time::getMillisecondCounter() < deadline)
        sawSomething = temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0;
    ::kill (child, SIGKILL);
    // Waiting for the child makes sure that it no longer writes when the folder is examined. Until
    // it is reaped its process id can't be reused, so the kill can't hit another process even if
    // the child had already ended.
    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (sawSomething) << "the move never began";

    // Both outcomes are allowed, since the move may have finished before the kill. If the final
    // name exists, though, the file must have its full 64 MiB.
    if (destination.exists())
    {
        EXPECT_EQ (destination.getSize(), sourceSize) << "a partial file stands under the final name";
    }
    // The pattern matches only names that end in .prj. A hidden copy ending in .part- and digits
    // may remain here; the clean-up tested further down deals with those.
    EXPECT_LE (temp.get().findChildFiles (juce::File::findFiles, false, "*.prj").size(), destination.exists() ? 1 : 0)
        << "nothing else is named like a project";
}

TEST_F (FileToolsInTempFolder, AMoveOntoAFullFileSystemLeavesNoFileAndKeepsTheSource)
{
    const auto small = temp / "small";
    velio_test::ScopedTmpfs disk (small, "64k");
    if (! disk.isMounted())
        GTEST_SKIP() << disk.whyNot();
    const auto source = temp / "source.prj";
    // 256 KiB against a file system of 64 KiB: the copy starts, then runs out of space partway, so
    // there is something to clean up.
    juce::MemoryBlock bytes (256 * 1024, true);
    ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));

    int error = 0;
    // The error number has to be that of the write that failed, not one left by the clean-up that
    // follows it.
    EXPECT_EQ (FileTools::moveWithoutReplacing (small.getChildFile ("Song.prj"), source, FileTools::Sync::kYes, &error),
               FileTools::MoveResult::kFailed);
    EXPECT_EQ (error, ENOSPC);
    EXPECT_EQ (small.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "not even the hidden copy";
    EXPECT_EQ (source.getSize(), (juce::int64) bytes.getSize());
}

//==============================================================================
// A data folder on a file system reached through FUSE (a FAT or exFAT stick,
// many network bridges) has neither renameat2's flags nor hard links.

namespace
{
struct FuseMoveCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    velio_test::ScopedFuseFat::Kind kind;
    bool sourceOnTheMount; // one file system, else a copy from the temporary folder
};

// GoogleTest finds this overload through the argument's namespace and uses it in its messages;
// without it the struct would be printed as raw bytes.
void PrintTo (const FuseMoveCase& c, std::ostream* os)
{
    *os << c.name;
}

// Both file system kinds are paired with both places for the source: four rows, and eight tests
// with the two bodies below.
const FuseMoveCase kFuseMoveCases[] = {
    {"FatFromAnotherFileSystem", velio_test::ScopedFuseFat::Kind::kFat, false},
    {"FatOnOneFileSystem", velio_test::ScopedFuseFat::Kind::kFat, true},
    {"ExfatFromAnotherFileSystem", velio_test::ScopedFuseFat::Kind::kExfat, false},
    {"ExfatOnOneFileSystem", velio_test::ScopedFuseFat::Kind::kExfat, true},
};

class MoveWithoutReplacingOnFuse : public FileToolsInTempFolder, public testing::WithParamInterface<FuseMoveCase>
{
protected:
    // GTEST_SKIP in SetUp leaves out the test body but TearDown still runs, so TearDown has to
    // cope with a disk that was not mounted.
    void SetUp() override
    {
        disk = std::make_unique<velio_test::ScopedFuseFat> (mount, GetParam().kind);
        if (! disk->isMounted())
            GTEST_SKIP() << disk->whyNot();
        // Has to follow the mount. A file written to the folder earlier would be hidden beneath
        // the mounted file system.
        source = (GetParam().sourceOnTheMount ? mount : temp.get()).getChildFile ("tempProject.prj");
        // Several times the copy's buffer, each part unlike the others.
        bytes.setSize (300 * 1024);
        // 307200 random bytes: a part of the copy that is lost, repeated or out of order shows in
        // the comparison of the whole content, which a file of zeros would not reveal.
        juce::Random (11).fillBitsRandomly (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    void TearDown() override { disk.reset(); }

    // Built from temp, which belongs to the base class and is therefore constructed before this
    // member.
    juce::File mount = temp / "stick";
    std::unique_ptr<velio_test::ScopedFuseFat> disk;
    juce::File source;
    juce::MemoryBlock bytes;
};
} // namespace

TEST_P (MoveWithoutReplacingOnFuse, AFileArrivesWholeUnderItsNameAndNoHiddenFileIsLeft)
{
    const auto destination = mount.getChildFile ("Song_20240305_140327.prj");

    int error = 0;
    EXPECT_EQ (FileTools::moveWithoutReplacing (destination, source, FileTools::Sync::kYes, &error),
               FileTools::MoveResult::kMoved)
        << FileTools::describeError (error);
    EXPECT_EQ (velio_test::wholeFile (destination), bytes);
    EXPECT_FALSE (source.exists());
    // The whole list of names is compared, so a leftover copy or placeholder beside the file would
    // fail the test.
    EXPECT_EQ (velio_test::namesIn (mount).joinIntoString (", "), "Song_20240305_140327.prj");
}

TEST_P (MoveWithoutReplacingOnFuse, AFileThatHasTheNameIsKeptAndNothingIsLeftBeside)
{
    const auto taken = mount.getChildFile ("Song.prj");
    ASSERT_TRUE (taken.replaceWithText ("first"));

    EXPECT_EQ (FileTools::moveWithoutReplacing (taken, source, FileTools::Sync::kYes), FileTools::MoveResult::kExists);
    EXPECT_EQ (taken.loadFileAsString(), "first");
    EXPECT_EQ (velio_test::wholeFile (source), bytes) << "the source stays for the next name";
    // With the source on the mount, its own name belongs to the expected list, since a refused
    // move leaves it there.
    EXPECT_EQ (velio_test::namesIn (mount).joinIntoString (", "),
               GetParam().sourceOnTheMount ? "Song.prj, tempProject.prj" : "Song.prj");
}

INSTANTIATE_TEST_SUITE_P (Cases, MoveWithoutReplacingOnFuse, testing::ValuesIn (kFuseMoveCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// What moves that ended midway left in a folder: the hidden copy of a move
// between file systems, or the placeholder that held the name

namespace
{
// How the test creates the item, because the clean-up must look at the kind of an entry as well as
// its name: folders and links stay even when the name fits.
enum class Made
{
    kFile,
    kFolder,
    kLinkToAFile // the link and the file behind it both old
};

struct LeftoverCase
{
    const char* name;
    const char* fileName;
    Made made;
    int ageSeconds; // since it last changed
    bool removed;
    // Last and with a default, so that rows about the name or the age alone can leave it out.
    const char* content = "partial"; // of the file, or of the file behind the link
};

void PrintTo (const LeftoverCase& c, std::ostream* os)
{
    *os << c.name;
}

// The ages lie well away from the limit of 600 seconds: 3600 counts as old, and 60 as young. The
// time a test takes to run therefore can't tip a case over.
constexpr int kHour = 3600;
constexpr int kMinimumAge = 600;

// What a move leaves under the final name on FAT and exFAT through FUSE when
// it ends between claiming the name and the rename: a fixed text, an id of
// 16 lowercase hex digits and a newline.
constexpr const char* kPlaceholder = "VELIO Manager placeholder 0123456789abcdef\n";

// Most rows break one condition of the two that are removed. A part file needs a leading dot, a
// name before .prj, and .part- with one to eight lowercase hex digits at the end. A placeholder
// needs a name before .prj and exactly the marker as content: 26 characters of text, 16 digits and
// a newline, 43 bytes. The row without the newline has 17 digits, and so 43 bytes too, which shows
// that the size alone is not enough.
const LeftoverCase kLeftoverCases[] = {
    {"AnOldPartFile", ".Song_20240305_140327.prj.part-1a2b3c4d", Made::kFile, kHour, true},
    {"AnOldPartFileWithOneDigit", ".Song.prj.part-0", Made::kFile, kHour, true},
    {"AYoungPartFile", ".Song_20240305_140327.prj.part-1a2b3c4d", Made::kFile, 60, false},
    {"AnOldHiddenFile", ".hidden", Made::kFile, kHour, false},
    {"AHiddenProjectFile", ".Song.prj", Made::kFile, kHour, false},
    {"NoLeadingDot", "Song.prj.part-1a2b", Made::kFile, kHour, false},
    {"AnotherExtension", ".Song.mid.part-1a2b", Made::kFile, kHour, false},
    {"NoNameBeforeTheExtension", ".prj.part-1a2b", Made::kFile, kHour, false},
    {"NoDigits", ".Song.prj.part-", Made::kFile, kHour, false},
    {"UpperCaseDigits", ".Song.prj.part-1A2B", Made::kFile, kHour, false},
    {"NotHexDigits", ".Song.prj.part-xyz", Made::kFile, kHour, false},
    {"NineDigits", ".Song.prj.part-123456789", Made::kFile, kHour, false},
    {"SomethingAfterTheDigits", ".Song.prj.part-1a2b.tmp", Made::kFile, kHour, false},
    {"AFolderSoNamed", ".Song.prj.part-1a2b", Made::kFolder, kHour, false},
    {"ALinkSoNamed", ".Song.prj.part-1a2b", Made::kLinkToAFile, kHour, false},
    {"AnOldPlaceholder", "Song_20240305_140327.prj", Made::kFile, kHour, true, kPlaceholder},
    {"AYoungPlaceholder", "Song_20240305_140327.prj", Made::kFile, 60, false, kPlaceholder},
    {"APlaceholderUnderAnotherExtension", "Song.mid", Made::kFile, kHour, false, kPlaceholder},
    {"APlaceholderNamedOnlyByTheExtension", ".prj", Made::kFile, kHour, false, kPlaceholder},
    {"AnEmptyProjectFile", "Empty.prj", Made::kFile, kHour, false, ""},
    {"AMarkerWithMoreAfterIt", "Song2.prj", Made::kFile, kHour, false,
     "VELIO Manager placeholder 0123456789abcdef\nmore"},
    {"AMarkerWithUpperCaseDigits", "Song2.prj", Made::kFile, kHour, false,
     "VELIO Manager placeholder 0123456789ABCDEF\n"},
    {"AMarkerOfAnotherLength", "Song2.prj", Made::kFile, kHour, false, "VELIO Manager placeholder 0123456789abcde\n"},
    {"AMarkerWithoutItsNewline", "Song2.prj", Made::kFile, kHour, false, "VELIO Manager placeholder 0123456789abcdef0"},
    {"AFileOfAMarkersSize", "Song2.prj", Made::kFile, kHour, false, "A project of forty-three bytes, not ours!!\n"},
    {"ALinkToAPlaceholder", "Song2.prj", Made::kLinkToAFile, kHour, false, kPlaceholder},
};

class LeftoversOfInterruptedMoves : public FileToolsInTempFolder, public testing::WithParamInterface<LeftoverCase>
{
};

// Sets access and modification time back; the time of the last status change can't be set this way
// and stays at now. AT_SYMLINK_NOFOLLOW changes a link itself, so the file behind it needs a call
// of its own.
void setAge (const juce::File& file, int ageSeconds)
{
    const timespec times[2] = {{::time (nullptr) - ageSeconds, 0}, {::time (nullptr) - ageSeconds, 0}};
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW), 0);
}
} // namespace

TEST_P (LeftoversOfInterruptedMoves, AreRemovedAndLoggedOnlyWhenOldAndMadeByAMove)
{
    const auto& c = GetParam();
    const auto folder = temp / "data";
    // No row may use the name Song.prj, because the ordinary project written below would overwrite
    // the item.
    const auto item = folder.getChildFile (c.fileName);
    const auto outside = temp / "outside.prj";
    switch (c.made)
    {
    case Made::kFile:
        writeFile (item, c.content);
        break;
    case Made::kFolder:
        ASSERT_TRUE (item.createDirectory());
        break;
    case Made::kLinkToAFile:
        writeFile (outside, c.content);
        // The file behind the link is made old too. Whichever of the two a clean-up looked at, age
        // would not save it, so the row proves that being a link does.
        setAge (outside, c.ageSeconds);
        // symlink makes no parent folders; in the other two cases the helper or createDirectory
        // makes the data folder on the way to the item.
        ASSERT_TRUE (folder.createDirectory());
        makeSymlink (outside, item);
        break;
    }
    // Comes after the item is complete, since writing to it would set its modification time to now
    // again.
    setAge (item, c.ageSeconds);
    writeFile (folder.getChildFile ("Song.prj"), "a project");

    LogCapture capture;
    EXPECT_EQ (FileTools::removeLeftoversOfInterruptedMoves (folder, ".prj", juce::RelativeTime::seconds (kMinimumAge)),
               c.removed ? 1 : 0);
    const auto log = capture.take();

    // exists follows a link to its target, so the second test is needed to notice a link whose
    // target is gone.
    EXPECT_EQ (item.exists() || item.isSymbolicLink(), ! c.removed);
    // The path has to appear in the log exactly when the item was removed; an item that stays is
    // not mentioned.
    EXPECT_EQ (contains (log, item.getFullPathName().toStdString()), c.removed) << log;
    EXPECT_EQ (folder.getChildFile ("Song.prj").loadFileAsString(), "a project");
    if (c.made == Made::kLinkToAFile)
    {
        EXPECT_EQ (outside.loadFileAsString(), c.content);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, LeftoversOfInterruptedMoves, testing::ValuesIn (kLeftoverCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (FileToolsInTempFolder, ReadRegularFileReadsFromAnOffsetAndRefusesAFifoWithoutWaiting)
{
    const auto file = temp / "data.bin";
    writeFile (file, "0123456789");
    juce::MemoryBlock bytes;
    juce::int64 size = 0;
    // Three bytes from offset 4 of 0123456789 are 456, while size reports the whole file, 10, not
    // the number of bytes read.
    ASSERT_EQ (FileTools::readRegularFile (file, 4, 3, bytes, &size), FileTools::ReadResult::kRead);
    EXPECT_EQ (bytes.toString(), "456");
    EXPECT_EQ (size, 10);

    EXPECT_EQ (FileTools::readRegularFile (temp / "none", 0, 3, bytes), FileTools::ReadResult::kMissing);
    EXPECT_EQ (FileTools::readRegularFile (temp.get(), 0, 3, bytes), FileTools::ReadResult::kNotRegular);

    const auto fifo = temp / "fifo.prj";
    // A blocking open of a FIFO for reading waits until somebody opens it for writing. Nobody does
    // here, so a reader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    LogCapture capture;
    EXPECT_EQ (FileTools::readRegularFile (fifo, 0, 3, bytes), FileTools::ReadResult::kNotRegular);
    EXPECT_TRUE (contains (capture.take(), ("Not a regular file, skipped: " + fifo.getFullPathName()).toStdString()));
}

TEST_F (FileToolsInTempFolder, DeleteWithSyncReportsWhetherTheFileIsGone)
{
    const auto file = temp / "gone.txt";
    file.replaceWithText ("x");
    EXPECT_TRUE (FileTools::deleteWithSync (file));
    EXPECT_FALSE (file.exists());

    // The result says whether the path is gone, not whether this call removed it, so a file that
    // did not exist counts as success.
    EXPECT_TRUE (FileTools::deleteWithSync (temp / "never-there.txt"));

    const auto full = temp / "full";
    full.getChildFile ("child.txt").create();
    // Only the recursive deleteAllWithSync, tested next, may remove a folder that still has
    // something in it.
    EXPECT_FALSE (FileTools::deleteWithSync (full)) << "a folder with contents stays";
    EXPECT_TRUE (full.getChildFile ("child.txt").existsAsFile());
}

TEST_F (FileToolsInTempFolder, DeleteAllWithSyncRemovesTheWholeTreeWithHiddenFiles)
{
    const auto root = temp / "tree";
    (temp / "tree/a/b/deep.txt").create();
    (temp / "tree/.hidden").create();
    (temp / "tree/a/.dotfolder/x").create();

    FileTools::deleteAllWithSync (root);
    EXPECT_FALSE (root.exists());
}

TEST_F (FileToolsInTempFolder, DeleteAllWithSyncOnAMissingFolderDoesNothing)
{
    writeFile (temp / "neighbour.txt", "stay");
    FileTools::deleteAllWithSync (temp / "missing");
    EXPECT_TRUE ((temp / "neighbour.txt").existsAsFile());
}

TEST_F (FileToolsInTempFolder, DeleteAllWithSyncNeverFollowsLinksOutOfTheFolder)
{
    const auto outside = temp / "outside";
    writeFile (temp / "outside/precious.txt", "precious");
    (temp / "outside/sub/also.txt").create();
    const auto outsideFile = temp / "outside-file.txt";
    outsideFile.replaceWithText ("file");

    const auto root = temp / "to-delete";
    (temp / "to-delete/nested").createDirectory();
    makeSymlink (outside, root.getChildFile ("link-to-folder"));
    makeSymlink (outsideFile, root.getChildFile ("nested/link-to-file"));
    // A dangling link fails an exists check, since that follows the link. A deletion that passed
    // over it for that reason could not remove the folder, which would not be empty.
    makeSymlink (temp / "nowhere", root.getChildFile ("dangling"));

    FileTools::deleteAllWithSync (root);

    EXPECT_FALSE (root.exists());
    EXPECT_FALSE (root.isSymbolicLink());
    // Following the link to the folder would have emptied it; the link to the file, one level
    // deeper, checks that the same rule holds inside subfolders.
    EXPECT_EQ ((temp / "outside/precious.txt").loadFileAsString(), "precious");
    EXPECT_TRUE ((temp / "outside/sub/also.txt").existsAsFile());
    EXPECT_EQ (outsideFile.loadFileAsString(), "file");
}

TEST_F (FileToolsInTempFolder, DeleteAllWithSyncOnALinkRemovesOnlyTheLink)
{
    const auto outside = temp / "outside";
    writeFile (temp / "outside/precious.txt", "precious");
    const auto link = temp / "link";
    makeSymlink (outside, link);

    // Here the link is the starting point itself, not an entry met on the way, so it has to be
    // recognised before anything is listed through it.
    FileTools::deleteAllWithSync (link);

    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_EQ ((temp / "outside/precious.txt").loadFileAsString(), "precious");
}
