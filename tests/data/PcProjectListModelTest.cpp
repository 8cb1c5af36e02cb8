/*
 * Checks how the model turns a list of .prj files into table rows. A test puts files into a
 * temporary folder, hands an array of them to updateCollector and reads the rows back through
 * getItem and getCellText. A file's index in that array becomes the id of its row, which later
 * sorting and the file lookups are checked against. Further tests cover sorting, the source of the
 * shown date, and isItemOnDisk, which compares a copied row with what its file holds now.
 */
#include "ProjectDataTestSupport.h"

#include "data/PcProjectListModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velio_test;

namespace
{
class PcProjectListModelTest : public ProjectTest
{
protected:
    // Works on a copy inside the test's own folder because one test deletes the whole directory,
    // which must not touch the fixtures themselves.
    juce::File copyOfFixtures()
    {
        const auto copy = folder.getChildFile ("data");
        EXPECT_TRUE (juce::File (VELIO_TEST_FIXTURES).getChildFile ("projects").copyDirectoryTo (copy));
        return copy;
    }

    PcProjectListModel& model = *PcProjectListModel::getInstance();
};
} // namespace

TEST_F (PcProjectListModelTest, ListsOnlyFilesThatBeginWithAWholeProjectBlock)
{
    const auto dir = copyOfFixtures();
    const auto files = listLikeThePcTable (dir);

    juce::StringArray listed;
    for (const auto& f : files)
        listed.add (f.getFileName());
    // Five files are listed by extension, in either case, but three become rows: badsig.prj at
    // index 0 and short.prj at index 2 are dropped later, by updateCollector. The gaps show in the
    // ids, which are 4, 3 and 1.
    EXPECT_EQ (listed, juce::StringArray ({"badsig.prj", "Long name.prj", "short.prj", "Song.prj", "UPPER.PRJ"}));

    EXPECT_TRUE (model.updateCollector (files));

    // Rows stand in reverse order of the files until sorted; each keeps its
    // file's index in the array as id.
    struct Row
    {
        int id;
        juce::String name;
        int numPatterns;
    };
    // The last name has 30 + 2 = 32 characters, the longest that a project block yields.
    const Row expected[] = {
        {4, "Upper", 1},
        {3, "Song", 2},
        {1, juce::String::repeatedString ("A", 30) + "BC", 0},
    };

    // The row count must match before the loop, since expected[row] is indexed by the model's row
    // number.
    ASSERT_EQ (model.getNumRows(), (int) std::size (expected));
    for (int row = 0; row < model.getNumRows(); ++row)
    {
        const auto* item = model.getItem (row);
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->id, expected[row].id);
        EXPECT_EQ (item->name, expected[row].name);
        EXPECT_EQ (item->numPatterns, expected[row].numPatterns);
        EXPECT_TRUE (matchesDigitPattern (item->date, "####/##/## ##:##:##")) << item->date;
        EXPECT_EQ (model.getCellText (row, PcProjectListModel::kColumnName), expected[row].name);
        EXPECT_EQ (model.getCellText (row, PcProjectListModel::kColumnNumPatterns),
                   juce::String (expected[row].numPatterns));
        EXPECT_EQ (model.getCellText (row, PcProjectListModel::kColumnDate), item->date);
    }
    // Three rows have the indexes 0 to 2, so 3 is the first one past the end. The two cell checks
    // separate a valid row with an unknown column from a known column with a row past the end;
    // both give empty text.
    EXPECT_EQ (model.getItem (3), nullptr);
    EXPECT_EQ (model.getCellText (0, 4), "");
    EXPECT_EQ (model.getCellText (3, 1), "");
}

TEST_F (PcProjectListModelTest, AnEmptyOrVanishedListingEmptiesTheRows)
{
    const auto dir = copyOfFixtures();
    model.updateCollector (listLikeThePcTable (dir));
    // Without rows at this point the checks for an emptied model below would prove nothing.
    ASSERT_GT (model.getNumRows(), 0);

    // The result is true although no row remains, so it must not be read as "there are rows".
    EXPECT_TRUE (model.updateCollector ({}));
    EXPECT_EQ (model.getNumRows(), 0);

    // Files listed a moment ago and deleted since give no row.
    const auto files = listLikeThePcTable (dir);
    dir.deleteRecursively();
    EXPECT_TRUE (model.updateCollector (files));
    EXPECT_EQ (model.getNumRows(), 0);
}

