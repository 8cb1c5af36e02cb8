#include "FoundationTestSupport.h"

#include "foundation/PinnedFile.h"
#include "tests/support/FileChanges.h"
#include "tests/support/ScopedFuseFat.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using infra::FileTools;
using infra::PinnedFile;
using velio_test::MetadataChange;
using velio_test::ScopedFuseFat;
using velio_test::ScopedTempFolder;

namespace
{
const juce::String kOriginal ("0123456789abcdef");
// Enough for every byte of kOriginal.
constexpr size_t kKeepAll = 1024;

struct ChangeCase
{
    const char* name;
    void (*change) (const juce::File& file);
};

// Writes over the bytes at offset without truncating or creating the file. With the 16 bytes of
// kOriginal, offset 12 replaces bytes 12 to 14 and keeps the size, while offset 16 makes the file
// grow.
void pwriteAt (const juce::File& file, const char* bytes, off_t offset)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::pwrite (fd, bytes, std::strlen (bytes), offset), (ssize_t) std::strlen (bytes));
    ::close (fd);
}

// Every way another program may change a file between two blocks of a copy.
const ChangeCase kChanges[] = {
    {"RewrittenInPlaceAtTheSameSize", [] (const juce::File& f) { pwriteAt (f, "XYZ", 12); }},
    {"Appended", [] (const juce::File& f) { pwriteAt (f, "more", (off_t) kOriginal.length()); }},
    {"CutShort", [] (const juce::File& f) { ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), 4), 0); }},
    {"ReplacedByARename",
     [] (const juce::File& f)
     {
         const auto other = f.getSiblingFile ("other");
         ASSERT_TRUE (other.replaceWithText (kOriginal)); // even with the same bytes
         ASSERT_EQ (std::rename (other.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0);
     }},
    {"Deleted", [] (const juce::File& f) { ASSERT_TRUE (f.deleteFile()); }},
    // Only the change time tells these two from a change of metadata.
    {"RewrittenInPlaceWithItsTimesSetBack",
     [] (const juce::File& f) { velio_test::withTimesSetBack (f, [&] { pwriteAt (f, "ABC", 0); }); }},
    // Nothing read so far differs: the next reads would give the rest of
    // another file.
    {"ItsUnreadBytesRewrittenWithItsTimesSetBack",
     [] (const juce::File& f) { velio_test::withTimesSetBack (f, [&] { pwriteAt (f, "XYZ", 12); }); }},
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// raw bytes.
void PrintTo (const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// A file of kOriginal, held open with its first four bytes read, for a
// change made by another program while it is open.
template <typename Change> class PinnedFileWhileOpen : public testing::TestWithParam<Change>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (file.replaceWithText (kOriginal));
        // Change times have the kernel's clock tick: let one pass since the write.
        juce::Thread::sleep (20);
        ASSERT_EQ (pinned.open (file, kKeepAll), FileTools::ReadResult::kRead);
        ASSERT_EQ (pinned.read (0, 4, bytes), FileTools::ReadResult::kRead);
        ASSERT_EQ (bytes.toString(), "0123");
    }

    ScopedTempFolder temp;
    const juce::File file = temp / "project.prj";
    PinnedFile pinned;
    juce::MemoryBlock bytes;
};

using PinnedFileChanged = PinnedFileWhileOpen<ChangeCase>;
} // namespace

