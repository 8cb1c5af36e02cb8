/*
 * Tests three small helpers: clamping a number with a log line, turning a string of enum names
 * into identifiers, and copying a string out of a juce::var. Where a helper reports bad input
 * through the log, the test holds a LogCapture around the call and compares the text it takes. The
 * identifier lists are kept per enum type and shared between calls, so the tests use several enums
 * to keep their lists apart.
 */
#include "FoundationTestSupport.h"

#include "foundation/EnumUtility.h"
#include "foundation/LimitValue.h"
#include "foundation/VarUtility.h"

#include <thread>
#include <vector>

using velio_test::contains;
using velio_test::LogCapture;

//==============================================================================
struct LimitCase
{
    int value;
    int expected;
    // The complete log text, not a part of it. It is empty for values within the range, and both
    // limits count as within: 10 is silent, 11 is logged and becomes 10.
    const char* debugOutput;
};

void PrintTo (const LimitCase& c, std::ostream* os)
{
    *os << "value " << c.value;
}

class LimitValueWithErrLog : public testing::TestWithParam<LimitCase>
{
};

TEST_P (LimitValueWithErrLog, ClampsToTheRangeAndSaysWhichLimitWasHit)
{
    LogCapture capture;
    EXPECT_EQ (infra::limitValueWithErrLog<int> (0, 10, GetParam().value, "ProjectDataManager"), GetParam().expected);
    EXPECT_EQ (capture.take(), GetParam().debugOutput);
}

INSTANTIATE_TEST_SUITE_P (ThreadPriorityRange, LimitValueWithErrLog,
                          testing::Values (LimitCase{12, 10, "ProjectDataManager : upperLimit=10, value=12\n"},
                                           LimitCase{-1, 0, "ProjectDataManager : lowerLimit=0, value=-1\n"},
                                           LimitCase{5, 5, ""}, LimitCase{0, 0, ""}, LimitCase{10, 10, ""},
                                           LimitCase{11, 10, "ProjectDataManager : upperLimit=10, value=11\n"}));

//==============================================================================
namespace
{
enum class ReceiveState
{
    kDoNothing,
    kStartDataRecving,
    kDataRecving
};

// A type of its own, so that no other test here has filled its list before the threads race for
// it.
enum class RacedState
{
    kFirst,
    kSecond,
    kThird
};

// Also separate: a type whose list is already filled would give back that list and not look at the
// new string.
enum class SpreadState
{
    kA,
    kB
};

juce::StringArray toStrings (const juce::Array<juce::Identifier>& ids)
{
    juce::StringArray out;

    for (const auto& id : ids)
        out.add (id.toString());

    return out;
}
} // namespace

TEST (EnumUtility, TurnsTheNamesStringIntoOneIdentifierPerValueInOrder)
{
    const auto& ids = infra::EnumUtility<ReceiveState>::refIdentifiers ("kDoNothing, kStartDataRecving, kDataRecving");

    EXPECT_EQ (toStrings (ids), juce::StringArray ({"kDoNothing", "kStartDataRecving", "kDataRecving"}));
    // The enum value serves as the index, so the names must be listed in the order of the
    // enumerators, starting from 0.
    EXPECT_EQ (ids[static_cast<int> (ReceiveState::kDataRecving)].toString(), "kDataRecving");
}

TEST (EnumUtility, ReturnsTheSameListOnLaterCalls)
{
    const auto& first =
        infra::EnumUtility<ReceiveState>::refIdentifiers ("kDoNothing, kStartDataRecving, kDataRecving");
    const auto& again =
        infra::EnumUtility<ReceiveState>::refIdentifiers ("kDoNothing, kStartDataRecving, kDataRecving");

    // Comparing addresses shows that the list is shared; the size shows that the second call did
    // not append the three names again.
    EXPECT_EQ (&first, &again);
    EXPECT_EQ (again.size(), 3);
}

TEST (EnumUtility, NamesSpreadOverLinesAndTabsGiveCleanIdentifiers)
{
    const auto& ids = infra::EnumUtility<SpreadState>::refIdentifiers ("kA,\r\n\tkB");
    EXPECT_EQ (toStrings (ids), juce::StringArray ({"kA", "kB"}));
}

TEST (EnumUtility, AnEmptyNamesStringIsLoggedAndAppendsNothing)
{
    juce::Array<juce::Identifier> ids;
    // An entry that is there beforehand shows that the function neither clears nor extends the
    // list when it has no names to add.
    ids.add ("kKept");

    LogCapture capture;
    infra::EnumUtility<ReceiveState>::createIdentifierList (ids, "");
    const auto output = capture.take();

    EXPECT_TRUE (contains (output, "createIdentifierList"));
    EXPECT_TRUE (contains (output, " - 0<sa.size()"));
    EXPECT_EQ (toStrings (ids), juce::StringArray ({"kKept"}));
}

TEST (EnumUtility, IsFilledOnceWhenManyThreadsAskAtTheSameTime)
{
    constexpr int kThreads = 16;
    // Holds every thread at the start line until all 16 exist, so that their first calls overlap
    // as much as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins, so no lock is
    // needed.
    std::vector<const juce::Array<juce::Identifier>*> seen (kThreads, nullptr);

    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back (
            [&, t]
            {
                while (! go.load())
                    std::this_thread::yield();

                seen[static_cast<size_t> (t)] =
                    &infra::EnumUtility<RacedState>::refIdentifiers ("kFirst, kSecond, kThird");
            });

    go = true;

    for (auto& thread : threads)
        thread.join();

    for (auto* ids : seen)
        ASSERT_EQ (ids, seen.front());

    EXPECT_EQ (toStrings (*seen.front()), juce::StringArray ({"kFirst", "kSecond", "kThird"}));
}

//==============================================================================
TEST (VarUtility, CopiesTheStringThatTheVarHolds)
{
    juce::String out ("old");
    infra::VarUtility::fromVar (out, juce::var ("new value"));
    EXPECT_EQ (out, "new value");
}

TEST (VarUtility, AVarWithoutAStringLeavesTheOutputUnchangedAndLogs)
{
    juce::String out ("unchanged");

    LogCapture capture;
    // A juce::var holding a number could be converted to the text "42"; the test requires that it
    // is refused instead.
    infra::VarUtility::fromVar (out, juce::var (42));
    const auto output = capture.take();

    EXPECT_EQ (out, "unchanged");
    EXPECT_TRUE (contains (output, "infra::VarUtility::fromVar"));
    EXPECT_TRUE (contains (output, " - src.isString()"));
}
