// Probability of the step trigger: one draw of the system's random sequence
// per note slot, a note playing when trunc(100 x r / 2147483647) does not
// exceed the pattern's percentage.

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using velio_test::notesOf;
using velio_test::RecordedNote;
using velio_test::render;
using velio_test::TestPattern;

namespace
{

// Whether a draw r lets a note through at percentage p, worked out in the
// precision the trigger uses: the ratio in double, rounded to a float.
bool passes(int r, int percent)
{
    const float ratio = static_cast<float>(static_cast<double>(r) / 2147483647.0);
    const int v = static_cast<int>(static_cast<double>(ratio) * 100.0);
    return v <= percent;
}

} // namespace

TEST(StepTrigger, ProbabilityPlaysTheNotesWhoseDrawFallsWithinThePercentage)
{
    struct Case
    {
        int percent;
        unsigned seed;
    };
    for (const Case c : {Case{50, 17u}, Case{10, 3u}, Case{90, 2u}})
    {
        TestPattern pattern;
        for (int s = 0; s < 16; ++s)
            pattern.addNote(s, 0, 40 + s, 100, 3);
        pattern->probabilityIsOn = 1;
        pattern->probability = static_cast<uint8_t>(c.percent);

        // Steps 0..15 each draw once, in playing order (the seeds were
        // picked so that some notes play and some do not).
        std::srand(c.seed);
        std::vector<int> expected;
        for (int s = 0; s < 16; ++s)
            if (passes(std::rand(), c.percent))
                expected.push_back(s);

        std::srand(c.seed);
        const auto rendering = render(pattern, 1);
        std::vector<int> played;
        for (const RecordedNote& n : notesOf(*rendering.seq))
        {
            EXPECT_EQ(n.step, n.note - 40);
            played.push_back(n.step);
        }
        EXPECT_EQ(expected, played) << c.percent << " percent";
    }
}
