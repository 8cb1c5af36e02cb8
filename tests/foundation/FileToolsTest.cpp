#include "FoundationTestSupport.h"

#include "foundation/FileTools.h"

#include <unistd.h>

using infra::FileTools;
using velio::test::contains;
using velio::test::DebugOutputCapture;
using velio::test::TempFolder;

namespace
{
void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

void makeSymlink (const juce::File& target, const juce::File& link)
{
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}

class FileToolsInTempFolder : public testing::Test
{
protected:
    TempFolder temp;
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

    EXPECT_FALSE (FileTools::createParents (temp / "blocker/sub", false));
    EXPECT_FALSE (FileTools::createParents (temp / "blocker", false));
    EXPECT_TRUE ((temp / "blocker").existsAsFile());
}

TEST_F (FileToolsInTempFolder, CreateParentsOnAnEmptyPathLogsAndFails)
{
    DebugOutputCapture capture;
    EXPECT_FALSE (FileTools::createParents (juce::File(), false));
    const auto output = capture.take();

    EXPECT_TRUE (contains (output, "infra::FileTools::createParents"));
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
    const auto target = temp / "a/b/c/x.bin";

    ASSERT_TRUE (FileTools::createAnyhow (target, false));
    EXPECT_TRUE ((temp / "a").isDirectory());
    EXPECT_TRUE ((temp / "a/b").isDirectory());
    EXPECT_TRUE ((temp / "a/b/c").isDirectory());
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (target.getSize(), 0);

    target.replaceWithText ("some content");
    ASSERT_GT (target.getSize(), 0);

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

    EXPECT_TRUE (FileTools::createAnyhow (folder, false));
    EXPECT_EQ (folder.getChildFile ("kept.prj").loadFileAsString(), "project");
    EXPECT_TRUE (folder.getChildFile ("sub").isDirectory());
}

TEST_F (FileToolsInTempFolder, CreateAnyhowFailsWhenAFolderHoldsTheFilesName)
{
    const auto target = temp / "data.bin";
    target.createDirectory();
    target.getChildFile ("inside.txt").replaceWithText ("keep me");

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

    EXPECT_TRUE (FileTools::moveAnyhow (destination, source, false));
    EXPECT_EQ (destination.loadFileAsString(), "midi");
    EXPECT_FALSE (source.exists());
}

TEST_F (FileToolsInTempFolder, MoveAnyhowReplacesAnExistingDestinationFile)
{
    const auto source = temp / "source.prj";
    const auto destination = temp / "dest.prj";
    source.replaceWithText ("new content");
    destination.replaceWithText ("old content that is longer");

    EXPECT_TRUE (FileTools::moveAnyhow (destination, source, false));
    EXPECT_EQ (destination.loadFileAsString(), "new content");
    EXPECT_FALSE (source.exists());
}

TEST_F (FileToolsInTempFolder, MoveAnyhowOfAMissingSourceFailsAndKeepsTheDestination)
{
    const auto destination = temp / "dest.prj";
    destination.replaceWithText ("good file");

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
TEST_F (FileToolsInTempFolder, DeleteWithSyncReportsWhetherTheFileIsGone)
{
    const auto file = temp / "gone.txt";
    file.replaceWithText ("x");
    EXPECT_TRUE (FileTools::deleteWithSync (file));
    EXPECT_FALSE (file.exists());

    EXPECT_TRUE (FileTools::deleteWithSync (temp / "never-there.txt"));

    const auto full = temp / "full";
    full.getChildFile ("child.txt").create();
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
    makeSymlink (temp / "nowhere", root.getChildFile ("dangling"));

    FileTools::deleteAllWithSync (root);

    EXPECT_FALSE (root.exists());
    EXPECT_FALSE (root.isSymbolicLink());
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

    FileTools::deleteAllWithSync (link);

    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_EQ ((temp / "outside/precious.txt").loadFileAsString(), "precious");
}
