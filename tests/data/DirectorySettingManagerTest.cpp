/*
 * Checks how the data folder setting is loaded when the manager is created, changed while it runs,
 * and written to disk when it is deleted. Getting the instance stands for a program start and
 * deleting it for a quit, so a test can play several sessions in a row. Most expectations compare
 * the manager's fields, the settings file and the captured log. The fixture works on the very path
 * the manager reports for its settings file, so a test prepares that file before it first asks for
 * the instance.
 */
#include "ProjectDataTestSupport.h"

#include "data/DirectorySettingManager.h"
#include "foundation/NamePlaceholder.h"
#include "foundation/ValueTreeTools.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace velio_test;

namespace
{
// Each test starts with no settings file and no default data folder, and
// creates the manager itself.
class DirectorySettingManagerTest : public ::testing::Test
{
protected:
    DirectorySettingManagerTest()
    {
        settingsFile.deleteFile();
        defaultFolder.deleteRecursively();
    }

    // The manager goes first because deleting it writes the settings file; in the other order that
    // file would be left behind for the next test. Where a test has already deleted the manager,
    // the pointer is null and the delete does nothing.
    ~DirectorySettingManagerTest() override
    {
        delete DirectorySettingManager::getInstanceWithoutCreating();
        settingsFile.deleteFile();
        folder.deleteRecursively();
    }

    // Puts a tree on disk as an earlier session would have left it. A failed ASSERT here returns
    // from this helper alone, and the calling test runs on.
    void writeSettings (const juce::ValueTree& tree)
    {
        ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
        juce::FileOutputStream out (settingsFile);
        ASSERT_TRUE (out.openedOk());
        // A JUCE file stream opens an existing file at its end, so without the rewind and truncate
        // the new tree would follow the old bytes.
        out.setPosition (0);
        out.truncate();
        tree.writeToStream (out);
    }

    juce::String storedDataDirectory()
    {
        return infra::ValueTreeTools::fileToValueTree (settingsFile)[DirectorySetting::dataDirectory_ID()].toString();
    }

    // Declared first, so JUCE is up before the other members are built and shuts down after they
    // are gone. The manager is deleted in the destructor's body, still within that span.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File settingsFile = DirectorySettingManager::dirSettingFile();
    const juce::File defaultFolder =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("ORVELD/VELIO");
    const juce::File folder = makeUniqueTempFolder ("velio-dirsetting");
};

// Keeps copies of the two paths, since the references belong to the caller, and counts calls so
// that a repeated announcement shows up.
class AnnouncementCounter : public IDirectorySettingListener
{
public:
    void directorySettingChanged (const DirectorySetting& current, const DirectorySetting& previous) override
    {
        ++calls;
        lastCurrent = current.dataDirectory;
        lastPrevious = previous.dataDirectory;
    }
    int calls = 0;
    juce::String lastCurrent, lastPrevious;
};
} // namespace

TEST_F (DirectorySettingManagerTest, KeepsTheSettingsFileInTheApplicationsFolder)
{
    EXPECT_EQ (settingsFile, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                 .getChildFile ("ORVELD/VELIO Manager/DirectorySetting.bin"));
    EXPECT_EQ (DirectorySetting().dataDirectory, defaultFolder.getFullPathName());
}

TEST_F (DirectorySettingManagerTest, FirstStartUsesAndCreatesTheDefaultFolderSilentlyAndQuitWritesIt)
{
    // Capturing starts before the manager exists, so that lines logged by its constructor count
    // too.
    LogCapture log;
    auto* manager = DirectorySettingManager::getInstance();

    EXPECT_EQ (manager->current.dataDirectory, defaultFolder.getFullPathName());
    // With nothing stored, both settings start out equal; previous is not left empty.
    EXPECT_EQ (manager->previous.dataDirectory, defaultFolder.getFullPathName());
    EXPECT_TRUE (defaultFolder.isDirectory());
    EXPECT_EQ (log.logFileText(), "");

    delete manager;
    ASSERT_TRUE (settingsFile.existsAsFile());
    EXPECT_EQ (storedDataDirectory(), defaultFolder.getFullPathName());
}

TEST_F (DirectorySettingManagerTest, AChosenFolderIsWrittenAtQuitInTheBareFormAndUsedAtTheNextStart)
{
    const auto chosen = folder.getChildFile ("chosen");
    auto* manager = DirectorySettingManager::getInstance();
    ASSERT_TRUE (manager->setDataDirectory (chosen.getFullPathName()));
    EXPECT_EQ (manager->getDataDirectory(), chosen.getFullPathName());
    delete manager;

    // The bare form: exactly the framework's own bytes of the tree.
    juce::ValueTree expected (DirectorySetting::messageTypeId());
    expected.setProperty (DirectorySetting::dataDirectory_ID(), chosen.getFullPathName(), nullptr);
    juce::MemoryOutputStream bytes;
    expected.writeToStream (bytes);
    // Comparing whole bytes, not the decoded tree, also catches a header, compression or trailing
    // data around the tree.
    EXPECT_EQ (wholeFile (settingsFile), bytes.getMemoryBlock());
    EXPECT_FALSE (settingsFile.getSiblingFile (".DirectorySetting.bin").exists());

    // The earlier delete cleared the singleton, so this builds a new manager that must read the
    // path back from the file.
    manager = DirectorySettingManager::getInstance();
    EXPECT_EQ (manager->current.dataDirectory, chosen.getFullPathName());
    EXPECT_TRUE (chosen.isDirectory());

    // Quitting again replaces the existing file, and no sibling is left over.
    const auto other = folder.getChildFile ("other");
    ASSERT_TRUE (manager->setDataDirectory (other.getFullPathName()));
    delete manager;
    EXPECT_EQ (storedDataDirectory(), other.getFullPathName());
    EXPECT_FALSE (settingsFile.getSiblingFile (".DirectorySetting.bin").exists());
}

