/*
 * Drives the project list model behind a table through its public calls and checks rows, order,
 * messages, text and pixels. Each test builds a message with makeProjectList, hands it to
 * updateCollector and reads the result back by row. The model and ProjectDataManager are shared
 * instances, so the fixture attaches its own message collector for the length of one test. With
 * the lists used here, a rebuild puts the highest id first, so row numbers run against the order
 * of the entries.
 */
#include "ProjectDataTestSupport.h"

#include "data/ProjectDataManager.h"
#include "data/VelioProjectListModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

using namespace velio_test;

namespace
{
class MessageCollector : public juce::ActionListener
{
public:
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

class VelioProjectListModelTest : public ProjectTest
{
protected:
    VelioProjectListModelTest() { model.addActionListener (&messages); }
    // The model outlives the fixture and keeps a pointer to the collector, so it must be
    // unregistered here, before the members are destroyed.
    ~VelioProjectListModelTest() override { model.removeActionListener (&messages); }

    // Reads the ids in display order, which lets a test compare the whole sort order at once;
    // getItem must succeed for each row below getNumRows.
    std::vector<int> ids()
    {
        std::vector<int> result;
        for (int row = 0; row < model.getNumRows(); ++row)
        {
            ProjectItem item;
            EXPECT_TRUE (model.getItem (row, item));
            result.push_back (item.id);
        }
        return result;
    }

    juce::StringArray deliveredMessages()
    {
        // Action messages are posted to the message queue rather than delivered inside the call,
        // so the collector stays empty until the dispatch loop has run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return messages.messages;
    }