TEST_P (PinnedFileChanged, RefusesEveryReadAfterTheChange)
{
    GetParam().change (file);

    EXPECT_FALSE (pinned.isUnchanged());
    EXPECT_EQ (pinned.read (4, 4, bytes), FileTools::ReadResult::kChanged);
    EXPECT_EQ (bytes.getSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Cases, PinnedFileChanged, testing::ValuesIn (kChanges),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
using PinnedFileMetadataChanged = PinnedFileWhileOpen<MetadataChange>;
} // namespace

TEST_P (PinnedFileMetadataChanged, ReadsOnAndStillRefusesALaterRewriteWithItsTimesSetBack)
{
    const auto before = velio_test::statusOf (file);
    const int error = GetParam().make (file);
    if (error == ENOTSUP)
        GTEST_SKIP() << "the file system of " << temp.get().getFullPathName() << " cannot take this change";
    ASSERT_EQ (error, 0) << std::strerror (error);
    ASSERT_TRUE (velio_test::onlyTheChangeTimeMoved (before, velio_test::statusOf (file)));

    EXPECT_TRUE (pinned.isUnchanged());
    EXPECT_EQ (pinned.read (4, 4, bytes), FileTools::ReadResult::kRead);
    EXPECT_EQ (bytes.toString(), "4567");

    // The change time taken on after the change still gives away a rewrite.
    juce::Thread::sleep (20);
    velio_test::withTimesSetBack (file, [&] { pwriteAt (file, "XYZ", 12); });
    EXPECT_EQ (pinned.read (8, 4, bytes), FileTools::ReadResult::kChanged);
    EXPECT_EQ (bytes.getSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Cases, PinnedFileMetadataChanged, testing::ValuesIn (velio_test::metadataChanges()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (PinnedFile, ReadsAnUnchangedFileFromAnyOffsetAndRefusesWhatIsNoRegularFile)
{
    ScopedTempFolder temp;
    const auto file = temp / "project.prj";
    ASSERT_TRUE (file.replaceWithText (kOriginal));

    PinnedFile pinned;
    ASSERT_EQ (pinned.open (file, kKeepAll), FileTools::ReadResult::kRead);
    EXPECT_EQ (pinned.getSize(), kOriginal.length());
    juce::MemoryBlock bytes;
    EXPECT_EQ (pinned.read (10, 100, bytes), FileTools::ReadResult::kRead);
    EXPECT_EQ (bytes.toString(), "abcdef") << "a read past the end gives what there is";
    EXPECT_EQ (pinned.read (-1, 4, bytes), FileTools::ReadResult::kFailed);

    // Only the first bytes kept: the size is still the file's own.
    ASSERT_EQ (pinned.open (file, 12), FileTools::ReadResult::kRead);
    EXPECT_EQ (pinned.getSize(), kOriginal.length());
    EXPECT_EQ (pinned.read (10, 100, bytes), FileTools::ReadResult::kRead);
    EXPECT_EQ (bytes.toString(), "ab");

    EXPECT_EQ (pinned.open (temp / "missing.prj", kKeepAll), FileTools::ReadResult::kMissing);
    EXPECT_FALSE (pinned.isOpen());
    const auto fifo = temp / "fifo.prj";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (pinned.open (fifo, kKeepAll), FileTools::ReadResult::kNotRegular) << "and it did not wait for a writer";
    EXPECT_EQ (pinned.open (temp.get(), kKeepAll), FileTools::ReadResult::kNotRegular);
}

//==============================================================================
// On FAT and exFAT through FUSE a rewrite in place moves no time an open could
// look at (fusefat's stay at the file's creation second, exfat-fuse's move in
// whole seconds): only the bytes can tell it that its read saw one version.

namespace
{
// A project of a usual size, in two versions that differ at every byte: any
// mix of the two is neither.
constexpr size_t kProjectBytes = 256 * 1024;

// Another program that rewrites the file in place over and over, one version
// and then the other, with a short pause after each and a longer one now and
// then, so that the reads of an open can fall between two rewrites. It is
// stopped when the object goes; the child makes system calls only.
class RewritingProgram
{
public:
    RewritingProgram (const juce::File& file, const juce::MemoryBlock& first, const juce::MemoryBlock& second)
    {
        const auto path = file.getFullPathName();
        const char* name = path.toRawUTF8();
        const char* versions[] = {static_cast<const char*> (second.getData()),
                                  static_cast<const char*> (first.getData())};
        const auto bytes = first.getSize();
        const pid_t parent = ::getpid();
        child = ::fork();
        if (child != 0)
            return;

        // Without O_TRUNC, which fusefat refuses: the size never changes.
        const int fd = ::open (name, O_WRONLY | O_CLOEXEC);
        const struct timespec pause = {0, 1000 * 1000};
        const struct timespec longPause = {0, 20 * 1000 * 1000};
        for (int turn = 0; fd >= 0 && ::getppid() == parent; ++turn)
        {
            for (size_t done = 0; done < bytes;)
            {
                const auto written = ::pwrite (fd, versions[turn % 2] + done, bytes - done, (off_t) done);
                if (written <= 0)
                    ::_exit (1);
                done += (size_t) written;
            }
            ::nanosleep (turn % 8 == 7 ? &longPause : &pause, nullptr);
        }
        ::_exit (1);
    }

    ~RewritingProgram()
    {
        if (child <= 0)
            return;
        ::kill (child, SIGKILL);
        int status = 0;
        ::waitpid (child, &status, 0);
    }

    // True while it is still rewriting: it ends only when a write fails.
    bool isRewriting() const
    {
        int status = 0;
        return child > 0 && ::waitpid (child, &status, WNOHANG) == 0;
    }

private:
    pid_t child = -1;

    JUCE_DECLARE_NON_COPYABLE (RewritingProgram)
};

class PinnedFileOnFuse : public testing::TestWithParam<ScopedFuseFat::Kind>
{
protected:
    void SetUp() override
    {
        disk = std::make_unique<ScopedFuseFat> (mount, GetParam());
        if (! disk->isMounted())
            GTEST_SKIP() << disk->whyNot();
    }
    void TearDown() override { disk.reset(); }

    ScopedTempFolder temp;
    juce::File mount = temp / "stick";
    std::unique_ptr<ScopedFuseFat> disk;
};
} // namespace

TEST_P (PinnedFileOnFuse, AnOpenWhileAnotherProgramRewritesTheFileInPlaceKeepsOneVersionOrRefuses)
{
    juce::MemoryBlock first (kProjectBytes), second (kProjectBytes);
    first.fillWith ('A');
    second.fillWith ('B');
    const auto file = mount.getChildFile ("project.prj");
    ASSERT_TRUE (file.replaceWithData (first.getData(), first.getSize()));

    RewritingProgram writer (file, first, second);
    int accepted = 0, mixed = 0, refused = 0, changedSince = 0;
    std::ostringstream firstMix;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    for (int opens = 0; opens < 300 && juce::Time::getMillisecondCounter() < deadline; ++opens)
    {
        PinnedFile pinned;
        const auto opened = pinned.open (file, kProjectBytes);
        if (opened != FileTools::ReadResult::kRead)
        {
            ASSERT_EQ (opened, FileTools::ReadResult::kChanged);
            ++refused;
            continue;
        }
        // A rewrite after the open may already have moved exFAT's times; the
        // copy is then handed out no more.
        juce::MemoryBlock bytes;
        const auto result = pinned.read (0, kProjectBytes, bytes);
        if (result == FileTools::ReadResult::kChanged)
        {
            ++changedSince;
            continue;
        }
        ASSERT_EQ (result, FileTools::ReadResult::kRead);
        ++accepted;
        if (bytes == first || bytes == second)
            continue;
        if (mixed++ == 0)
        {
            const auto* held = static_cast<const char*> (bytes.getData());
            const auto end = held + bytes.getSize();
            firstMix << "'" << held[0] << "' up to byte "
                     << (std::find_if (held, end, [&] (char c) { return c != held[0]; }) - held);
        }
    }
    std::cout << velio_test::nameOf (GetParam()) << ": " << accepted << " opens accepted, " << refused << " refused, "
              << changedSince << " changed before their first read\n";
    EXPECT_EQ (mixed, 0) << "of " << accepted << " opens accepted; the first held " << firstMix.str();
    EXPECT_GT (accepted, 0) << "no open fell between two rewrites";
    EXPECT_TRUE (writer.isRewriting()) << "the other program stopped rewriting";
}

INSTANTIATE_TEST_SUITE_P (Cases, PinnedFileOnFuse,
                          testing::Values (ScopedFuseFat::Kind::kFat, ScopedFuseFat::Kind::kExfat),
                          [] (const auto& info) { return std::string (velio_test::nameOf (info.param)); });
