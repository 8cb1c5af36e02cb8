/*
 * Exercises the device and PC project tables and the painter of their header cells. The table
 * tests fill a model, either from a device list built in memory or from files written to the
 * test's own folder, let the message loop carry the change to the table, then read columns, rows
 * and selection back through the component. Both models are singletons, so helpers and wait
 * conditions can read the rows without going through a component. The painter tests need no table:
 * they paint one cell into an image and judge its pixels, or compare the rectangle reserved for
 * the sort mark.
 */
#include "ProjectUiTestSupport.h"

#include "data/PcProjectListModel.h"
#include "data/VelioProjectListModel.h"
#include "ui/project/PcProjectListComponent.h"
#include "ui/project/PcProjectListLookAndFeel.h"
#include "ui/project/ProjectListHeaderPainter.h"
#include "ui/project/VelioProjectListComponent.h"

#include <map>

using namespace velio_test;
using Flags = juce::TableHeaderComponent::ColumnPropertyFlags;

namespace
{
// One header column as the user should see it. A list of these is given in screen order, which
// need not be the order of the ids.
struct ExpectedColumn
{
    int id;
    const char* name;
    int width;
    bool resizable;
};

// Compares the visible columns with the list, position by position. The function returns void
// because ASSERT_EQ leaves by a plain return; that ends this helper but not the test that called
// it.
void expectColumns (juce::TableListBox& table, std::initializer_list<ExpectedColumn> expected)
{
    auto& header = table.getHeader();
    ASSERT_EQ (header.getNumColumns (true), (int) expected.size());
    int index = 0;
    for (const auto& column : expected)
    {
        SCOPED_TRACE (column.name);
        // The second argument counts visible columns only, so the index is a place on the screen.
        // The name and width below are looked up by id instead, so a swapped pair of columns fails
        // here alone.
        EXPECT_EQ (header.getColumnIdOfIndex (index, true), column.id) << "screen order";
        EXPECT_EQ (header.getColumnName (column.id), column.name);
        EXPECT_EQ (header.getColumnWidth (column.id), column.width);
        ++index;
    }
    EXPECT_FALSE (header.isPopupMenuActive());
    EXPECT_EQ (table.getHeaderHeight(), 23);
    EXPECT_EQ (table.getRowHeight(), 21);
}

// The flags the header hands to its look and feel for each column.
std::map<int, int> columnFlags (juce::TableListBox& table)
{
    // Stands in for the header's look and feel and paints nothing for a column: it keeps the flags
    // under the column's id. A map lets the caller ask by id, whatever order the columns are
    // painted in.
    struct Recorder : public juce::LookAndFeel_V3
    {
        void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String&, int columnId,
                                    int, int, bool, bool, int flags) override
        {
            seen[columnId] = flags;
        }
        std::map<int, int> seen;
    } recorder;

    auto& header = table.getHeader();
    header.setLookAndFeel (&recorder);
    // The snapshot is thrown away. It is taken because it paints the header at once, without a
    // window, and painting is what calls the recorder.
    header.createComponentSnapshot (header.getLocalBounds());
    // The recorder is a local object, so the header must let go of it before this function
    // returns; otherwise the header would be left with a look and feel that no longer exists.
    header.setLookAndFeel (nullptr);
    return recorder.seen;
}

// Only one row at a time can be selected.
void expectSingleSelection (juce::TableListBox& table)
{
    // Row 1 is selected below, so the model must already hold at least two rows and the table must
    // know of them.
    ASSERT_GE (table.getModel()->getNumRows(), 2);
    table.selectRow (0);
    // The last argument asks to keep row 0 selected. A table with multiple selection would then
    // report two rows; with single selection row 1 replaces row 0 and the count stays 1.
    table.selectRow (1, false, false);
    EXPECT_EQ (table.getNumSelectedRows(), 1);
    EXPECT_EQ (table.getSelectedRow(), 1);
    // Leaves the table with no selection, so the caller can go on from a known state.
    table.deselectAllRows();
}