TEST_F (PcProjectListModelTest, AHugeFileIsListedFromItsFirstBlockWithoutReadingTheRest)
{
    // A project block followed by a 64 GiB hole: whoever reads the whole
    // file to list it runs out of memory instead.
    const auto file = folder.getChildFile ("huge.prj");
    auto block = makeProjectBlock ("Huge", {1, 0, 2});
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    // The cast binds before the shift, so 64 * 2^30 is computed in off_t; as a plain int it would
    // overflow. Growing a file with truncate leaves a hole that reads as zeros and takes up hardly
    // any disk space.
    if (::truncate (file.getFullPathName().toRawUTF8(), (off_t) 64 << 30) != 0)
        GTEST_SKIP() << "the temporary folder cannot hold a sparse file of 64 GiB";

    EXPECT_TRUE (model.updateCollector ({file}));
    ASSERT_EQ (model.getNumRows(), 1);
    EXPECT_EQ (model.getItem (0)->name, "Huge");
    EXPECT_EQ (model.getItem (0)->numPatterns, 3);
    file.deleteFile();
}

TEST_F (PcProjectListModelTest, TheCreationTimeIsTheBirthTimeWhereKeptElseTheModificationTime)
{
    const auto file = folder.getChildFile ("new.prj");
    // The row's date has whole seconds, so a margin of one second on both sides absorbs the
    // rounding and a coarse file system clock.
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1);
    auto block = makeProjectBlock ("New");
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    const auto after = juce::Time::getCurrentTime() + juce::RelativeTime::seconds (1);
    // A modification time in 2001 lies far outside before..after, so the date shown tells which of
    // the two times was used. juce::Time counts months from 0, so this is 2 January.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (2001, 0, 2, 3, 4, 5, 0, true)));

    model.updateCollector ({file});

    ASSERT_EQ (model.getNumRows(), 1);
    const auto date = model.getItem (0)->date;

    // Not every file system keeps a birth time; where none is kept the
    // modification time stands in for it.
    struct statx info
    {
    };
    // statx can succeed without supplying a birth time, so the returned mask has to be checked as
    // well as the result.
    const bool keepsBirthTime = statx (AT_FDCWD, file.getFullPathName().toRawUTF8(), 0, STATX_BTIME, &info) == 0 &&
                                (info.stx_mask & STATX_BTIME) != 0;
    if (keepsBirthTime)
    {
        // Comparing as text is enough: the fields have fixed width and run from year to second, so
        // text order is time order.
        EXPECT_GE (date, before.formatted ("%Y/%m/%d %H:%M:%S"));
        EXPECT_LE (date, after.formatted ("%Y/%m/%d %H:%M:%S"));
    }
    else
    {
        EXPECT_EQ (date, "2001/01/02 03:04:05");
    }
}

TEST_F (PcProjectListModelTest, SortsByNamePatternsOrDateForColumnsOneToThree)
{
    struct File
    {
        const char* name;
        int patterns;
    };
    // The names tell several orders apart: ignoring case and comparing numbers by value gives a,
    // B9, b10 (ids 2, 1, 0), whereas plain ASCII order would give B9, a, b10 (ids 1, 2, 0). The
    // equal counts of 3 exercise the tie rule.
    const File files[] = {{"b10", 3}, {"B9", 20}, {"a", 3}};
    juce::Array<juce::File> list;
    for (const auto& f : files)
    {
        const auto file = folder.getChildFile (juce::String (f.name) + ".prj");
        auto block = makeProjectBlock (f.name, {f.patterns});
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
        list.add (file);
    }
    model.updateCollector (list); // rows: ids 2, 1, 0

    auto ids = [this]
    {
        std::vector<int> result;
        for (int row = 0; row < model.getNumRows(); ++row)
            result.push_back (model.getItem (row)->id);
        return result;
    };

    model.sortOrderChanged (PcProjectListModel::kColumnName, true);
    EXPECT_EQ (ids(), (std::vector<int>{2, 1, 0}));
    model.sortOrderChanged (PcProjectListModel::kColumnName, false);
    EXPECT_EQ (ids(), (std::vector<int>{0, 1, 2}));
    // Ids 0 and 2 both have 3 patterns and stand in id order, ahead of id 1 with 20.
    model.sortOrderChanged (PcProjectListModel::kColumnNumPatterns, true);
    EXPECT_EQ (ids(), (std::vector<int>{0, 2, 1}));
    // Descending order turns the tie rule round too. The files were written in id order, so the
    // result also holds if the clock moves on a second between two of them.
    model.sortOrderChanged (PcProjectListModel::kColumnDate, false);
    EXPECT_EQ (ids(), (std::vector<int>{2, 1, 0})) << "equal dates fall back to the ids";
    // Columns 0 and 4 lie outside the sortable range and leave the rows as they were.
    model.sortOrderChanged (0, true);
    model.sortOrderChanged (4, true);
    EXPECT_EQ (ids(), (std::vector<int>{2, 1, 0}));
}

