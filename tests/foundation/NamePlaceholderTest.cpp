#include "FoundationTestSupport.h"

#include "foundation/NamePlaceholder.h"

#include "tests/support/ScopedFuseFat.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using infra::FileTools;
using infra::NamePlaceholder;
using velio_test::contains;
using velio_test::LogCapture;
using velio_test::ScopedFuseFat;
using velio_test::ScopedTempFolder;

// A placeholder claims a name on the file systems that have neither
// renameat2's flag nor hard links: FAT and exFAT through FUSE, where these
// tests mount them.

namespace
{
ino_t inodeOf (const juce::File& file)
{
    struct stat st
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_ino : 0;
}

// Asks the kernel to drop the folder entries and file nodes it caches; FUSE
// then numbers a file anew when it is next looked up. Empty, or why not.
std::string dropKernelCaches()
{
    ::sync();
    FILE* control = std::fopen ("/proc/sys/vm/drop_caches", "w");
    if (control == nullptr)
        return std::string ("cannot write /proc/sys/vm/drop_caches (") + std::strerror (errno) + ")";
    const bool written = std::fputs ("2\n", control) >= 0;
    const bool closed = std::fclose (control) == 0;
    return written && closed ? std::string() : "the kernel refused to drop its caches";
}

// A FAT or exFAT mount with the source of a move on it and a name to claim.
class FuseMount
{
protected:
    // False, with the reason in whyNot, when it cannot be mounted here.
    bool mountAs (ScopedFuseFat::Kind kind)
    {
        disk = std::make_unique<ScopedFuseFat> (mount, kind);
        return disk->isMounted() && source.replaceWithText ("the complete project");
    }
    std::string whyNot() const { return disk->whyNot(); }

    void claim()
    {
        int error = 0;
        ASSERT_EQ (placeholder.claim (name.getFullPathName(), error), NamePlaceholder::Claim::kClaimed)
            << FileTools::describeError (error);
        ASSERT_TRUE (placeholder.isStillOurs());
    }

    ScopedTempFolder temp;
    juce::File mount = temp / "stick";
    std::unique_ptr<ScopedFuseFat> disk;
    juce::File name = mount.getChildFile ("Song_20240305_140327.prj");
    juce::File source = mount.getChildFile ("tempProject.prj");
    NamePlaceholder placeholder;
};

class NamePlaceholderOnFuse : public FuseMount, public testing::TestWithParam<ScopedFuseFat::Kind>
{
protected:
    void SetUp() override
    {
        if (! mountAs (GetParam()))
            GTEST_SKIP() << whyNot();
    }
    void TearDown() override { disk.reset(); }
};

struct Replacement
{
    const char* name;
    void (*make) (const juce::File& at);
};

void PrintTo (const Replacement& r, std::ostream* os)
{
    *os << r.name;
}

// What another program may put under the name between the claim and the
// rename; each is made beside it and renamed over it, as a save does.
const Replacement kReplacements[] = {
    {"AnEmptyFile", [] (const juce::File& at) { ASSERT_TRUE (at.replaceWithText ("")); }},
    {"AUsersProject", [] (const juce::File& at) { ASSERT_TRUE (at.replaceWithText ("another program's project")); }},
    {"APlaceholderOfAnotherClaim",
     [] (const juce::File& at)
     {
         NamePlaceholder other;
         int error = 0;
         ASSERT_EQ (other.claim (at.getFullPathName(), error), NamePlaceholder::Claim::kClaimed);
     }},
};

class NamePlaceholderReplacedOnFuse : public FuseMount,
                                      public testing::TestWithParam<std::tuple<ScopedFuseFat::Kind, Replacement>>
{
protected:
    void SetUp() override
    {
        if (! mountAs (std::get<0> (GetParam())))
            GTEST_SKIP() << whyNot();
    }
    void TearDown() override { disk.reset(); }
};
} // namespace

TEST_P (NamePlaceholderReplacedOnFuse, LeavesTheOtherFileAndMovesNothing)
{
    claim();
    const auto other = mount.getChildFile ("other.prj");
    std::get<1> (GetParam()).make (other);
    const auto theirs = velio_test::wholeFile (other);
    ASSERT_EQ (std::rename (other.getFullPathName().toRawUTF8(), name.getFullPathName().toRawUTF8()), 0);

    EXPECT_FALSE (placeholder.isStillOurs());
    int error = 0;
    EXPECT_EQ (placeholder.renameOver (source.getFullPathName().toRawUTF8(), error), FileTools::MoveResult::kExists);
    EXPECT_EQ (velio_test::wholeFile (name), theirs);
    EXPECT_EQ (source.loadFileAsString(), "the complete project") << "the source stays for the next name";

    EXPECT_FALSE (placeholder.removeIfOurs());
    EXPECT_EQ (velio_test::wholeFile (name), theirs);
}

