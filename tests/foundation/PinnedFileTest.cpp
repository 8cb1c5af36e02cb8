#include "FoundationTestSupport.h"

#include "foundation/PinnedFile.h"
#include "tests/support/FileChanges.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using infra::FileTools;
using infra::PinnedFile;
using velio_test::MetadataChange;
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