TEST_F (DirectorySettingManagerTest, AnyValidTreeIsDecodedAndAMissingFolderIsCreatedWithItsParents)
{
    // Another type, and a last name with a dot in it.
    const auto stored = folder.getChildFile ("a/b/c.d");
    // The tree's type is not what decides; the property name is, and it is spelled out here so
    // that renaming the identifier, which would orphan stored settings, fails the test.
    juce::ValueTree tree ("SomethingElse");
    tree.setProperty ("dataDirectory", stored.getFullPathName(), nullptr);
    writeSettings (tree);

    auto* manager = DirectorySettingManager::getInstance();

    EXPECT_EQ (manager->current.dataDirectory, stored.getFullPathName());
    EXPECT_TRUE (stored.isDirectory());
}

// A copy that ended midway leaves a hidden part file in the data folder, or
// on FAT and exFAT through FUSE a placeholder under the project's name; the
// next start removes them once they are old enough not to be a copy under
// way, and never a user's file.
TEST_F (DirectorySettingManagerTest, AStartRemovesWhatAnOldInterruptedCopyLeftAndKeepsTheRest)
{
    const auto stored = folder.getChildFile ("data");
    juce::ValueTree tree (DirectorySetting::messageTypeId());
    tree.setProperty (DirectorySetting::dataDirectory_ID(), stored.getFullPathName(), nullptr);
    writeSettings (tree);
    ASSERT_TRUE (stored.createDirectory());
    const auto old = stored.getChildFile (".Song_20240305_140327.prj.part-5e1f");
    const auto young = stored.getChildFile (".Song_20240305_140328.prj.part-77aa01");
    const auto oldPlaceholder = stored.getChildFile ("Song_20240305_140329.prj");
    const auto youngPlaceholder = stored.getChildFile ("Song_20240305_140330.prj");
    const auto usersEmptyFile = stored.getChildFile ("Empty.prj");
    ASSERT_TRUE (old.replaceWithText ("partial"));
    ASSERT_TRUE (young.replaceWithText ("being written"));
    // Claiming writes the marker file, which stays after the placeholder object is gone; the
    // checks on its size and removal below depend on that.
    for (const auto& name : {oldPlaceholder, youngPlaceholder})
    {
        infra::NamePlaceholder placeholder;
        int error = 0;
        ASSERT_EQ (placeholder.claim (name.getFullPathName(), error), infra::NamePlaceholder::Claim::kClaimed);
    }
    ASSERT_TRUE (usersEmptyFile.replaceWithText (""));
    const auto age = DirectorySettingManager::kLeftoverFileAge + juce::RelativeTime::minutes (1);
    // Ages are set last, since writing a file renews its time. The user's empty file is made old
    // as well, so its age cannot be what spares it: it must be told from a placeholder by its
    // content.
    for (const auto& file : {old, oldPlaceholder, usersEmptyFile})
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - age));

    LogCapture log;
    DirectorySettingManager::getInstance();

    EXPECT_FALSE (old.exists());
    EXPECT_EQ (log.logFileCount ("Removed " + old.getFullPathName()), 1) << log.logFileText();
    EXPECT_EQ (young.loadFileAsString(), "being written");
    EXPECT_FALSE (oldPlaceholder.exists());
    EXPECT_EQ (log.logFileCount ("Removed " + oldPlaceholder.getFullPathName()), 1) << log.logFileText();
    EXPECT_EQ (youngPlaceholder.getSize(), (juce::int64) infra::NamePlaceholder::kMarkerBytes);
    EXPECT_TRUE (usersEmptyFile.existsAsFile());
}

// One damaged settings file: its raw bytes and the log texts that must each appear exactly once.
struct UnusableCase
{
    const char* description;
    juce::MemoryBlock content;
    std::vector<const char*> logged;
};