// A drag on the right edge of a column's header cell: how wide it became.
int widthAfterDragging (juce::TableListBox& table, int columnId, int dx)
{
    // Plays a whole mouse gesture into the header without a real mouse. The result is the width
    // after the header has applied its limits, and it stays in force, so a second drag of the same
    // column starts from where the first one ended.
    auto& header = table.getHeader();
    const auto cell = header.getColumnPosition (header.getIndexOfColumnId (columnId, true));
    // One pixel inside the right edge is close enough for the header to take the press as a resize
    // of this column.
    const juce::Point<float> edge ((float) cell.getRight() - 1.0f, (float) cell.getCentreY());
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The mouse-down position is edge in every event, because the header works out the new width
    // from the distance to that point. The dragged flag has to be true for the moves after the
    // press, or they would count as a click.
    auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods, bool dragged)
    { return juce::MouseEvent (source, at, mods, 1.0f, 0, 0, 0, 0, &header, &header, now, edge, now, 1, dragged); };
    const auto end = edge.translated ((float) dx, 0);
    header.mouseMove (event (edge, {}, false));
    header.mouseDown (event (edge, juce::ModifierKeys::leftButtonModifier, false));
    header.mouseDrag (event (end, juce::ModifierKeys::leftButtonModifier, true));
    header.mouseUp (event (end, {}, true));
    return header.getColumnWidth (columnId);
}

// Names in the order of the model's rows, so comparing the result with a list checks the content
// and the sorting together.
std::vector<juce::String> pcRowNames()
{
    std::vector<juce::String> names;
    auto* model = PcProjectListModel::getInstance();
    for (int row = 0; row < model->getNumRows(); ++row)
        names.push_back (model->getItem (row)->name);
    return names;
}
} // namespace

class ProjectTablesTest : public ProjectUiTest
{
};

TEST_F (ProjectTablesTest, TheDeviceTableShowsNamePatternsAndAFixedWidthIdInThatOrder)
{
    VelioProjectListComponent component;
    component.setBounds (0, 0, 330, 235);
    auto& table = component.getTable();
    // The table leaves a one-pixel frame on each side: 330 - 2 = 328 wide and 235 - 2 = 233 high.
    // This is checked before the component is widened for the drags.
    EXPECT_EQ (table.getBounds(), juce::Rectangle<int> (1, 1, 328, 233));
    component.setBounds (0, 0, 600, 235); // room to drag the columns to their widest
    // The id column has id 1 but stands last on the screen.
    expectColumns (table, {{2, "Project Name", 230, true}, {3, "Patterns", 50, true}, {1, "ID", 30, false}});

    // Widths within their limits; the id column does not resize at all.
    EXPECT_EQ (widthAfterDragging (table, 2, 500), 360);
    // This drag starts from the 360 left by the one before: 360 - 500 is far below zero and stops
    // at the minimum of 230. Likewise column 3 would go from 50 to 20 and stops at 40.
    EXPECT_EQ (widthAfterDragging (table, 2, -500), 230);
    EXPECT_EQ (widthAfterDragging (table, 3, -30), 40);
    EXPECT_EQ (widthAfterDragging (table, 1, 40), 30);
    // Whichever column the table is sorted by carries one of these two flags. They are masked out
    // so that the comparison covers the fixed properties of a column and does not depend on the
    // current sorting.
    const int sortFlags = Flags::sortedForwards | Flags::sortedBackwards;
    auto flags = columnFlags (table);
    EXPECT_EQ (flags[2] & ~sortFlags, (int) Flags::defaultFlags);
    EXPECT_EQ (flags[3] & ~sortFlags, (int) Flags::defaultFlags);
    // notResizable is the default set without the resizable flag, so the id column can still be
    // sorted by a click.
    EXPECT_EQ (flags[1] & ~sortFlags, (int) Flags::notResizable);

    auto list = deviceList ({{1, 0, "a"}, {2, 0, "b"}});
    VelioProjectListModel::getInstance()->updateCollector (list);
    // The list went straight into the model, so the table has to be told to read the number of
    // rows again before a row can be selected.
    table.updateContent();
    expectSingleSelection (table);
}

TEST_F (ProjectTablesTest, ThePcTableShowsNamePatternsAndCreationTime)
{
    PcProjectListComponent component;
    component.setBounds (0, 0, 390, 235);
    auto& table = component.getTable();
    expectColumns (table, {{1, "Project Name", 230, true}, {2, "Patterns", 50, true}, {3, "Creation Time", 90, true}});
    // The same one-pixel frame as in the device table: 390 - 2 = 388 and 235 - 2 = 233.
    EXPECT_EQ (table.getBounds(), juce::Rectangle<int> (1, 1, 388, 233));

    // 230 - 100 = 130 lies under the minimum, so the name column stops at 190. The time column
    // goes from 90 towards 190 and stops at 130, then from 130 towards 30 and stops at 90.
    EXPECT_EQ (widthAfterDragging (table, 1, -100), 190);
    EXPECT_EQ (widthAfterDragging (table, 3, 100), 130);
    EXPECT_EQ (widthAfterDragging (table, 3, -100), 90);

    const int sortFlags = Flags::sortedForwards | Flags::sortedBackwards;
    for (auto [id, flags] : columnFlags (table))
        EXPECT_EQ (flags & ~sortFlags, (int) Flags::defaultFlags) << id;
}