TEST_F (PcProjectListModelTest, EachRowKeepsTheFileItWasReadFromWhateverALaterListingHoldsAtItsIndex)
{
    const auto a = folder.getChildFile ("a.prj");
    const auto b = folder.getChildFile ("b.prj");
    for (auto [file, name] : {std::pair{a, "Alpha"}, std::pair{b, "Beta"}})
    {
        auto block = makeProjectBlock (name);
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    }
    model.updateCollector ({a, b});
    // Unsorted, the rows would stand in reverse file order with Beta first; sorting by name puts
    // Alpha at row 0.
    model.sortOrderChanged (PcProjectListModel::kColumnName, true);

    ASSERT_EQ (model.getNumRows(), 2);
    EXPECT_EQ (model.getItem (0)->file, a);
    EXPECT_EQ (model.getItem (1)->file, b);

    // A rescan after a.prj went away puts b.prj at index 0, the id the Alpha
    // row had: the row read before still names its own file.
    const auto alpha = *model.getItem (0);
    // alpha is a copy of the row, taken before the rescan replaces the model's rows.
    ASSERT_TRUE (a.deleteFile());
    model.updateCollector ({b});
    ASSERT_EQ (model.getNumRows(), 1);
    // Both rows have the id 0, so an id identifies a file only within one listing.
    EXPECT_EQ (model.getItem (0)->id, alpha.id);
    EXPECT_EQ (model.getItem (0)->file, b);
    EXPECT_EQ (alpha.file, a);
    EXPECT_FALSE (PcProjectListModel::isItemOnDisk (alpha));
}

TEST_F (PcProjectListModelTest, ARowIsOnDiskOnlyWhileItsFileStillBeginsWithTheProjectItShows)
{
    const auto file = folder.getChildFile ("song.prj");
    auto song = makeProjectBlock ("Song", {2});
    ASSERT_TRUE (file.replaceWithData (song.getData(), song.getSize()));
    model.updateCollector ({file});
    ASSERT_EQ (model.getNumRows(), 1);
    const auto row = *model.getItem (0);
    // The file claims two patterns but holds no pattern blocks; the project block at its start is
    // enough.
    EXPECT_TRUE (PcProjectListModel::isItemOnDisk (row));

    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    // Each change defeats a different check. "Other" keeps the count of 2, so the name alone
    // differs; 4095 bytes is one short of a block; 5000 bytes of text is long enough, so its
    // content must be refused.
    const Case cases[] = {
        {"deleted", [&] { file.deleteFile(); }},
        {"replaced by a folder",
         [&]
         {
             file.deleteFile();
             file.createDirectory();
         }},
        {"renamed inside by another program",
         [&]
         {
             auto other = makeProjectBlock ("Other", {2});
             file.replaceWithData (other.getData(), other.getSize());
         }},
        {"cut short", [&] { file.replaceWithData (song.getData(), 4095); }},
        {"no longer a project", [&] { file.replaceWithText (juce::String::repeatedString ("x", 5000)); }},
    };
    for (const auto& c : cases)
    {
        // One case leaves a folder in place of the file, which has to go before the file can be
        // written again.
        file.deleteRecursively();
        ASSERT_TRUE (file.replaceWithData (song.getData(), song.getSize()));
        c.change();
        EXPECT_FALSE (PcProjectListModel::isItemOnDisk (row)) << c.what;
    }
}
