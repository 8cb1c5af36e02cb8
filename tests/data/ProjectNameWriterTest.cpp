/*
 * Runs ProjectNameWriter::rename against real files in the test's own temporary folder. Each test
 * puts some content at the fixture's one path, calls rename with the expected old name and the new
 * one, then checks both the result code and the bytes left on disk. The tests cover a successful
 * rename, refusals where the content or path does not match, and a file that cannot be opened.
 * They rely on Linux behaviour: statx for the creation time and ETXTBSY for a running program.
 */
#include "ProjectDataTestSupport.h"

#include "data/ProjectNameWriter.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velio_test;
using Result = ProjectNameWriter::Result;

namespace
{
class ProjectNameWriterTest : public ProjectTest
{
protected:
    // A project named Song with two pattern blocks, each byte of the name
    // field's tail set to 0xEE so that the zero fill is visible.
    juce::MemoryBlock makeSongFile()
    {
        auto project = makeProjectBlock ("Song", {2});
        auto* b = static_cast<juce::uint8*> (project.getData());
        // Song fills bytes 4 to 7 and byte 8 stays its NUL, so the filler covers 9 to 36, the end
        // of the 33-byte field.
        for (int i = 4 + 5; i < 4 + 33; ++i)
            b[i] = 0xEE;
        auto all = concat ({project, makePatternBlock (1), makePatternBlock (2)});
        EXPECT_TRUE (file.replaceWithData (all.getData(), all.getSize()));
        return all;
    }

    static juce::int64 birthTime (const juce::File& f)
    {
        struct statx info
        {
        };
        // statx can succeed on a file system that records no birth time; only the returned mask
        // tells.
        if (statx (AT_FDCWD, f.getFullPathName().toRawUTF8(), 0, STATX_BTIME, &info) != 0 ||
            (info.stx_mask & STATX_BTIME) == 0)
            return -1;
        return (juce::int64) info.stx_btime.tv_sec * 1000000000 + info.stx_btime.tv_nsec;
    }

    // The base class is constructed first, so folder is already set here.
    juce::File file = folder.getChildFile ("Song_20240305_140327.prj");
};
} // namespace

TEST_F (ProjectNameWriterTest, RewritesOnlyTheNameFieldWithANulAndZerosAfterTheName)
{
    struct Case
    {
        juce::String name;
    };
    // One name shorter than Song, whose leftover letters must go, the longest that still leaves
    // room for the NUL, and one with spaces.
    const Case cases[] = {{"X"}, {juce::String::repeatedString ("N", 32)}, {"New name 7"}};

    for (const auto& c : cases)
    {
        const auto before = makeSongFile();
        const auto born = birthTime (file);

        ASSERT_EQ (ProjectNameWriter::rename (file, "Song", c.name), Result::kRenamed) << c.name;

        auto expected = before;
        auto* e = static_cast<juce::uint8*> (expected.getData());
        std::fill (e + 4, e + 4 + 33, 0);
        // length() counts characters, which equals the byte count only because these names are
        // ASCII. With 32 letters, bytes 4 to 35 are filled and byte 36 stays zero.
        std::memcpy (e + 4, c.name.toRawUTF8(), (size_t) c.name.length());
        EXPECT_EQ (wholeFile (file), expected) << c.name;
        EXPECT_TRUE (file.existsAsFile()) << "the file keeps its file name";
        EXPECT_EQ (birthTime (file), born) << "the file keeps its creation time";
        ASSERT_TRUE (file.deleteFile());
    }
}

TEST_F (ProjectNameWriterTest, WritesNothingIntoAFileThatIsNotTheListedProject)
{
    struct Case
    {
        const char* what;
        bool exists;
        juce::MemoryBlock content;
        const char* expectedOldName;
    };
    auto noSignature = makeProjectBlock ("Song");
    // The name still matches, so only the signature can cause the refusal.
    static_cast<juce::uint8*> (noSignature.getData())[0] = 0;
    const Case cases[] = {
        {"missing", false, {}, "Song"},
        {"empty", true, {}, "Song"},
        {"one byte short of a block", true, juce::MemoryBlock (makeProjectBlock ("Song").getData(), 4095), "Song"},
        {"without the project signature", true, noSignature, "Song"},
        {"holding another project's name", true, makeProjectBlock ("Other"), "Song"},
    };

    for (const auto& c : cases)
    {
        file.deleteFile();
        if (c.exists)
        {
            ASSERT_TRUE (file.create()) << c.what;
            // JUCE's replaceWithData deletes the file when given zero bytes, so the empty case
            // must stop at create().
            ASSERT_TRUE (c.content.isEmpty() || file.replaceWithData (c.content.getData(), c.content.getSize()));
        }

        EXPECT_EQ (ProjectNameWriter::rename (file, c.expectedOldName, "New"), Result::kNotThatProject) << c.what;

        EXPECT_EQ (file.existsAsFile(), c.exists) << c.what << ": no file is made";
        if (c.exists)
        {
            EXPECT_EQ (wholeFile (file), c.content) << c.what << ": not a byte changed";
        }
    }

    // A folder where the file was.
    file.deleteFile();
    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (ProjectNameWriter::rename (file, "Song", "New"), Result::kNotThatProject);
}

TEST_F (ProjectNameWriterTest, AFileThatCannotBeOpenedForWritingIsReportedAndKept)
{
    // A program that is running cannot be opened for writing, not even by
    // root (ETXTBSY): a stand-in for a file that another program holds.
    ASSERT_TRUE (juce::File ("/bin/sleep").copyFileTo (file));
    ASSERT_TRUE (file.setExecutePermission (true));
    const auto before = wholeFile (file);
    juce::ChildProcess running;
    ASSERT_TRUE (running.start (juce::StringArray{file.getFullPathName(), "30"}, 0));
    auto isBusy = [&]
    {
        // Without O_CREAT or O_TRUNC the probe leaves the file's content alone.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
        if (fd >= 0)
            ::close (fd);
        return fd < 0 && errno == ETXTBSY;
    };
    // start() can return before the child has begun executing the copy, so this polls for up to 5
    // seconds.
    for (int i = 0; i < 500 && ! isBusy(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (isBusy()) << "the copy of sleep did not start";

    // The copied program is no project either, so this result also shows that the failed open
    // takes precedence over the content check.
    EXPECT_EQ (ProjectNameWriter::rename (file, "Song", "New"), Result::kCannotOpen);

    running.kill();
    running.waitForProcessToFinish (5000);
    EXPECT_EQ (wholeFile (file), before);
}