TEST_F (ProjectTablesTest, TheDeviceTableAnswersForTheSelectedRowAfterSortingByName)
{
    // The entries are in neither id order nor name order, so both sortings checked below have to
    // move rows.
    auto list = deviceList ({{5, 3, "b10"}, {9, 1, "B9"}, {2, 7, "a"}});
    ASSERT_TRUE (VelioProjectListModel::getInstance()->updateCollector (list));

    VelioProjectListComponent component;
    // With no row selected the id is -1 and the name is empty.
    EXPECT_EQ (component.getSelectedProjectId(), -1);
    EXPECT_EQ (component.getSelectedProjectName(), "");

    component.getTable().getHeader().setSortColumnId (VelioProjectListModel::kColumnId, false);
    // The header reports a new sort column through a queued message, so the rows are in the new
    // order only after the loop has run. Backwards by id gives 9, 5, 2, which puts project 9 in
    // row 0.
    deliverPendingMessages();
    component.getTable().selectRow (0);
    EXPECT_EQ (component.getSelectedProjectId(), 9);

    // Sorted by id backwards before: updateList sorts by name ascending and
    // clears the selection.
    component.updateList();
    // Read before any message is delivered: the selection is gone as soon as updateList returns,
    // while the new order is waited for below.
    EXPECT_EQ (component.getSelectedProjectId(), -1);
    deliverPendingMessages();
    // Order by name is "a", "B9", "b10". Case is ignored, or "B9" would come first, and digits
    // compare as numbers, or "b10" would come before "B9".
    const int expectedIds[] = {2, 9, 5};
    for (int row = 0; row < 3; ++row)
    {
        component.getTable().selectRow (row);
        EXPECT_EQ (component.getSelectedProjectId(), expectedIds[row]) << row;
    }
    // The loop ended with row 2 selected, which is project 5.
    EXPECT_EQ (component.getSelectedProjectName(), "b10");
    EXPECT_TRUE (component.getTable().getHeader().isSortedForwards());
    EXPECT_EQ (component.getTable().getHeader().getSortColumnId(), VelioProjectListModel::kColumnName);
}

TEST_F (ProjectTablesTest, ThePcTableListsTheDataFolderOfTheSettingAndAnswersForTheSelectedRow)
{
    // Two files should give a row, this one and alpha.prj. The others differ in the case of the
    // extension, in the extension itself or in their content.
    const auto song = writeProjectFile (dataFolder, "Song_1.prj", "Song", 2);
    writeProjectFile (dataFolder, "alpha.prj", "alpha", 0);
    writeProjectFile (dataFolder, "Upper.PRJ", "Upper", 1); // not "*.prj" on Linux
    writeProjectFile (dataFolder, "notes.txt", "Notes", 1);
    // The extension fits, but the 13 characters are far fewer than the 4096-byte block a project
    // file starts with, and the test expects no row for it.
    dataFolder.getChildFile ("short.prj").replaceWithText ("not a project");

    PcProjectListComponent component;
    // Nobody passed a folder to the component: it took the one the fixture wrote into the
    // data-folder setting before the test began.
    EXPECT_EQ (component.getFileList().getDirectory(), dataFolder);
    // The folder is listed in the background, so the rows turn up some time after construction.
    // The delivery after it lets the table catch up with the model.
    ASSERT_TRUE (waitUntil ([] { return PcProjectListModel::getInstance()->getNumRows() == 2; }));
    deliverPendingMessages();
    // "alpha" stands before "Song" because case is ignored; by character code the capital S would
    // come first.
    EXPECT_EQ (pcRowNames(), (std::vector<juce::String>{"alpha", "Song"}));

    EXPECT_EQ (component.getSelectedProjectName(), "");
    // Without a selection the answer is the empty File, which never counts as an existing file,
    // and the number of patterns is -1 so that it differs from a project with 0 patterns.
    EXPECT_EQ (component.getSelectedProjectFile(), juce::File());
    EXPECT_FALSE (component.getSelectedProjectFile().existsAsFile());
    EXPECT_EQ (component.getSelectedNumOfPatterns(), -1);

    expectSingleSelection (component.getTable());
    component.getTable().selectRow (1);
    EXPECT_EQ (component.getSelectedProjectName(), "Song");
    EXPECT_EQ (component.getSelectedProjectFile(), song);
    EXPECT_EQ (component.getSelectedNumOfPatterns(), 2);
}

