/*
 * Checks which dragged files a FileDropArea takes and how it passes on a dropped one. A
 * value-parameterised test asks isInterestedInFileDrag about one path per DropCase, and plain
 * tests cover several files at once, an empty list and a disabled area. The last test drops three
 * files and runs the message loop until the path of the first reaches a recorder. The paths are
 * put together without creating the files they name.
 */
#include "data/PatternDataManager.h"
#include "ui/pattern/FileDropArea.h"

#include <gtest/gtest.h>

namespace
{
using FileDropArea = PatternDataComponent::FileDropArea;

juce::File music()
{
    return juce::File ("/home/user/Music");
}

struct DropCase
{
    const char* what;
    juce::String path;
    bool accepted;
};

// GoogleTest finds this operator by argument-dependent lookup when it prints a parameter, so a
// failing case shows its description and path.
std::ostream& operator<< (std::ostream& out, const DropCase& c)
{
    return out << c.what << " (" << c.path << ")";
}

class FileDropAreaRule : public ::testing::TestWithParam<DropCase>
{
};

TEST_P (FileDropAreaRule, AcceptsOnlyMidiFilesThatThisPageDidNotRender)
{
    FileDropArea area;
    EXPECT_EQ (area.isInterestedInFileDrag (juce::StringArray (GetParam().path)), GetParam().accepted);
}

juce::File temp()
{
    return PatternDataManager::dirTemp();
}

// The Temp cases turn on depth and exact case. A .mid exactly two levels below dirTemp(), as in
// 1a2b3c4d/TRK03_PTN12.mid, is refused, while one level (loop.mid) or three (a/b/loop.mid) is
// accepted. The siblings temp and TEMP hold a file at the refused depth and are still accepted, so
// the folder name has to be compared case-sensitively.
INSTANTIATE_TEST_SUITE_P (
    Files, FileDropAreaRule,
    ::testing::Values (
        DropCase{"upper-case extension", music().getChildFile ("Loop.MID").getFullPathName(), true},
        DropCase{"lower-case extension", music().getChildFile ("loop.mid").getFullPathName(), true},
        DropCase{"midi is not mid", music().getChildFile ("loop.midi").getFullPathName(), false},
        DropCase{"smf is not mid", music().getChildFile ("loop.smf").getFullPathName(), false},
        DropCase{"no extension", music().getChildFile ("loop").getFullPathName(), false},
        DropCase{"dot only in a folder name", music().getChildFile ("take.mid").getChildFile ("loop").getFullPathName(),
                 false},
        DropCase{"a file rendered into Temp",
                 temp().getChildFile ("1a2b3c4d").getChildFile ("TRK03_PTN12.mid").getFullPathName(), false},
        DropCase{"directly in Temp", temp().getChildFile ("loop.mid").getFullPathName(), true},
        DropCase{"three levels below Temp",
                 temp().getChildFile ("a").getChildFile ("b").getChildFile ("loop.mid").getFullPathName(), true},
        DropCase{"a folder named temp in lower case",
                 temp().getSiblingFile ("temp").getChildFile ("1a2b3c4d").getChildFile ("loop.mid").getFullPathName(),
                 true},
        DropCase{"a folder named TEMP in upper case",
                 temp().getSiblingFile ("TEMP").getChildFile ("1a2b3c4d").getChildFile ("Loop.MID").getFullPathName(),
                 true}));

TEST (FileDropArea, LooksOnlyAtTheFirstOfSeveralFiles)
{
    FileDropArea area;
    const auto good = music().getChildFile ("a.mid").getFullPathName();
    const auto bad = music().getChildFile ("b.wav").getFullPathName();

    EXPECT_TRUE (area.isInterestedInFileDrag (juce::StringArray (good, bad, bad)));
    EXPECT_FALSE (area.isInterestedInFileDrag (juce::StringArray (bad, good, good)));
    // An empty list has no first entry and is expected to be refused.
    EXPECT_FALSE (area.isInterestedInFileDrag (juce::StringArray()));
}

TEST (FileDropArea, RefusesEveryFileWhileDisabled)
{
    FileDropArea area;
    // The test above accepts the same a.mid, so the refusal here comes from the disabled state
    // alone.
    area.setEnabled (false);
    EXPECT_FALSE (area.isInterestedInFileDrag (juce::StringArray (music().getChildFile ("a.mid").getFullPathName())));
}

// Records the action messages it hears.
struct MessageRecorder : public juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

TEST (FileDropArea, SendsTheFirstDroppedPathOnceAndLaterOnTheMessageThread)
{
    // The first local is destroyed last, so the message manager outlives the area and the
    // recorder.
    juce::ScopedJuceInitialiser_GUI juce;
    FileDropArea area;
    MessageRecorder recorder;
    area.addActionListener (&recorder);

    const auto first = music().getChildFile ("first.mid").getFullPathName();
    area.filesDropped (juce::StringArray (first, music().getChildFile ("second.mid").getFullPathName(),
                                          music().getChildFile ("third.mid").getFullPathName()),
                       10, 10);
    EXPECT_TRUE (recorder.messages.isEmpty()) << "the path travels as an asynchronous message";

    // Stops at the first message; without one it gives up after about a second (100 steps of 10
    // ms).
    for (int i = 0; i < 100 && recorder.messages.isEmpty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    // Comparing the whole array demands exactly one message, so the second or third path would
    // fail here.
    EXPECT_EQ (recorder.messages, juce::StringArray (first));
    // The recorder is destroyed before the area, which must not keep a pointer to it.
    area.removeActionListener (&recorder);
}
} // namespace
