// The PROJECT page where the computer's disk, not the device, fails a copy,
// and where another program changes a project file while it is copied.
#include "ProjectViewFixture.h"

#include "tests/support/FileChanges.h"
#include "tests/support/ScopedTmpfs.h"
#include "tests/support/VelioDeviceModel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velio_test;
using Seen = DialogAnswerer::Seen;
using Reply = VelioDeviceModel::Reply;

namespace
{
// 100 KB of project: more than the 64 KB tmpfs of the full-disk cases holds.
constexpr int kPatterns = 24;
constexpr juce::uint8 kProjectId = 1;
// Pattern blocks the device has when a file changes during its copy to it.
constexpr int kSentBefore = 13;

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

class ProjectViewStorageTest : public ProjectViewFixture
{
protected:
    // Every file and folder in the folder, hidden ones included.
    static juce::Array<juce::File> everythingIn (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    }

    juce::File currentDataFolder() const
    {
        return juce::File (DirectorySettingManager::getInstance()->getDataDirectory());
    }

    // The device holds one project of kPatterns patterns, listed and selected.
    bool deviceProjectSelected()
    {
        if (! connect())
            return false;
        model.addProject (VelioDeviceModel::makeProject (kProjectId, "Song", kPatterns));
        return deviceHas (model.projectList(), 1) && selectDeviceProject (kProjectId);
    }

    // Copies the selected device project and waits until the copy and every
    // dialog it opened are over.
    bool copyFromDevice()
    {
        const int before = model.requestCount (VelioDeviceModel::kProjectFromDevice);
        view->onImportButton();
        return waitUntil ([&] { return model.requestCount (VelioDeviceModel::kProjectFromDevice) > before; }) &&
               settled();
    }

    // Starts the copy of a project file holding image to the device, which
    // holds its answer to pattern block kSentBefore until releaseHeld(), and
    // waits until that block is sent. The file is left in file.
    bool copyToDeviceHeldAtABlock (const juce::MemoryBlock& image, juce::File& file)
    {
        file = dataFolder.getChildFile ("Song.prj");
        if (! file.replaceWithData (image.getData(), image.getSize()) || ! connect() || ! pcTableShows (1) ||
            ! selectPcProject ("Song"))
            return false;
        model.script (VelioDeviceModel::kProjectToDevice, 1 + kSentBefore, Reply::heldUntilReleased());
        view->onExportButton();
        return waitUntil ([&] { return model.requestCount (VelioDeviceModel::kProjectToDevice) == 1 + kSentBefore; },
                          10000);
    }

    // Lets the held copy go on and waits until it ended and its dialogs are over.
    bool releaseTheCopy()
    {
        model.releaseHeld();
        if (! waitUntil ([this] { return model.exportClosing() != -1; }, 10000) || ! settled())
            return false;
        deliverPendingMessages();
        return true;
    }