INSTANTIATE_TEST_SUITE_P (Cases, NamePlaceholderReplacedOnFuse,
                          testing::Combine (testing::Values (ScopedFuseFat::Kind::kFat, ScopedFuseFat::Kind::kExfat),
                                            testing::ValuesIn (kReplacements)),
                          [] (const auto& info) {
                              return std::string (velio_test::nameOf (std::get<0> (info.param))) +
                                     std::get<1> (info.param).name;
                          });

TEST_P (NamePlaceholderOnFuse, IsRecognisedAfterFuseGaveItAnotherNodeNumber)
{
    claim();
    const auto before = inodeOf (name);

    // The kernel keeps a node it was asked about a moment ago now and then:
    // a few tries.
    for (int attempt = 0; attempt < 5 && inodeOf (name) == before; ++attempt)
    {
        const auto whyNotDropped = dropKernelCaches();
        if (! whyNotDropped.empty())
            GTEST_SKIP() << whyNotDropped;
    }
    if (inodeOf (name) == before)
        GTEST_SKIP() << "the kernel kept the placeholder's node through every drop of its caches";

    EXPECT_TRUE (placeholder.isStillOurs());
    int error = 0;
    EXPECT_EQ (placeholder.renameOver (source.getFullPathName().toRawUTF8(), error), FileTools::MoveResult::kMoved)
        << FileTools::describeError (error);
    EXPECT_EQ (name.loadFileAsString(), "the complete project");
    EXPECT_EQ (velio_test::namesIn (mount).joinIntoString (", "), "Song_20240305_140327.prj");
}

TEST_P (NamePlaceholderOnFuse, ARenameThatFailsRemovesOnlyOurPlaceholder)
{
    claim();
    const auto missing = mount.getChildFile ("missing.prj").getFullPathName();
    int error = 0;
    EXPECT_EQ (placeholder.renameOver (missing.toRawUTF8(), error), FileTools::MoveResult::kFailed);
    EXPECT_EQ (error, ENOENT);
    EXPECT_EQ (velio_test::namesIn (mount).joinIntoString (", "), "tempProject.prj");

    // Claimed again, and another program's file put in its place before the
    // removal.
    claim();
    const auto other = mount.getChildFile ("other.prj");
    ASSERT_TRUE (other.replaceWithText ("another program's project"));
    ASSERT_EQ (std::rename (other.getFullPathName().toRawUTF8(), name.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (placeholder.removeIfOurs());
    EXPECT_EQ (name.loadFileAsString(), "another program's project");
}

// Killed, or the computer off, between the claim and the rename: the name
// holds a placeholder, which the clean-up at the next start removes once it
// is old enough not to be a move under way; a user's files stay.
TEST_P (NamePlaceholderOnFuse, OneLeftByAProgramKilledBeforeTheRenameIsRemovedOnceOld)
{
    int ready[2] = {-1, -1};
    ASSERT_EQ (::pipe (ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        NamePlaceholder claimed;
        int error = 0;
        const bool made = claimed.claim (name.getFullPathName(), error) == NamePlaceholder::Claim::kClaimed;
        const char said = made ? 'y' : 'n';
        [[maybe_unused]] const auto written = ::write (ready[1], &said, 1);
        ::pause(); // where the rename would come
        ::_exit (0);
    }
    ::close (ready[1]);
    char said = 0;
    const auto got = ::read (ready[0], &said, 1);
    ::close (ready[0]);
    ::kill (child, SIGKILL);
    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_EQ (got, 1);
    ASSERT_EQ (said, 'y');
    ASSERT_TRUE (name.existsAsFile());

    const auto empty = mount.getChildFile ("Empty.prj");
    ASSERT_TRUE (empty.replaceWithText (""));
    const auto minimumAge = juce::RelativeTime::minutes (10);
    EXPECT_EQ (FileTools::removeLeftoversOfInterruptedMoves (mount, ".prj", minimumAge), 0)
        << "young: a move under way";
    EXPECT_TRUE (name.existsAsFile());

    const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    ASSERT_TRUE (name.setLastModificationTime (longAgo));
    ASSERT_TRUE (empty.setLastModificationTime (longAgo));
    LogCapture capture;
    EXPECT_EQ (FileTools::removeLeftoversOfInterruptedMoves (mount, ".prj", minimumAge), 1);
    EXPECT_TRUE (contains (capture.take(), ("Removed " + name.getFullPathName()).toStdString()));
    EXPECT_EQ (velio_test::namesIn (mount).joinIntoString (", "), "Empty.prj, tempProject.prj");
}

INSTANTIATE_TEST_SUITE_P (Cases, NamePlaceholderOnFuse,
                          testing::Values (ScopedFuseFat::Kind::kFat, ScopedFuseFat::Kind::kExfat),
                          [] (const auto& info) { return std::string (velio_test::nameOf (info.param)); });