    VelioProjectListModel& model = *VelioProjectListModel::getInstance();
    MessageCollector messages;
};
} // namespace

TEST_F (VelioProjectListModelTest, RebuildsOnlyWhenTheListDiffersFromTheOneTheRowsCameFrom)
{
    auto list = makeProjectList ({{1, 4, "A"}, {2, 5, "B"}}, 3, 10, 1);
    auto sameBytes = makeProjectList ({{1, 4, "A"}, {2, 5, "B"}}, 3, 10, 1);
    auto otherCapacity = makeProjectList ({{1, 4, "A"}, {2, 5, "B"}}, 2, 10, 1);

    EXPECT_TRUE (model.updateCollector (list));
    EXPECT_EQ (ids(), (std::vector<int>{2, 1}));

    // The forward sort serves as a marker: a rebuild would bring back 2, 1, so finding 1, 2 after
    // the next update shows the rows were left alone.
    model.sortOrderChanged (VelioProjectListModel::kColumnId, true);
    EXPECT_FALSE (model.updateCollector (sameBytes));
    EXPECT_EQ (ids(), (std::vector<int>{1, 2})) << "the rows, sorted, stay as they were";

    // A change behind the entries counts too: the capacities are new.
    EXPECT_TRUE (model.updateCollector (otherCapacity));
    EXPECT_EQ (ids(), (std::vector<int>{2, 1}));

    // Reset drops the remembered list along with the rows, so the same bytes count as new
    // afterwards.
    model.resetCollector();
    EXPECT_EQ (model.getNumRows(), 0);
    EXPECT_TRUE (model.updateCollector (otherCapacity));
    EXPECT_EQ (model.getNumRows(), 2);
}

TEST_F (VelioProjectListModelTest, AnEmptyMessageAfterResetCountsAsUnchanged)
{
    juce::MemoryBlock empty;
    model.resetCollector();
    // After a reset the remembered list is empty, so an empty message equals it and gives no
    // change.
    EXPECT_FALSE (model.updateCollector (empty));
    EXPECT_EQ (model.getNumRows(), 0);
}

TEST_F (VelioProjectListModelTest, BuildsRowsOnlyFromEntriesThatLieWhollyInsideTheMessage)
{
    auto none = makeProjectList ({});
    EXPECT_TRUE (model.updateCollector (none));
    EXPECT_EQ (model.getNumRows(), 0);

    // Three announced, 1 + 36 bytes present.
    auto partial = makeProjectList ({{7, 2, "Only"}});
    // Cutting to 37 bytes leaves the count byte and one entry. The second announced entry would
    // start at offset 37, right at the end, so the count of 3 must not be believed.
    partial.setSize (37);
    static_cast<juce::uint8*> (partial.getData())[0] = 3;
    EXPECT_TRUE (model.updateCollector (partial));
    ASSERT_EQ (model.getNumRows(), 1);
    ProjectItem item;
    ASSERT_TRUE (model.getItem (0, item));
    EXPECT_EQ (item.id, 7);
    EXPECT_EQ (item.numPatterns, 2);
    EXPECT_EQ (item.name, "Only");
    EXPECT_EQ (item.file, juce::File()) << "a device row names no file";
    EXPECT_FALSE (model.getItem (1, item));
    EXPECT_FALSE (model.getItem (-1, item));
}

TEST_F (VelioProjectListModelTest, SortsByTheKeyOfTheClickedColumn)
{
    auto list = makeProjectList ({{1, 30, "Song10"}, {2, 4, "song9"}, {3, 100, "Song9"}});
    model.updateCollector (list);
    EXPECT_EQ (ids(), (std::vector<int>{3, 2, 1}));

    struct Case
    {
        int column;
        bool forwards;
        std::vector<int> expected;
    };
    // The cases run in sequence on the same rows, so the last two expect the order left by the
    // sixth. Names compare without regard to case and with digits as numbers: both spellings of
    // song9 come before Song10. Pattern counts compare as numbers too, 4, 30, 100, where text
    // order would put 100 first.
    const Case cases[] = {
        {VelioProjectListModel::kColumnId, true, {1, 2, 3}},
        {VelioProjectListModel::kColumnId, false, {3, 2, 1}},
        {VelioProjectListModel::kColumnName, true, {2, 3, 1}},
        {VelioProjectListModel::kColumnName, false, {1, 3, 2}},
        {VelioProjectListModel::kColumnNumPatterns, true, {2, 1, 3}},
        {VelioProjectListModel::kColumnNumPatterns, false, {3, 1, 2}},
        {4, true, {3, 1, 2}}, // unknown column: the order stays
        {0, true, {3, 1, 2}},
    };

    for (const auto& c : cases)
    {
        model.sortOrderChanged (c.column, c.forwards);
        EXPECT_EQ (ids(), c.expected) << "column " << c.column << (c.forwards ? " forwards" : " backwards");
    }
}

TEST_F (VelioProjectListModelTest, SelectingTheLoadedProjectIsInvalidAndAnyOtherRowValid)
{
    auto list = makeProjectList ({{1, 0, "A"}, {5, 0, "B"}});
    model.updateCollector (list); // rows: 5, 1
    ProjectDataManager::getInstance()->currentProjectId = 5;

    model.selectedRowsChanged (0);
    model.selectedRowsChanged (1);
    // Rows -1 and 2 lie outside the two rows and must send nothing, so just two messages are
    // expected below.
    model.selectedRowsChanged (-1);
    model.selectedRowsChanged (2);

    EXPECT_EQ (deliveredMessages(), juce::StringArray ({"InvalidRowsChange", "ValidRowsChange"}));
}

TEST_F (VelioProjectListModelTest, ShowsTheIdInThreeDigitsTheNameAndThePatternCount)
{
    auto list = makeProjectList ({{7, 12, "Seven"}, {128, 1024, "Last"}});
    model.updateCollector (list); // rows: 128, 7

    struct Case
    {
        int row;
        int column;
        const char* text;
    };
    // Ids are padded with zeros to three digits, pattern counts are not. Column 4 is unknown and
    // row 2 is one past the end; both give empty text.
    const Case cases[] = {
        {1, VelioProjectListModel::kColumnId, "007"},
        {1, VelioProjectListModel::kColumnName, "Seven"},
        {1, VelioProjectListModel::kColumnNumPatterns, "12"},
        {0, VelioProjectListModel::kColumnId, "128"},
        {0, VelioProjectListModel::kColumnNumPatterns, "1024"},
        {0, 4, ""},
        {2, VelioProjectListModel::kColumnId, ""},
    };

    for (const auto& c : cases)
        EXPECT_EQ (model.getCellText (c.row, c.column), c.text) << "row " << c.row << " column " << c.column;
}

namespace
{
// Darkest pixel of the text area (the separator column excluded).
int darkestLevel (const juce::Image& image)
{
    int darkest = 255;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth() - 1; ++x)
            darkest = juce::jmin (darkest, (int) image.getPixelAt (x, y).getRed());
    return darkest;
}

// Paints in the order a table does, background first, because a background painted later would
// cover the text.
juce::Image paintCellOnWhite (juce::TableListBoxModel& model, int row, int column, bool selected)
{
    juce::Image image (juce::Image::RGB, 60, 21, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    model.paintRowBackground (g, row, 60, 21, selected);
    model.paintCell (g, row, column, 60, 21, selected);
    return image;
}
} // namespace

TEST_F (VelioProjectListModelTest, PaintsTheLoadedProjectFaintAndEveryTextCellWithASeparator)
{
    auto list = makeProjectList ({{7, 12, "Seven"}, {8, 12, "Eight"}});
    model.updateCollector (list); // rows: 8, 7
    ProjectDataManager::getInstance()->currentProjectId = 8;

    const auto normal = paintCellOnWhite (model, 1, VelioProjectListModel::kColumnName, false);
    const auto faint = paintCellOnWhite (model, 0, VelioProjectListModel::kColumnName, false);
    const auto selected = paintCellOnWhite (model, 1, VelioProjectListModel::kColumnName, true);
    const auto noText = paintCellOnWhite (model, 1, 9, false);

    // Black text on white reaches black; at alpha 0.2 it stays light.
    EXPECT_LT (darkestLevel (normal), 60);
    // Black at alpha 0.2 leaves 80% of white: 255 * 8 / 10 = 204, less 2 for rounding. The next
    // check, below 255, makes sure that some text was drawn at all.
    EXPECT_GE (darkestLevel (faint), 255 * 8 / 10 - 2);
    EXPECT_LT (darkestLevel (faint), 255);

    // The separator: black at alpha 0.2 over white in the last column.
    const auto separator = normal.getPixelAt (59, 10);
    EXPECT_NEAR (separator.getRed(), 204, 2);
    EXPECT_NEAR (separator.getGreen(), 204, 2);

    // The top pixel row shows the background alone, clear of text.
    EXPECT_EQ (selected.getPixelAt (30, 0), juce::Colours::lightblue);
    EXPECT_EQ (normal.getPixelAt (30, 0), juce::Colours::white);

    // The loop includes x = 59, so a column without text must lack the separator as well.
    for (int x = 0; x < 60; ++x)
        EXPECT_EQ (noText.getPixelAt (x, 10), juce::Colours::white) << x;
}

TEST_F (VelioProjectListModelTest, RowsCanBeReadWhileAnotherThreadReplacesThem)
{
    std::atomic<bool> stop{false};
    juce::Thread::launch (
        [&]
        {
            // In both lists the pattern count equals the id, so a row mixing fields from two
            // updates would fail the comparison below.
            auto a = makeProjectList ({{1, 1, "A"}, {2, 2, "B"}, {3, 3, "C"}});
            auto b = makeProjectList ({{4, 4, "D"}});
            // Alternating the lists makes each update differ from the one before, which forces a
            // rebuild each time.
            for (int i = 0; i < 2000; ++i)
                model.updateCollector ((i % 2) == 0 ? a : b);
            // Set last, since the thread uses the test's locals by reference and the test may
            // return once it sees this.
            stop = true;
        });

    while (! stop)
    {
        for (const auto& item : model.getItemsCopy())
            EXPECT_EQ (item.numPatterns, item.id);
        (void) model.getCellText (0, VelioProjectListModel::kColumnName);
    }
}
