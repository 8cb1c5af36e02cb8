/*
 * Checks the pattern manager from the device's pattern info through to the files it makes:
 * decoding the info, naming rendering files, clearing old ones, and converting between 4096-byte
 * pattern blocks and MIDI files. updateInfo() supplies the track, pattern and controller numbers
 * that createSmf(), writeSmf() and convertSmfToPattern() then use, so those tests call it first.
 * The bar lengths are separate members that a test sets by hand, importLengthBars for writing MIDI
 * and exportLengthBars for reading it. Expected results are written out as bytes, so a change of
 * either format shows up here.
 */
#include "data/PatternDataManager.h"

#include "data/PatternInfoBlock.h"
#include "engine/PatternData.h"

#include "SmfTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace velio_test;

namespace
{
/** A manager over a temporary folder of its own, its thread not started. */
struct PatternDataManagerTest : ::testing::Test
{
    // The order matters: the manager needs tempFolder, which needs temp. Destruction runs
    // backwards, so the manager is gone before its folder is removed.
    ScopedTempFolder temp;
    juce::File tempFolder = temp.get().getChildFile ("Temp");
    std::unique_ptr<PatternDataManager> manager = std::make_unique<PatternDataManager> (-1, tempFolder);
};

// Builds an info answer from one int per byte, so values above 127 can be written without casts;
// 200 is stored as 0xC8.
juce::MemoryBlock patternInfo (std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;
    for (int b : bytes)
        block.append (&b, 1); // little-endian host: the low byte
    return block;
}

// A block of full size that is zero apart from its first four bytes, so the signature is what
// decides the outcome. The text must have at least four characters; its terminator is not copied.
juce::MemoryBlock blockWithVersion (const char* signature)
{
    juce::MemoryBlock block (4096, true);
    std::memcpy (block.getData(), signature, 4);
    return block;
}

Bytes fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* p = static_cast<const juce::uint8*> (data.getData());
    return Bytes (p, p + data.getSize());
}
} // namespace

TEST_F (PatternDataManagerTest, AFreshManagerKnowsNoPattern)
{
    EXPECT_EQ (manager->trackNumber.load(), -1);
    EXPECT_EQ (manager->patternNumber.load(), -1);
    for (auto& cc : manager->ccNumbers)
        EXPECT_EQ (cc.load(), 0);
    for (auto& word : manager->trackSettings)
        EXPECT_EQ (word.load(), 0);
    EXPECT_EQ (manager->importLengthBars.load(), 0);
    EXPECT_EQ (manager->exportLengthBars.load(), 0);
}

