/*
 * Checks where resource and manual folders are looked for and how PNG files are loaded and shared.
 * The folder tests pass the path of an executable that is never created, since the lookup needs
 * only its location, and build the surrounding folders below a scratch root. The image tests write
 * small single-colour PNG files there and read them back through ResourceManager.
 */
#include "ui/ResourceManager.h"

#include <gtest/gtest.h>

namespace
{
// A scratch folder laid out like a build tree or an install, removed afterwards.
class ResourceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the folder itself is made on the next line.
        root = juce::File::createTempFile ("velio-resources");
        // A fatal failure in SetUp keeps the test body from running without its folder.
        ASSERT_TRUE (root.createDirectory());
    }
    void TearDown() override { root.deleteRecursively(); }

    juce::File writePng (const juce::File& file, juce::Colour colour)
    {
        // Creates missing parent folders, so a caller may name a file in a folder that does not
        // exist yet.
        file.getParentDirectory().createDirectory();
        // At 3 by 2 pixels, the valid positions run from (0, 0) to (2, 1).
        juce::Image image (juce::Image::ARGB, 3, 2, true);
        image.clear (image.getBounds(), colour);
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        return file;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File root;
};
} // namespace

TEST_F (ResourceManagerTest, FindsFoldersBesideTheExecutableFirst)
{
    const auto exe = root.getChildFile ("build/app/VELIO Manager");
    root.getChildFile ("build/app/Resource").createDirectory();
    root.getChildFile ("build/app/Manual").createDirectory();
    // The share folder exists too, so the test shows that the folder beside the executable wins,
    // not merely that it is found.
    root.getChildFile ("build/share/velio-manager/Resource").createDirectory();

    EXPECT_EQ (ResourceManager::locateFolder (exe, "Resource"), root.getChildFile ("build/app/Resource"));
    EXPECT_EQ (ResourceManager::locateFolder (exe, "Manual"), root.getChildFile ("build/app/Manual"));
}

TEST_F (ResourceManagerTest, FallsBackToTheInstalledShareFolder)
{
    const auto exe = root.getChildFile ("usr/bin/velio-manager");
    root.getChildFile ("usr/bin").createDirectory();
    root.getChildFile ("usr/share/velio-manager/Resource").createDirectory();

    // The fallback is reached from the executable's folder: from usr/bin up to usr, then down into
    // share/velio-manager.
    EXPECT_EQ (ResourceManager::locateFolder (exe, "Resource"), root.getChildFile ("usr/share/velio-manager/Resource"));
    // Named even when it is missing, so a message can say where it was looked for.
    EXPECT_EQ (ResourceManager::locateFolder (exe, "Manual"), root.getChildFile ("usr/share/velio-manager/Manual"));
}

TEST_F (ResourceManagerTest, AFileNamedLikeTheFolderDoesNotCountAsTheFolder)
{
    const auto exe = root.getChildFile ("bin/velio-manager");
    root.getChildFile ("bin").createDirectory();
    // An ordinary file takes the folder's name beside the executable, so a check for mere
    // existence would stop here and return it.
    root.getChildFile ("bin/Resource").create();
    EXPECT_EQ (ResourceManager::locateFolder (exe, "Resource"), root.getChildFile ("share/velio-manager/Resource"));
}

TEST_F (ResourceManagerTest, LoadsPngFilesWhateverTheCaseOfTheirExtension)
{
    writePng (root.getChildFile ("lower.png"), juce::Colours::red);
    writePng (root.getChildFile ("UPPER.PNG"), juce::Colours::blue);

    const auto lower = ResourceManager::pngImageIn (root, "lower.png");
    const auto upper = ResourceManager::pngImageIn (root, "UPPER.PNG");
    ASSERT_TRUE (lower.isValid());
    ASSERT_TRUE (upper.isValid());
    EXPECT_EQ (lower.getWidth(), 3);
    // PNG is lossless, so the colours can be compared exactly.
    EXPECT_EQ (lower.getPixelAt (1, 1), juce::Colours::red);
    EXPECT_EQ (upper.getPixelAt (2, 0), juce::Colours::blue);
}

TEST_F (ResourceManagerTest, GivesANullImageForAMissingFileOrAnotherType)
{
    // A real PNG under another extension is still refused: only ".png" files are images here.
    writePng (root.getChildFile ("picture.jpg"), juce::Colours::green);
    // The extension fits but the entry is a folder, so the name alone is not enough to get an
    // image.
    root.getChildFile ("folder.png").createDirectory();

    EXPECT_TRUE (ResourceManager::pngImageIn (root, "picture.jpg").isNull());
    EXPECT_TRUE (ResourceManager::pngImageIn (root, "absent.png").isNull());
    EXPECT_TRUE (ResourceManager::pngImageIn (root, "folder.png").isNull());
}

TEST_F (ResourceManagerTest, DecodesAnImageOnceAndSharesIt)
{
    const auto file = writePng (root.getChildFile ("shared.png"), juce::Colours::yellow);
    const auto first = ResourceManager::pngImageIn (root, "shared.png");
    // Changing the file afterwards shows whether the second call decoded it again.
    writePng (file, juce::Colours::black);
    const auto second = ResourceManager::pngImageIn (root, "shared.png");

    ASSERT_TRUE (first.isValid());
    // juce::Image compares the shared pixel data, not the colours, so a second decoding would be
    // unequal even with identical pixels.
    EXPECT_TRUE (first == second) << "the second call did not reuse the decoded pixels";
    EXPECT_EQ (second.getPixelAt (0, 0), juce::Colours::yellow);
}

TEST_F (ResourceManagerTest, NamesTheManualBelowTheManualFolderWhetherOrNotItExists)
{
    const auto file = ResourceManager::manualFile ("English/VELIO Manager User's Manual_EN.pdf");
    // The name carries a language folder, so the manual folder is two levels above the file.
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(), ResourceManager::manualDirectory());
    EXPECT_EQ (file.getFileName(), "VELIO Manager User's Manual_EN.pdf");
    EXPECT_EQ (ResourceManager::resourceDirectory().getFileName(), "Resource");
}
