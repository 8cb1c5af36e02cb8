/*
 * Copies a project file to a simulated device and spoils the file at a chosen point in the
 * exchange. The simulator's responders do the damage while they answer a request, so the fault
 * lands between two known steps and not at a random time. The tests then compare the dialogs seen
 * and the export requests recorded.
 */
#include "ProjectViewFixture.h"

using namespace velio_test;
using Seen = DialogAnswerer::Seen;
using Answer = velio_test::SimulatedVelio::Answer;

namespace
{
// An empty title and the message. Tests compare it as a one-element vector, so a second dialog
// fails them too.
const Seen kReadError{"", "Could not read this project file."};

class ProjectViewReadErrorTest : public ProjectViewFixture
{
protected:
    // A project file of two patterns, listed and selected; the device has
    // room and takes every block.
    juce::File selectTwoPatternFile()
    {
        // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns
        // a value.
        const auto file = writeProjectFile (dataFolder, "Two.prj", "Two", 2);
        EXPECT_TRUE (pcTableShows (1));
        EXPECT_TRUE (selectPcProject ("Two"));
        const juce::uint8 yes[] = {1};
        sim.setAnswer (HidSequenceManager::kQueryExportableProject, juce::MemoryBlock (yes, 1));
        sim.setAnswer (HidSequenceManager::kExportProjectData, juce::MemoryBlock (yes, 1));
        return file;
    }

    // The closing command of a copy to the device: one byte, 0 finish or 1 abort.
    int closing()
    {
        // Told apart by size: blocks are 4096 bytes, the closing command one. Returns -1 while
        // none has been sent.
        for (auto& r : requestsOf (HidSequenceManager::kExportProjectData))
            if (r.payload.getSize() == 1)
                return (juce::uint8) r.payload[0];
        return -1;
    }
};
} // namespace

TEST_F (ProjectViewReadErrorTest, AFileThatCannotBeReadBeforeAnythingIsSentIsReportedAtOnce)
{
    ASSERT_TRUE (connect());
    const auto file = selectTwoPatternFile();
    // Gone between the room query and the copy's first block.
    const juce::uint8 yes[] = {1};
    // Still answers yes, so the copy goes on and meets the missing file itself. The captures are
    // copies and do not depend on the test's locals.
    sim.setResponder (HidSequenceManager::kQueryExportableProject,
                      [file, yes] (juce::uint8 type, const juce::MemoryBlock&)
                      {
                          file.deleteFile();
                          return std::optional<Answer> (Answer{type, juce::MemoryBlock (yes, 1)});
                      });

    view->onExportButton();
    ASSERT_TRUE (waitUntil ([this] { return ! dialogs.seen.empty(); }, 8000));
    ASSERT_TRUE (settled());

    EXPECT_EQ (dialogs.seen, std::vector<Seen>{kReadError});
    EXPECT_TRUE (requestsOf (HidSequenceManager::kExportProjectData).empty()) << "nothing was sent";
}

TEST_F (ProjectViewReadErrorTest, AFileThatCannotBeReadDuringTheCopyIsReportedOnceAfterTheCopyHasEnded)
{
    ASSERT_TRUE (connect());
    const auto file = selectTwoPatternFile();
    // The second pattern block goes missing once the copy has begun.
    const juce::uint8 yes[] = {1};
    sim.setResponder (HidSequenceManager::kExportProjectData,
                      [file, yes] (juce::uint8 type, const juce::MemoryBlock& payload)
                      {
                          // The size is tested first, so the one-byte closing command leaves the
                          // file alone and just gets its yes.
                          if (payload.getSize() == 4096 && (juce::uint8) payload[0] == 0x83)
                          {
                              juce::MemoryBlock head;
                              file.loadFileAsData (head);
                              // Keeps 8192 bytes: the project block and the first pattern.
                              head.setSize (2 * 4096);
                              file.replaceWithData (head.getData(), head.getSize());
                          }
                          return std::optional<Answer> (Answer{type, juce::MemoryBlock (yes, 1)});
                      });
    // Differs from closing()'s -1, so a dialog that never ran this callback can be told from one
    // shown before the closing command.
    int closingWhenShown = -2;
    dialogs.then (
        [&] (juce::AlertWindow& alert)
        {
            // Sampled while the dialog is up; read after the test has settled, it would not prove
            // the order.
            closingWhenShown = closing();
            DialogAnswerer::pressButton (alert, "OK");
        });

    view->onExportButton();
    ASSERT_TRUE (waitUntil ([this] { return ! dialogs.seen.empty(); }, 10000));
    ASSERT_TRUE (settled());
    // Lets a late second dialog appear before the list is compared.
    deliverPendingMessages();

    EXPECT_EQ (dialogs.seen, std::vector<Seen>{kReadError}) << "one dialog, and no other for the copy's end";
    EXPECT_EQ (closingWhenShown, 1) << "shown after the copy was aborted and had ended";
    // Cut short is changed: not one more block of it goes out.
    EXPECT_EQ (requestsOf (HidSequenceManager::kExportProjectData).size(), 2u) << "project block, abort";
}