TEST_F (PatternDataManagerTest, UpdateInfoKeepsTheTwentyByteAnswer)
{
    // Byte 0 is the track, byte 1 the pattern and bytes 2 to 6 the five controller numbers. Byte
    // 7, here 0xEE, shows up in none of the values checked. From byte 8 on follow six 16-bit words
    // with the high byte first: 0x12, 0x34 gives 0x1234.
    manager->updateInfo (patternInfo (
        {3, 12, 74, 1, 7, 200, 0, 0xEE, 0x12, 0x34, 0x00, 0x01, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0xAB, 0xCD}));
    EXPECT_EQ (manager->trackNumber.load(), 3);
    EXPECT_EQ (manager->patternNumber.load(), 12);
    const int cc[] = {74, 1, 7, 200, 0};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (manager->ccNumbers[k].load(), cc[k]);
    const juce::uint16 words[] = {0x1234, 0x0001, 0xFFFE, 0x8000, 0x0000, 0xABCD};
    for (int w = 0; w < 6; ++w)
        EXPECT_EQ (manager->trackSettings[w].load(), words[w]);

    // A short answer is not read at all.
    manager->updateInfo (patternInfo ({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
    // The answer above has 19 bytes, one too few, so none of its nines may have arrived.
    EXPECT_EQ (manager->trackNumber.load(), 3);
    EXPECT_EQ (manager->trackSettings[0].load(), 0x1234);

    manager->resetNumber();
    EXPECT_EQ (manager->trackNumber.load(), -1);
    EXPECT_EQ (manager->patternNumber.load(), -1);
    // A reset forgets the track and pattern numbers but leaves the controller numbers as they
    // were.
    EXPECT_EQ (manager->ccNumbers[0].load(), 74);
}

TEST (PatternDataManagerVersion, IsTheCharacterThree)
{
    // The character, not the number 3: it is compared with the fourth byte of a block, as in
    // "seq3".
    EXPECT_EQ (PatternDataManager::getPatternDataVersion(), '3');
}

TEST (PatternDataManagerFolders, TheTemporaryFolderLiesInTheApplicationDataFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("ORVELD/VELIO Manager/Temp");
    EXPECT_EQ (PatternDataManager::dirTemp(), expected);
}

TEST (PatternDataManagerFolders, CreatingTheManagerClearsOnlyTheRenderingFolders)
{
    ScopedTempFolder temp;
    const auto tempFolder = temp.get().getChildFile ("Temp");
    // Two renderings in subfolders, one of them nested a level deeper, and a project file directly
    // in the temporary folder. The subfolders must go with all they contain, while the file must
    // stay untouched.
    const auto oldRendering = tempFolder.getChildFile ("1f2e3d/TRK00_PTN00_20240101_000000.mid");
    const auto nested = tempFolder.getChildFile ("abc/def/x.mid");
    const auto project = tempFolder.getChildFile ("tempProject.prj");
    ASSERT_TRUE (oldRendering.create().wasOk());
    ASSERT_TRUE (nested.create().wasOk());
    ASSERT_TRUE (project.replaceWithText ("arriving"));

    // The constructor does the clearing. With 0 in place of the fixture's -1 the thread is started
    // as well.
    PatternDataManager manager (0, tempFolder);
    EXPECT_TRUE (manager.isThreadRunning());
    EXPECT_EQ (manager.getThreadName(), "PatternDataManager");
    EXPECT_FALSE (oldRendering.getParentDirectory().exists());
    EXPECT_FALSE (nested.getParentDirectory().getParentDirectory().exists());
    EXPECT_EQ (project.loadFileAsString(), "arriving");
}

TEST_F (PatternDataManagerTest, CreateSmfMakesAnEmptyFileNamedAfterTrackPatternAndTime)
{
    // The time stamp in a name cannot be predicted, so the calls are enclosed between two readings
    // of the clock.
    const auto before = juce::Time::getCurrentTime();
    const auto unknown = manager->createSmf();
    manager->updateInfo (patternInfo ({3, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const auto known = manager->createSmf();
    manager->updateInfo (patternInfo ({15, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const auto wide = manager->createSmf();
    const auto after = juce::Time::getCurrentTime();

    // Numbers have at least two digits, so 3 becomes 03 and 127 stays as it is, while an unknown
    // number is a plain -1. The third group is the time stamp, used below.
    const std::regex shape ("TRK(-1|\\d\\d+)_PTN(-1|\\d\\d+)_(\\d{8}_\\d{6})\\.mid");
    // One to eight hexadecimal digits, the range of a 32-bit number.
    const std::regex folderShape ("[0-9a-f]{1,8}");
    struct Case
    {
        juce::File file;
        const char* prefix;
    };
    for (const auto& c : {Case{unknown, "TRK-1_PTN-1_"}, Case{known, "TRK03_PTN12_"}, Case{wide, "TRK15_PTN127_"}})
    {
        SCOPED_TRACE (c.file.getFullPathName());
        EXPECT_TRUE (c.file.existsAsFile());
        EXPECT_EQ (c.file.getSize(), 0);
        EXPECT_TRUE (c.file.getFileName().startsWith (c.prefix));
        std::smatch m;
        const auto name = c.file.getFileName().toStdString();
        ASSERT_TRUE (std::regex_match (name, m, shape));
        const auto stamp = m[3].str();
        // The stamp has a fixed width and runs from year to second, so comparing it as text is
        // comparing it in time.
        EXPECT_GE (stamp, before.formatted ("%Y%m%d_%H%M%S").toStdString());
        EXPECT_LE (stamp, after.formatted ("%Y%m%d_%H%M%S").toStdString());
        EXPECT_EQ (c.file.getParentDirectory().getParentDirectory(), tempFolder);
        EXPECT_TRUE (std::regex_match (c.file.getParentDirectory().getFileName().toStdString(), folderShape));
    }
    // Each rendering gets a folder of its own, so two with the same file name would not collide.
    EXPECT_NE (unknown.getParentDirectory(), known.getParentDirectory());
}

TEST_F (PatternDataManagerTest, CreateRandomIntDirNamesAFolderThatDoesNotExistYet)
{
    for (int i = 0; i < 20; ++i)
    {
        const auto folder = manager->createRandomIntDir();
        EXPECT_EQ (folder.getParentDirectory(), tempFolder);
        EXPECT_FALSE (folder.exists());
        const auto name = folder.getFileName();
        EXPECT_TRUE (name.containsOnly ("0123456789abcdef"));
        // The number is not padded: a leading zero is allowed only for the number 0 itself.
        EXPECT_TRUE (name == "0" || ! name.startsWith ("0"));
        // The manager just names the folder. Creating it here gives the following rounds existing
        // folders that they must avoid.
        ASSERT_TRUE (folder.createDirectory());
    }
}

TEST_F (PatternDataManagerTest, ABlockThatIsNoPatternOfThisVersionIsNotRendered)
{
    struct Case
    {
        const char* signature;
        int result;
    };
    // The version character is compared with '3': 1 and 2 are older, 4 is newer. "abc3" has the
    // right version but the wrong start, and \xFF after "seq" does not count as a newer version.
    const Case cases[] = {{"seq2", PatternDataManager::kOlderVersion},
                          {"seq1", PatternDataManager::kOlderVersion},
                          {"seq4", PatternDataManager::kNewerVersion},
                          {"abc3", PatternDataManager::kNotPlayed},
                          {"seq\xFF", PatternDataManager::kNotPlayed}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.signature);
        const auto target = manager->createSmf();
        EXPECT_EQ (manager->convertPatternToSmf (target, blockWithVersion (c.signature)), c.result);
        // A refused block leaves the file made by createSmf() in place and empty.
        EXPECT_TRUE (target.existsAsFile());
        EXPECT_EQ (target.getSize(), 0);
    }
    const auto target = manager->createSmf();
    // Far below the 4096 bytes of a pattern block.
    juce::MemoryBlock shortBlock (100, true);
    EXPECT_EQ (manager->convertPatternToSmf (target, shortBlock), PatternDataManager::kNotPlayed);
}

TEST_F (PatternDataManagerTest, WriteSmfUsesTheBarLengthAndTheControllerNumbersOfThePatternInfo)
{
    Recording r;
    // Two controller values for lane 1, in the first and in the second bar.
    r.controller (0, 0, 1, 42);
    r.controller (1, 0, 1, 43);
    // The controller numbers begin at the third byte: 74 belongs to lane 0 and 21 to lane 1.
    manager->updateInfo (patternInfo ({0, 0, 74, 21, 7, 11, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const auto file = tempFolder.getChildFile ("x.mid");
    ASSERT_TRUE (tempFolder.createDirectory());

    // Never set: the track holds only End of Track.
    ASSERT_TRUE (manager->writeSmf (r.data(), file.getFullPathName()));
    auto bytes = fileBytes (file);
    // The first 14 bytes are the MIDI header chunk: 4 for its name, 4 for its length and 6 of
    // data. The comparison starts at the track chunk, whose length of 4 covers just the End of
    // Track event.
    EXPECT_EQ (Bytes (bytes.begin() + 14, bytes.end()),
               (Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00}));

    manager->importLengthBars = 1;
    ASSERT_TRUE (manager->writeSmf (r.data(), file.getFullPathName()));
    bytes = fileBytes (file);
    // With one bar, the 42 of the first bar is written as controller 21 on channel 1, and the 43
    // of the second bar is left out. The length is 8: four bytes for this event and four for End
    // of Track.
    EXPECT_EQ (Bytes (bytes.begin() + 14, bytes.end()),
               (Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0xB0, 21, 42, 0x00, 0xFF, 0x2F, 0x00}));

    // A path that is not absolute is refused.
    EXPECT_FALSE (manager->writeSmf (r.data(), "relative.mid"));
}

TEST_F (PatternDataManagerTest, ConvertSmfToPatternUsesTheControllerNumbersAndTheBarLengthOfThePage)
{
    manager->updateInfo (patternInfo ({0, 0, 74, 21, 7, 11, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    manager->exportLengthBars = 2;

    // Controller 21 (lane 1) on step 3, controller 1 (no lane) on step 5.
    FileImage f (0, 480);
    // The times are distances from the event before. At 480 ticks per quarter note a step is 120
    // ticks, so 360 is step 3, and 240 more makes 600, step 5.
    f.track().event (360, {0xB0, 21, 99}).event (240, {0xB0, 1, 55}).endOfTrack();
    const auto bytes = f.bytes();
    const auto midi = temp.get().getChildFile ("lanes.mid");
    ASSERT_TRUE (midi.replaceWithData (bytes.data(), bytes.size()));

    juce::MemoryBlock block;
    ASSERT_TRUE (manager->convertSmfToPattern (midi, block));
    ASSERT_EQ (block.getSize(), 4096u);
    const auto b = Bytes (static_cast<const juce::uint8*> (block.getData()),
                          static_cast<const juce::uint8*> (block.getData()) + 4096);
    // The signature with its version, then the bar length of 2 in both following bytes.
    EXPECT_EQ (Bytes (b.begin(), b.begin() + 6), (Bytes{'s', 'e', 'q', '3', 2, 2}));
    // Step words, packed: a blank step is active (top bit); step 3 also
    // carries lane 1, whose bit lies at bit 10 of the block word.
    EXPECT_EQ (Bytes (b.begin() + 8, b.begin() + 12), (Bytes{0x80, 0x00, 0x00, 0x00}));
    // Step words have 4 bytes each and start at byte 8, so step 3 is at 8 + 4 * 3 = 20 and step 5
    // at 28. Read with the high byte first, step 3 is 0x80000400: bit 31 and bit 10. Step 5 looks
    // like a blank step, since controller 1 has no lane.
    EXPECT_EQ (Bytes (b.begin() + 20, b.begin() + 24), (Bytes{0x80, 0x00, 0x04, 0x00}));
    EXPECT_EQ (Bytes (b.begin() + 28, b.begin() + 32), (Bytes{0x80, 0x00, 0x00, 0x00}));
    // Lane values start at byte 2704 with five bytes per step, so the 99 lies at 2704 + 15 + 1 =
    // 2720. The other 319 bytes must be 0, which also shows that the 55 of controller 1 was
    // dropped.
    for (int step = 0; step < 64; ++step)
        for (int lane = 0; lane < 5; ++lane)
            EXPECT_EQ (b[2704 + 5 * (size_t) step + (size_t) lane], step == 3 && lane == 1 ? 99 : 0)
                << "step " << step << " lane " << lane;
}