TEST_F (DirectorySettingManagerTest, AnUnusableFileGivesTheDefaultWithALogLine)
{
    static constexpr const char* kNoTree = "DirectorySettingManager::DirectorySettingManager() - tree.isValid()";
    // Builds a well-formed tree around any value, so that loading gets past the tree check and
    // fails on the value itself.
    auto treeBytes = [] (const juce::var& value)
    {
        juce::ValueTree tree (DirectorySetting::messageTypeId());
        tree.setProperty (DirectorySetting::dataDirectory_ID(), value, nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    };

    // The cases fail one check later each: header, tree, string type, acceptable path. Zero bytes
    // log two lines, because after the short header read there is no valid tree either. The number
    // 5 keeps its integer type through the stream, so it is not taken for the text "5".
    const UnusableCase cases[] = {
        {"zero bytes", {}, {"fin->read (header, 4)==4", kNoTree}},
        {"no value tree", juce::MemoryBlock ("\x01\x02\x03\x04\x05\x06", 6), {kNoTree}},
        {"a number", treeBytes (5), {"src.isString()"}},
        {"a relative path", treeBytes ("relative/folder"), {"isAcceptableDataDirectory"}},
        {"an empty path", treeBytes (""), {"isAcceptableDataDirectory"}},
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
        // replaceWithData would delete the file for zero bytes.
        settingsFile.deleteFile();
        ASSERT_TRUE (settingsFile.create());
        ASSERT_TRUE (settingsFile.appendData (c.content.getData(), c.content.getSize()));
        // Proves that the zero-byte case really has an empty file in place, which is not the same
        // as having none.
        ASSERT_EQ (settingsFile.getSize(), (juce::int64) c.content.getSize());

        // A new capture for each case, so that counts do not add up over the loop.
        LogCapture log;
        auto* manager = DirectorySettingManager::getInstance();

        EXPECT_EQ (manager->current.dataDirectory, defaultFolder.getFullPathName()) << c.description;
        EXPECT_TRUE (defaultFolder.isDirectory()) << c.description;
        for (const auto* text : c.logged)
            EXPECT_EQ (log.logFileCount (text), 1) << c.description << ": " << text << "\n" << log.logFileText();

        // The file is rewritten at quit with the default.
        delete manager;
        EXPECT_EQ (storedDataDirectory(), defaultFolder.getFullPathName()) << c.description;
    }
}

TEST_F (DirectorySettingManagerTest, RefusesToSetAFolderThatIsNotAnAbsolutePath)
{
    LogCapture log;
    auto* manager = DirectorySettingManager::getInstance();

    EXPECT_FALSE (manager->setDataDirectory (""));
    EXPECT_FALSE (manager->setDataDirectory ("relative"));
    EXPECT_EQ (manager->getDataDirectory(), defaultFolder.getFullPathName());
    // One line for each refused call, the empty path and the relative one.
    EXPECT_EQ (log.logFileCount ("isAcceptableDataDirectory (path)"), 2);
}

TEST_F (DirectorySettingManagerTest, AnnouncesCurrentWithPreviousAndThenRemembersCurrent)
{
    auto* manager = DirectorySettingManager::getInstance();
    AnnouncementCounter listener;
    manager->listeners.add (&listener);

    manager->setDataDirectory ("/tmp/x");
    manager->directorySettingChanged();
    // Setting the folder does not announce by itself: after both calls the count is 1. The
    // listener sees "/tmp/x" with the default folder as previous, and only afterwards does
    // previous become "/tmp/x".
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.lastCurrent, "/tmp/x");
    EXPECT_EQ (listener.lastPrevious, defaultFolder.getFullPathName());
    EXPECT_EQ (manager->previous.dataDirectory, "/tmp/x");

    // The listener lives on this test's stack while the manager lasts until the fixture's
    // destructor, so it must be taken off the list here.
    manager->listeners.remove (&listener);
}

TEST (DirectorySetting, CopiesResetsAndDescribesItsFolder)
{
    LogCapture log;
    DirectorySetting a, b;
    a.dataDirectory = "/one";
    b.copyFrom (a, true);
    EXPECT_EQ (b.dataDirectory, "/one");

    b.reset (true);
    EXPECT_EQ (b.dataDirectory, DirectorySetting::getDefault_dataDirectory());

    const auto tree = a.toValueTree (true);
    EXPECT_EQ (tree.getType(), DirectorySetting::messageTypeId());
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ (tree.getNumChildren(), 0);
    EXPECT_EQ (tree[DirectorySetting::dataDirectory_ID()], juce::var ("/one"));
    // Copying, resetting and converting must all pass without a log line; the refused copy below
    // is the first to write one.
    EXPECT_EQ (log.logFileText(), "");

    // The binder itself: its description, and a copy from nowhere refused.
    struct WithBinder : DirectorySetting
    {
        // Reaches the binder through a derived type; the first entry is the one for dataDirectory.
        IFunction& binder() { return *functions.getFirst(); }
    } c;
    c.dataDirectory = "/two";
    EXPECT_EQ (c.binder().asString(), "dataDirectory = /two");
    c.binder().copyFrom (nullptr);
    EXPECT_EQ (c.dataDirectory, "/two");
    EXPECT_EQ (log.logFileCount ("Function::copyFrom(const infra::ValueTreeConvertible"), 1) << log.logFileText();
    // The line must end right after the name of the failed condition, with CR LF as its line
    // ending.
    EXPECT_TRUE (log.logFileText().contains (") - p\r\n")) << log.logFileText();
}