TEST_F (ProjectTablesTest, ASelectionFollowsItsFileWhenTheListingChangesAndAnotherFolderClearsIt)
{
    writeProjectFile (dataFolder, "b.prj", "b");
    const auto c = writeProjectFile (dataFolder, "c.prj", "c");
    PcProjectListComponent component;
    ASSERT_TRUE (waitUntil ([] { return PcProjectListModel::getInstance()->getNumRows() == 2; }));
    deliverPendingMessages();
    // The rows are b and c, so row 1 is c.prj.
    component.getTable().selectRow (1);
    ASSERT_EQ (component.getSelectedProjectFile(), c);

    // A file copied in by another program puts a row before it.
    writeProjectFile (dataFolder, "a.prj", "a");
    // Nothing calls updateList here: the listing has to notice the new file by itself within three
    // seconds.
    ASSERT_TRUE (waitUntil ([] { return PcProjectListModel::getInstance()->getNumRows() == 3; }, 3000));
    deliverPendingMessages();
    EXPECT_EQ (component.getSelectedProjectFile(), c);
    // The rows are now a, b, c. The selection moved from row 1 to row 2 with its file; had the row
    // number been kept, b.prj would be selected.
    EXPECT_EQ (component.getTable().getSelectedRow(), 2);

    // The selected file leaves the folder: no other row takes its place.
    ASSERT_TRUE (c.deleteFile());
    ASSERT_TRUE (waitUntil ([] { return PcProjectListModel::getInstance()->getNumRows() == 2; }, 3000));
    EXPECT_EQ (component.getTable().getSelectedRow(), -1);

    // Another folder: emptied, then its own listing, with no selection.
    component.getTable().selectRow (0);
    // The new folder lies under root beside the data folder, so the fixture removes it together
    // with root.
    const auto other = root.getChildFile ("other");
    ASSERT_TRUE (other.createDirectory());
    writeProjectFile (other, "z.prj", "z");
    component.setDirectory (other);
    // Waits for the names and not for a row count, because only the name shows that the row comes
    // from the new folder.
    ASSERT_TRUE (waitUntil ([&] { return pcRowNames() == std::vector<juce::String>{"z"}; }));
    EXPECT_EQ (component.getTable().getSelectedRow(), -1);
}

TEST_F (ProjectTablesTest, UpdateListShowsANameRewrittenInPlaceAndSortsByNameAgain)
{
    const auto file = writeProjectFile (dataFolder, "one.prj", "Zed");
    writeProjectFile (dataFolder, "two.prj", "Mid");
    PcProjectListComponent component;
    ASSERT_TRUE (waitUntil ([] { return PcProjectListModel::getInstance()->getNumRows() == 2; }));
    // Sorts by something other than name, and backwards, so that the return to names in forward
    // order can be seen at the end.
    component.getTable().getHeader().setSortColumnId (PcProjectListModel::kColumnNumPatterns, false);
    deliverPendingMessages();
    // Selects a row so that the check after updateList has a selection to see cleared.
    component.getTable().selectRow (0);

    // Rewriting the name does not change the folder's modification time.
    auto block = projectBlock ("Aaa", 0);
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    component.updateList();
    EXPECT_EQ (component.getTable().getSelectedRow(), -1);
    // The old names sorted as Mid, Zed. With Zed now Aaa the same file moves to the front, so the
    // expected list proves that the name was read again and the rows sorted by it.
    ASSERT_TRUE (waitUntil ([] { return pcRowNames() == std::vector<juce::String>{"Aaa", "Mid"}; }));
    EXPECT_EQ (component.getTable().getHeader().getSortColumnId(), PcProjectListModel::kColumnName);
    EXPECT_TRUE (component.getTable().getHeader().isSortedForwards());
}

