/*
 * Checks how a collector of project rows adds, returns, clears and sorts them. Each test fills a
 * collector of its own through makeItem, and the order tests read the rows back as a list of ids
 * through idsOf. Since addItem puts a new row in front, a test starts from the reverse of its
 * calls, and the expected orders rest on that. One set of four rows runs through a table of sort
 * methods and directions; a last test sorts rows that tie.
 */
#include "data/ProjectItemCollector.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
ProjectItem makeItem (int id, const juce::String& name, int numPatterns = 0, const juce::String& date = {})
{
    ProjectItem item;
    item.id = id;
    item.name = name;
    item.numPatterns = numPatterns;
    item.date = date;
    return item;
}

// Walks the rows from index 0 up, so the result shows their order as well as which ones are there.
std::vector<int> idsOf (const ProjectItemCollector& collector)
{
    std::vector<int> ids;
    for (int i = 0; i < collector.getNumItems(); ++i)
        ids.push_back (collector.getItem (i)->id);
    return ids;
}
} // namespace

TEST (ProjectItemCollector, AddsEachRowInFrontSoRowsStandInReverseOrder)
{
    ProjectItemCollector collector;
    collector.addItem (makeItem (1, "a"));
    collector.addItem (makeItem (2, "b"));
    collector.addItem (makeItem (3, "c"));

    EXPECT_EQ (idsOf (collector), (std::vector<int>{3, 2, 1}));
}

TEST (ProjectItemCollector, GetItemIsNullOutsideTheRowsAndClearEmptiesThem)
{
    ProjectItemCollector collector;
    collector.clear();
    EXPECT_EQ (collector.getNumItems(), 0);
    EXPECT_EQ (collector.getItem (0), nullptr);

    collector.addItem (makeItem (5, "x", 3, "d"));
    // With one row, index 0 is the only valid one; -1 and 1 lie just outside it on either side.
    EXPECT_EQ (collector.getItem (-1), nullptr);
    EXPECT_EQ (collector.getItem (1), nullptr);
    // Has to stop the test on null, because the next lines dereference the row.
    ASSERT_NE (collector.getItem (0), nullptr);
    EXPECT_EQ (collector.getItem (0)->name, "x");
    EXPECT_EQ (collector.getItem (0)->numPatterns, 3);
    EXPECT_EQ (collector.getItem (0)->date, "d");

    collector.clear();
    EXPECT_EQ (collector.getNumItems(), 0);
}

struct SortCase
{
    const char* description;
    ProjectItemCollector::SortMethod method;
    bool forwards;
    std::vector<int> expectedIds;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SortCase; without it a failure prints raw bytes.
void PrintTo (const SortCase& c, std::ostream* os)
{
    *os << c.description;
}

class ProjectItemCollectorSort : public ::testing::TestWithParam<SortCase>
{
};

// Rows (added in this order, so they start reversed):
//   id 1 "Song10"  12 patterns  2024/03/05 14:03:27
//   id 2 "song9"    2 patterns  2024/03/05 09:00:00
//   id 3 "Song9"   12 patterns  2023/12/31 23:59:59
//   id 10 "alpha"   9 patterns  2024/03/05 14:03:27
// Natural comparison: "alpha" < "song9" == "Song9" < "Song10"; 2 < 9 < 12 == 12;
// ids 1 < 3 < 10 (by value, not as text).
TEST_P (ProjectItemCollectorSort, SortsNaturallyWithIdsDecidingTiesAndReversesEverythingBackwards)
{
    const auto& c = GetParam();
    ProjectItemCollector collector;
    collector.addItem (makeItem (1, "Song10", 12, "2024/03/05 14:03:27"));
    collector.addItem (makeItem (2, "song9", 2, "2024/03/05 09:00:00"));
    collector.addItem (makeItem (3, "Song9", 12, "2023/12/31 23:59:59"));
    collector.addItem (makeItem (10, "alpha", 9, "2024/03/05 14:03:27"));

    // The rows stand as 10, 3, 2, 1 here. By patterns forwards, the counts 2, 9, 12, 12 give ids
    // 2, 10, 1, 3, with the tie at 12 going to the lower id; backwards is the exact mirror, 3, 1,
    // 10, 2.
    collector.sort (c.method, c.forwards);

    EXPECT_EQ (idsOf (collector), c.expectedIds) << c.description;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ProjectItemCollectorSort,
    ::testing::Values (SortCase{"none keeps the order", ProjectItemCollector::kSortNone, true, {10, 3, 2, 1}},
                       SortCase{
                           "none backwards keeps the order", ProjectItemCollector::kSortNone, false, {10, 3, 2, 1}},
                       SortCase{"id forwards", ProjectItemCollector::kSortById, true, {1, 2, 3, 10}},
                       SortCase{"id backwards", ProjectItemCollector::kSortById, false, {10, 3, 2, 1}},
                       SortCase{"name forwards", ProjectItemCollector::kSortByName, true, {10, 2, 3, 1}},
                       SortCase{"name backwards", ProjectItemCollector::kSortByName, false, {1, 3, 2, 10}},
                       SortCase{"patterns forwards", ProjectItemCollector::kSortByNumPatterns, true, {2, 10, 1, 3}},
                       SortCase{"patterns backwards", ProjectItemCollector::kSortByNumPatterns, false, {3, 1, 10, 2}},
                       SortCase{"date forwards", ProjectItemCollector::kSortByDate, true, {3, 2, 1, 10}},
                       SortCase{"date backwards", ProjectItemCollector::kSortByDate, false, {10, 1, 2, 3}}));

TEST (ProjectItemCollector, SortKeepsTheOrderOfRowsThatAreEqualInEveryKey)
{
    ProjectItemCollector collector;
    collector.addItem (makeItem (4, "same", 1, "a"));
    collector.addItem (makeItem (4, "same", 1, "b"));
    collector.addItem (makeItem (4, "same", 1, "c"));

    // Ids and names are equal, so the dates only serve to tell the rows apart: they stand as c, b,
    // a before the sort and must still do so after it.
    collector.sort (ProjectItemCollector::kSortByName, true);

    ASSERT_EQ (collector.getNumItems(), 3);
    EXPECT_EQ (collector.getItem (0)->date, "c");
    EXPECT_EQ (collector.getItem (1)->date, "b");
    EXPECT_EQ (collector.getItem (2)->date, "a");
}