    VelioDeviceModel model{sim};
};

//==============================================================================
// Storage faults during a copy from the device

struct StorageCase
{
    const char* name;
    const char* message; // the one dialog of the failed copy
    bool needsRoot;
    // Makes the fault; returns what takes it away again. Sets skip when the
    // fault cannot be made here.
    std::function<std::function<void()> (ProjectViewStorageTest&, const juce::File& dataFolder, std::string& skip)>
        makeFault;
};

const StorageCase kStorageCases[] = {
    {"TheTemporaryFileIsAFolder", "Could not save this project. The Temp folder cannot be written.", false,
     [] (ProjectViewStorageTest&, const juce::File&, std::string&) -> std::function<void()>
     {
         const auto temp = ProjectDataManager::dirTempFile();
         temp.deleteFile();
         temp.createDirectory();
         return [temp] { temp.deleteRecursively(); };
     }},
    {"TheTempFolderIsAFile", "Could not save this project. The Temp folder cannot be written.", false,
     [] (ProjectViewStorageTest&, const juce::File&, std::string&) -> std::function<void()>
     {
         const auto folder = ProjectDataManager::dirTempFile().getParentDirectory();
         folder.deleteRecursively();
         folder.replaceWithText ("not a folder");
         return [folder] { folder.deleteFile(); };
     }},
    {"TheDataFoldersParentIsAFile", "Could not save this project. The data folder cannot be written.", false,
     [] (ProjectViewStorageTest&, const juce::File& data, std::string&) -> std::function<void()>
     {
         const auto blocker = data.getSiblingFile ("blocker");
         blocker.replaceWithText ("not a folder");
         DirectorySettingManager::getInstance()->setDataDirectory (blocker.getChildFile ("data").getFullPathName());
         return [blocker] { blocker.deleteFile(); };
     }},
    {"TheDataFolderIsReadOnly", "Could not save this project. The data folder cannot be written.", false,
     [] (ProjectViewStorageTest&, const juce::File& data, std::string& skip) -> std::function<void()>
     {
         if (! runsAsRoot())
         {
             // Without root a folder without write permission will do.
             ::chmod (data.getFullPathName().toRawUTF8(), 0555);
             return [data] { ::chmod (data.getFullPathName().toRawUTF8(), 0755); };
         }
         // Root writes through permissions: a read-only file system.
         auto disk = std::make_shared<ScopedTmpfs> (data, "64k", true);
         if (! disk->isMounted())
             skip = disk->whyNot();
         return [disk] { disk->unmount(); };
     }},
    {"TheDataFolderIsFull", "Could not save this project. There is no room left in the data folder.", true,
     [] (ProjectViewStorageTest&, const juce::File& data, std::string& skip) -> std::function<void()>
     {
         auto disk = std::make_shared<ScopedTmpfs> (data, "64k");
         if (! disk->isMounted())
             skip = disk->whyNot();
         return [disk] { disk->unmount(); };
     }},
    {"TheTempFolderIsFull", "Could not save this project. There is no room left in the Temp folder.", true,
     [] (ProjectViewStorageTest&, const juce::File&, std::string& skip) -> std::function<void()>
     {
         auto disk = std::make_shared<ScopedTmpfs> (ProjectDataManager::dirTempFile().getParentDirectory(), "64k");
         if (! disk->isMounted())
             skip = disk->whyNot();
         return [disk] { disk->unmount(); };
     }},
};

void PrintTo (const StorageCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProjectViewStorageFault : public ProjectViewStorageTest, public ::testing::WithParamInterface<StorageCase>
{
};
} // namespace

TEST_P (ProjectViewStorageFault, NamesTheFolderLeavesNoFileAndTheNextCopyWorks)
{
    const auto& c = GetParam();
    if (c.needsRoot && ! runsAsRoot())
        GTEST_SKIP() << "a full disk is a tmpfs, which needs root";
    ASSERT_TRUE (deviceProjectSelected());
    // A copy has run before, so the Temp folder is there as in daily use.
    ASSERT_TRUE (copyFromDevice());
    for (auto& f : everythingIn (dataFolder))
        ASSERT_TRUE (f.deleteFile());
    dialogs.seen.clear();

    std::string skip;
    auto undo = c.makeFault (*this, dataFolder, skip);
    if (! skip.empty())
        GTEST_SKIP() << skip;

    ASSERT_TRUE (copyFromDevice());
    EXPECT_EQ (dialogs.seen, (std::vector<Seen>{{"", c.message}})) << "the disk is named, not the device";
    EXPECT_TRUE (everythingIn (currentDataFolder()).isEmpty()) << "not even a partial or hidden file";
    EXPECT_TRUE (model.project (kProjectId).has_value()) << "the device keeps its project";
    undo();

    dialogs.seen.clear();
    ASSERT_TRUE (copyFromDevice());
    EXPECT_TRUE (dialogs.seen.empty());
    const auto files = everythingIn (currentDataFolder());
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (wholeFile (files[0]), model.project (kProjectId)->fileImage());
}

INSTANTIATE_TEST_SUITE_P (Cases, ProjectViewStorageFault, ::testing::ValuesIn (kStorageCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// A project file changed by another program during its copy to the device

namespace
{
struct ChangeCase
{
    const char* name;
    // Gives the file new contents of the same size.
    void (*change) (const juce::File& file, const juce::MemoryBlock& contents);
};

// Writes contents over the file from byte offset on, in place.
void rewriteInPlaceFrom (const juce::File& file, const juce::MemoryBlock& contents, size_t offset)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    const auto bytes = contents.getSize() - offset;
    EXPECT_EQ (::pwrite (fd, static_cast<const char*> (contents.getData()) + offset, bytes, (off_t) offset),
               (ssize_t) bytes);
    ::close (fd);
}

void rewriteInPlace (const juce::File& file, const juce::MemoryBlock& contents)
{
    rewriteInPlaceFrom (file, contents, 0);
}

void replaceByARename (const juce::File& file, const juce::MemoryBlock& contents)
{
    const auto sibling = file.getSiblingFile ("new.part");
    ASSERT_TRUE (sibling.replaceWithData (contents.getData(), contents.getSize()));
    ASSERT_EQ (std::rename (sibling.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
}

const ChangeCase kChangeCases[] = {
    {"RewrittenInPlace", &rewriteInPlace},
    {"ReplacedByARename", &replaceByARename},
    // Its times look untouched; only its change time tells.
    {"RewrittenInPlaceWithItsTimesSetBack", [] (const juce::File& f, const juce::MemoryBlock& contents)
     { velio_test::withTimesSetBack (f, [&] { rewriteInPlace (f, contents); }); }},
    // Every block sent so far is still in the file: what the device would
    // get on is the rest of another project.
    {"ItsUnsentBlocksRewrittenWithItsTimesSetBack",
     [] (const juce::File& f, const juce::MemoryBlock& contents)
     {
         const auto firstUnsent = (size_t) VelioDeviceModel::kBlockBytes * (1 + kSentBefore);
         velio_test::withTimesSetBack (f, [&] { rewriteInPlaceFrom (f, contents, firstUnsent); });
     }},
};

// A project file of kPatterns patterns, each block unlike the others.
juce::MemoryBlock projectImage (int salt)
{
    auto image = projectBlock ("Song", kPatterns);
    for (int p = 0; p < kPatterns; ++p)
    {
        const auto block = VelioDeviceModel::makePatternBlock (salt + p);
        image.append (block.getData(), block.getSize());
    }
    return image;
}

void PrintTo (const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProjectViewFileChanged : public ProjectViewStorageTest, public ::testing::WithParamInterface<ChangeCase>
{
};
} // namespace

TEST_P (ProjectViewFileChanged, AfterPartOfItsCopyReachesTheDeviceWholeOrNotAtAll)
{
    const auto original = projectImage (1);
    juce::File file;
    // The device holds its answer to pattern block 13 until the file changed.
    ASSERT_TRUE (copyToDeviceHeldAtABlock (original, file));
    GetParam().change (file, projectImage (100));
    ASSERT_TRUE (releaseTheCopy());

    const auto stored = model.projects();
    if (! stored.empty())
    {
        ASSERT_EQ (stored.size(), 1u);
        EXPECT_EQ (stored[0].fileImage(), original) << "the device holds a project made of two files";
    }
    EXPECT_EQ (model.exportClosing(), 1) << "the copy was aborted";
    EXPECT_EQ (dialogs.seen, (std::vector<Seen>{{"", "Could not read this project file."}}));
}

INSTANTIATE_TEST_SUITE_P (Cases, ProjectViewFileChanged, ::testing::ValuesIn (kChangeCases),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
class ProjectViewFileMetadataChanged : public ProjectViewStorageTest,
                                       public ::testing::WithParamInterface<MetadataChange>
{
};
} // namespace

TEST_P (ProjectViewFileMetadataChanged, DuringItsCopyTheDeviceStillGetsTheWholeFile)
{
    const auto original = projectImage (1);
    juce::File file;
    ASSERT_TRUE (copyToDeviceHeldAtABlock (original, file));
    const auto before = statusOf (file);
    const int error = GetParam().make (file);
    const bool metadataAlone = onlyTheChangeTimeMoved (before, statusOf (file));
    ASSERT_TRUE (releaseTheCopy());
    if (error == ENOTSUP)
        GTEST_SKIP() << "the file system of " << dataFolder.getFullPathName() << " cannot take this change";
    ASSERT_EQ (error, 0) << std::strerror (error);
    ASSERT_TRUE (metadataAlone) << "the change moved the change time and nothing else";

    // What went out: the file's blocks, every one, in the file's order.
    const auto received = model.receivedExportBlocks();
    ASSERT_EQ (received.size(), (size_t) (1 + kPatterns));
    for (size_t n = 0; n < received.size(); ++n)
        EXPECT_TRUE (received[n] == juce::MemoryBlock (static_cast<const char*> (original.getData()) +
                                                           n * VelioDeviceModel::kBlockBytes,
                                                       (size_t) VelioDeviceModel::kBlockBytes))
            << "block " << n;
    EXPECT_EQ (model.exportClosing(), 0) << "the copy was finished";
    const auto stored = model.projects();
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_TRUE (stored[0].fileImage() == original);
    EXPECT_TRUE (dialogs.seen.empty());
}

INSTANTIATE_TEST_SUITE_P (Cases, ProjectViewFileMetadataChanged, ::testing::ValuesIn (metadataChanges()),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Rename and delete in a data folder that may not be changed

TEST_F (ProjectViewStorageTest, PcRenameAndDeleteInAReadOnlyDataFolderSayTheFileCannotBeChanged)
{
    std::unique_ptr<ScopedTmpfs> disk;
    if (runsAsRoot())
    {
        disk = std::make_unique<ScopedTmpfs> (dataFolder, "256k");
        if (! disk->isMounted())
            GTEST_SKIP() << disk->whyNot();
    }
    const auto file = writeProjectFile (dataFolder, "Song.prj", "Song", 1);
    const auto before = wholeFile (file);
    if (disk != nullptr)
        ASSERT_TRUE (disk->remountReadOnly());
    else
        ASSERT_EQ (::chmod (dataFolder.getFullPathName().toRawUTF8(), 0555) |
                       ::chmod (file.getFullPathName().toRawUTF8(), 0444),
                   0);
    ASSERT_TRUE (pcTableShows (1));

    ASSERT_TRUE (selectPcProject ("Song"));
    dialogs.then (DialogAnswerer::rename ("New name"));
    view->onRenamePcProjectButton();
    ASSERT_TRUE (settled());

    ASSERT_TRUE (selectPcProject ("Song"));
    view->onDeletePcProjectButton(); // the question is answered OK
    ASSERT_TRUE (settled());

    EXPECT_EQ (dialogs.seen, (std::vector<Seen>{
                                 {"Rename Project", ""},
                                 {"Rename Project", "Could not rename this project. The file could not be written."},
                                 {"Delete Project", "Deleting project Song. Are you sure?"},
                                 {"Delete Project", "Could not delete this project. The file could not be deleted."}}));
    EXPECT_EQ (wholeFile (file), before);

    if (disk == nullptr)
        ::chmod (dataFolder.getFullPathName().toRawUTF8(), 0755);
}