TEST_F (ProjectTablesTest, AnEmptiedFolderEmptiesTheTable)
{
    const auto file = writeProjectFile (dataFolder, "only.prj", "Only");
    PcProjectListComponent component;
    ASSERT_TRUE (waitUntil ([] { return PcProjectListModel::getInstance()->getNumRows() == 1; }));
    ASSERT_TRUE (file.deleteFile());
    // No updateList is called, so the table must learn of the deletion from the listing alone.
    EXPECT_TRUE (waitUntil ([] { return PcProjectListModel::getInstance()->getNumRows() == 0; }, 3000));
}

TEST_F (ProjectTablesTest, ThePcTableIsDestroyedSafelyWhileItsFolderIsBeingScanned)
{
    // Empty files are enough: what counts is that the scan has many entries to go through and is
    // likely still busy when the component goes.
    for (int i = 0; i < 2000; ++i)
        dataFolder.getChildFile ("p" + juce::String (i) + ".prj").create();
    for (int round = 0; round < 3; ++round)
    {
        // The component is destroyed at the end of each round, right after updateList and without
        // running the message loop. Reaching SUCCEED without a crash or a hang is the whole check.
        PcProjectListComponent component;
        component.updateList();
    }
    SUCCEED() << "the scan left its thread before the listing and its filter went";
}

TEST_F (ProjectTablesTest, TheDeviceTableBorderIsGreyWhileDisabled)
{
    VelioProjectListComponent component;
    component.setBounds (0, 0, 100, 60);
    struct Case
    {
        bool enabled;
        juce::uint32 border;
    };
    for (const auto& c : {Case{true, 0xFF000000}, Case{false, 0xFF7D7D7D}})
    {
        component.setEnabled (c.enabled);
        auto image = component.createComponentSnapshot (component.getLocalBounds(), false);
        // The table starts at (1, 1), so pixels in column 0 and row 0 belong to the component's
        // frame. One is taken halfway down the left edge and one halfway along the top.
        EXPECT_EQ (image.getPixelAt (0, 30).getARGB(), c.border) << c.enabled;
        EXPECT_EQ (image.getPixelAt (50, 0).getARGB(), c.border) << c.enabled;
    }
}

//==============================================================================
namespace
{
// Paints one header cell of 100 x 23 on white and says what came out.
struct HeaderCell
{
    juce::Image image{juce::Image::ARGB, 100, 23, true};

    HeaderCell (int flags, bool over, bool down, bool active)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        // Paints in the constructor with a local Graphics, so the drawing is finished before any
        // of the functions below reads a pixel.
        ProjectListHeaderPainter::paint (g, "Patterns", 100, 23, over, down, flags, active);
    }

    // The fill at the cell's bottom-left corner, where neither text nor mark lies.
    juce::Colour corner() const { return image.getPixelAt (1, 21); }

    // Whether the strip the mark is drawn in holds anything darker than the fill.
    bool hasMark() const
    {
        // The strip runs from x 85 to 95, the last 11 pixels of a text area that starts at 4 and
        // is 92 wide. Brightness is compared with the fill and not with white, so a mouse-over
        // tint is not taken for a mark.
        const auto fill = corner();
        for (int x = 96 - 11; x < 96; ++x)
            for (int y = 0; y < 23; ++y)
                if (image.getPixelAt (x, y).getBrightness() < fill.getBrightness() - 0.2f)
                    return true;
        return false;
    }

    // The darkest pixel of the text, which starts at x 4.
    juce::Colour darkestText() const
    {
        // The edges of letters are blended with the fill, so the darkest pixel comes nearest to
        // the text colour. The search ends at x 59, well before the strip of the sort mark.
        auto darkest = juce::Colours::white;
        for (int x = 4; x < 60; ++x)
            for (int y = 0; y < 23; ++y)
                if (image.getPixelAt (x, y).getBrightness() < darkest.getBrightness())
                    darkest = image.getPixelAt (x, y);
        return darkest;
    }
};
} // namespace

TEST (ProjectListHeaderPainterTest, FillsMarksAndTextFollowTheMouseTheSortAndTheConnection)
{
    const auto white = juce::Colours::white;
    // Both fills are the same colour at different opacity. Over white the red part drops from 255
    // to about 201 for mouse down and to 221 for mouse over, far enough apart for the tolerance of
    // 1 below.
    const auto downFill = white.overlaidWith (juce::Colour (0x8899AADD));
    const auto overFill = white.overlaidWith (juce::Colour (0x5599AADD));
    struct Case
    {
        const char* what;
        int flags;
        bool over, down, active;
        juce::Colour fill;
        bool mark;
    };
    const Case cases[] = {
        {"plain", Flags::defaultFlags, false, false, true, white, false},
        {"mouse over", Flags::defaultFlags, true, false, true, overFill, false},
        {"mouse down wins over mouse over", Flags::defaultFlags, true, true, true, downFill, false},
        {"sorted forwards", Flags::defaultFlags | Flags::sortedForwards, false, false, true, white, true},
        {"sorted backwards", Flags::defaultFlags | Flags::sortedBackwards, false, false, true, white, true},
        {"inactive: no fill", Flags::defaultFlags, true, true, false, white, false},
        {"inactive: no sort mark", Flags::defaultFlags | Flags::sortedForwards, false, false, false, white, false},
    };

    for (const auto& c : cases)
    {
        HeaderCell cell (c.flags, c.over, c.down, c.active);
        const auto corner = cell.corner();
        // Blending may round differently from overlaidWith, so each colour part may be off by one.
        EXPECT_NEAR (corner.getRed(), c.fill.getRed(), 1) << c.what;
        EXPECT_NEAR (corner.getGreen(), c.fill.getGreen(), 1) << c.what;
        EXPECT_NEAR (corner.getBlue(), c.fill.getBlue(), 1) << c.what;
        EXPECT_EQ (cell.hasMark(), c.mark) << c.what;
        const auto text = cell.darkestText();
        if (c.active)
            EXPECT_LT (text.getBrightness(), 0.15f) << c.what << ": black text";
        else
            EXPECT_NEAR (text.getBrightness(), juce::Colour (0xFF7D7D7D).getBrightness(), 0.05f)
                << c.what << ": grey text";
    }
}

TEST (ProjectListHeaderPainterTest, TheSortMarkPointsUpForwardsAndDownBackwards)
{
    // Forwards: the triangle's tip is above its base, so the mark's top rows
    // are narrower than its bottom rows; backwards the other way round.
    auto widthOfRow = [] (const HeaderCell& cell, int y)
    {
        int n = 0;
        for (int x = 85; x < 96; ++x)
            n += cell.image.getPixelAt (x, y).getBrightness() < 0.8f ? 1 : 0;
        return n;
    };
    HeaderCell forwards (Flags::defaultFlags | Flags::sortedForwards, false, false, true);
    HeaderCell backwards (Flags::defaultFlags | Flags::sortedBackwards, false, false, true);
    // The mark's area runs from y 2 to y 21, so rows 9 and 13 lie equally far above and below its
    // middle. A mark that was the same upside down would give equal widths and fail.
    EXPECT_LT (widthOfRow (forwards, 9), widthOfRow (forwards, 13));
    EXPECT_GT (widthOfRow (backwards, 9), widthOfRow (backwards, 13));
}

TEST (ProjectListHeaderPainterTest, TheSortMarkStripNeverGrowsPastTheTextAreaNorBelowZero)
{
    struct Case
    {
        int textWidth, height;
        juce::Rectangle<float> mark;
        int textLeft;
    };
    // The strip is as wide as half the height rounded down, but no wider than the text: 23 gives
    // 11, and a text 5 wide gives 5. The mark is the strip less 2 on each side, with sizes stopped
    // at 0. For 92 x 23 the strip starts at 4 + 81 = 85 and the mark at 87, 7 wide.
    const Case cases[] = {
        {92, 23, {4.0f + 92 - 11 + 2, 2, 7, 19}, 92 - 11},
        {5, 23, {4.0f + 2, 2, 1, 19}, 0},
        {0, 23, {4.0f + 2, 2, 0, 19}, 0},
        {3, 3, {4.0f + 2 + 2, 2, 0, 0}, 2},
    };
    for (const auto& c : cases)
    {
        // Not const, because sortMarkArea cuts the strip off the rectangle it is given; the width
        // left for the text is checked afterwards.
        juce::Rectangle<int> text (4, 0, c.textWidth, c.height);
        const auto mark = ProjectListHeaderPainter::sortMarkArea (text, c.height);
        EXPECT_EQ (mark, c.mark) << c.textWidth << " x " << c.height;
        EXPECT_EQ (text.getWidth(), c.textLeft) << c.textWidth << " x " << c.height;
    }
}
