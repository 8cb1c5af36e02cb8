/*
 * Checks the text that infra::KzxLog writes, both to its log file and to the debug output, and
 * where it places that file. The fixture points the log at a temporary file, which also begins a
 * new run, and puts the earlier path back afterwards. Most file checks match the complete bytes
 * against a pattern built from the separator, the time stamp and the message, so stray or missing
 * characters fail too. Tests of the debug output use LogCapture and need no file of their own.
 */
#include "FoundationTestSupport.h"

#include "foundation/KzxLog.h"

#include <regex>
#include <thread>
#include <vector>

using velio_test::contains;
using velio_test::LogCapture;
using velio_test::ScopedTempFolder;

namespace
{
const std::string kSeparator = "\r\n\r\n";
// "MM/DD HH:MM:SS: " as the log writes its local time
const std::string kStampPattern = "[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: ";

// Reads raw bytes, so that line endings and a byte order mark reach the comparisons unchanged.
std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

// JUCE deletes the file when it is asked to replace it with zero bytes, so a count of 0 leaves no
// file rather than an empty one.
void writeBytes (const juce::File& file, size_t count)
{
    const std::string filler (count, 'x');
    file.replaceWithData (filler.data(), filler.size());
}

class KzxLogFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be read before useLog() changes the path, or TearDown would restore the temporary
        // file.
        previousLog = infra::KzxLog::getLogFile();
        useLog (temp / "log.txt");
        // Fixes the answer to "no debugger", as lines go to the debug output alone under one, and
        // the file tests would fail when run in a debugger.
        infra::KzxLog::setDebuggerOverrideForTesting (false);
    }

    void TearDown() override
    {
        // One test switches this to true. It goes back to false, the value the test environment
        // set for the whole program, and not to automatic detection.
        infra::KzxLog::setDebuggerOverrideForTesting (false);
        infra::KzxLog::setLogFileForTesting (previousLog);
    }

    // Points the log at the file and begins a new run there.
    void useLog (const juce::File& file)
    {
        log = file;
        infra::KzxLog::setLogFileForTesting (log);
    }

    // Destroyed after TearDown has run, so the log already points elsewhere when the folder is
    // removed.
    ScopedTempFolder temp;
    juce::File log;
    juce::File previousLog;
};
} // namespace

TEST_F (KzxLogFile, FirstLineOfARunCarriesTheSeparatorAndLaterLinesDoNot)
{
    infra::KzxLog::fprint ("first line");
    infra::KzxLog::fprint ("second line");

    // regex_match has to cover the whole content, so a second separator or any extra text makes it
    // fail.
    const std::regex expected (kSeparator + kStampPattern + "first line\r\n" + kStampPattern + "second line\r\n");
    EXPECT_TRUE (std::regex_match (readBytes (log), expected)) << readBytes (log);
}

TEST_F (KzxLogFile, TimeStampIsTheCurrentLocalMonthDayAndTime)
{
    // The clock may pass a second while the line is written, so the stamp is compared with the
    // times taken just before and just after.
    const auto before = juce::Time::getCurrentTime();
    infra::KzxLog::fprint ("stamped");
    const auto after = juce::Time::getCurrentTime();

    const auto content = readBytes (log);
    // The stamp has 16 characters: "03/05 14:03:27: " is 5 for the date, a space, 8 for the time,
    // then a colon and a space. The length is checked first so that a short file fails here.
    ASSERT_GE (content.size(), kSeparator.size() + 16);
    const auto stamp = juce::String (content.substr (kSeparator.size(), 16));

    EXPECT_TRUE (stamp == before.formatted ("%m/%d %H:%M:%S: ") || stamp == after.formatted ("%m/%d %H:%M:%S: "))
        << stamp;
}

TEST_F (KzxLogFile, DebugOutputGetsTheTextWithoutTimeStamp)
{
    LogCapture capture;
    infra::KzxLog::fprint ("plain text");
    EXPECT_EQ (capture.take(), "plain text\n");
}

TEST_F (KzxLogFile, AppendsToAnExistingFileOfARunBefore)
{
    // The null line ending tells JUCE to write the text as it is, so the expected bytes are
    // exactly those given here.
    log.replaceWithText ("older run\r\n", false, false, nullptr);
    infra::KzxLog::fprint ("new run");

    const std::regex expected ("older run\r\n" + kSeparator + kStampPattern + "new run\r\n");
    EXPECT_TRUE (std::regex_match (readBytes (log), expected));
}

TEST_F (KzxLogFile, KeepsNonAsciiTextAsUtf8WithoutByteOrderMark)
{
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "\x9fe" would be read as one value.
    infra::KzxLog::fprint (juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                   "e"));

    const auto content = readBytes (log);
    // The file beginning with the separator itself shows that no byte order mark was put in front.
    EXPECT_EQ (content.substr (0, kSeparator.size()), kSeparator);
    EXPECT_TRUE (contains (content, ": Gr\xc3\xbc\xc3\x9f"
                                    "e\r\n"));
}

//==============================================================================
struct SizeCase
{
    size_t existingBytes;
    bool keepsOldContent;
};

// GoogleTest finds this function through the namespace of its argument and uses it to describe a
// failing case by its size instead of by raw bytes.
void PrintTo (const SizeCase& c, std::ostream* os)
{
    *os << c.existingBytes << " bytes";
}

// Adding WithParamInterface to the existing fixture gives the parameterised test the same log
// set-up and restoring as the plain ones.
class KzxLogSizeLimit : public KzxLogFile, public testing::WithParamInterface<SizeCase>
{
};

TEST_P (KzxLogSizeLimit, DeletesTheFileOnlyWhenItHoldsMoreThan65536Bytes)
{
    writeBytes (log, GetParam().existingBytes);
    useLog (log); // a new run, so the line carries the separator

    infra::KzxLog::fprint ("after limit");

    const auto content = readBytes (log);
    const auto tail = kSeparator + kStampPattern + "after limit\r\n";

    if (GetParam().keepsOldContent)
    {
        // Must hold before the content is cut up below, since substr throws when the start lies
        // beyond the end.
        ASSERT_GT (content.size(), GetParam().existingBytes);
        EXPECT_EQ (content.substr (0, GetParam().existingBytes), std::string (GetParam().existingBytes, 'x'));
        EXPECT_TRUE (std::regex_match (content.substr (GetParam().existingBytes), std::regex (tail)));
    }
    else
    {
        // The whole file is the new line, so the old bytes were removed altogether and not
        // shortened to fit the limit.
        EXPECT_TRUE (std::regex_match (content, std::regex (tail))) << content.size();
    }
}

// The limit itself is still allowed: 65536 bytes are kept and 65537 are deleted. The size is taken
// before the new line is added, so a kept file may grow past the limit.
INSTANTIATE_TEST_SUITE_P (Boundary, KzxLogSizeLimit,
                          testing::Values (SizeCase{0, true}, SizeCase{65535, true}, SizeCase{65536, true},
                                           SizeCase{65537, false}, SizeCase{200000, false}));

//==============================================================================
TEST_F (KzxLogFile, UnderADebuggerNothingReachesTheFileAndTheNextRunLineStillCarriesTheSeparator)
{
    infra::KzxLog::setDebuggerOverrideForTesting (true);
    {
        LogCapture capture;
        infra::KzxLog::fprint ("while traced");
        EXPECT_EQ (capture.take(), "while traced\n");
    }
    // The file must not even be created. The separator is due with the first line that reaches the
    // file, so the line written under the debugger must not use it up.
    EXPECT_FALSE (log.exists());

    infra::KzxLog::setDebuggerOverrideForTesting (false);
    infra::KzxLog::fprint ("after tracer left");

    EXPECT_TRUE (std::regex_match (readBytes (log), std::regex (kSeparator + kStampPattern + "after tracer left\r\n")));
}

TEST_F (KzxLogFile, FprintfCutsALongMessageToItsFirst1023Characters)
{
    // A repeating alphabet shows a cut at the wrong place or a lost character, which a single
    // repeated letter could hide in part. Letters also have no special meaning in the pattern
    // built below.
    std::string longText;

    for (int i = 0; i < 2000; ++i)
        longText += static_cast<char> ('a' + i % 26);

    infra::KzxLog::fprintf ("%s", longText.c_str());

    // 1023 characters are kept, so the last one has index 1022, which is an "i" (1022 % 26 is 8).
    // Time stamp and line ending do not count towards the limit.
    const auto expected = kSeparator + kStampPattern + longText.substr (0, 1023) + "\r\n";
    EXPECT_TRUE (std::regex_match (readBytes (log), std::regex (expected)));
}

TEST_F (KzxLogFile, FprintfFormatsLikePrintf)
{
    infra::KzxLog::fprintf ("%s - %d", "void f()", 1);
    // The parentheses of the message are escaped because they would otherwise form a group in the
    // pattern.
    EXPECT_TRUE (std::regex_match (readBytes (log), std::regex (kSeparator + kStampPattern + "void f\\(\\) - 1\r\n")));
}

TEST (KzxLogFormat, PrintfCutsTo1023CharactersOnTheDebugOutput)
{
    const std::string text (1500, 'q');
    LogCapture capture;
    infra::KzxLog::printf ("%s", text.c_str());
    EXPECT_EQ (capture.take(), std::string (1023, 'q') + "\n");
}

TEST (KzxLogFormat, ACutNeverLeavesHalfAUtf8Character)
{
    // 1022 ASCII bytes and a two-byte character: byte 1023 is the lead byte alone
    const std::string text = std::string (1022, 'a') + "\xc3\xa9" + "tail";
    LogCapture capture;
    infra::KzxLog::printf ("%s", text.c_str());
    // Cutting at 1023 bytes would keep \xc3 without its \xa9, so that byte is dropped as well and
    // 1022 remain.
    EXPECT_EQ (capture.take(), std::string (1022, 'a') + "\n");
}

TEST (KzxLogFormat, AMessageOf1023CharactersIsKeptWhole)
{
    // Exactly at the limit, where an off-by-one in the room for the terminating zero would lose
    // the last character.
    const std::string text (1023, 'z');
    LogCapture capture;
    infra::KzxLog::printf ("%s", text.c_str());
    EXPECT_EQ (capture.take(), text + "\n");
}

//==============================================================================
TEST_F (KzxLogFile, LinesFromManyThreadsNeverInterleaveAndOnlyOneCarriesTheSeparator)
{
    // The line pattern below accepts a single digit for the thread, so this must not go above 10.
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 200;
    std::vector<std::thread> threads;

    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back (
            [t]
            {
                for (int i = 0; i < kLinesEach; ++i)
                    infra::KzxLog::fprintf ("thread %d line %d", t, i);
            });

    // All writers have to be finished before the file is read, or the count would depend on
    // timing.
    for (auto& thread : threads)
        thread.join();

    auto content = readBytes (log);
    ASSERT_EQ (content.substr (0, kSeparator.size()), kSeparator);
    // Just the leading separator is taken off. A second one further on would show up as empty
    // lines, which do not match the line pattern.
    content = content.substr (kSeparator.size());

    const std::regex linePattern (kStampPattern + "thread [0-9] line [0-9]+");
    int lines = 0;
    size_t start = 0;

    for (auto end = content.find ("\r\n"); end != std::string::npos; end = content.find ("\r\n", start))
    {
        const auto line = content.substr (start, end - start);
        EXPECT_TRUE (std::regex_match (line, linePattern)) << line;
        ++lines;
        // Steps over the two characters of the line ending, so the next search begins at the first
        // character of the next line.
        start = end + 2;
    }

    // Nothing may follow the last line ending, and the 8 threads with 200 lines each must give
    // 1600 lines, so none was lost.
    EXPECT_EQ (start, content.size());
    EXPECT_EQ (lines, kThreads * kLinesEach);
}

//==============================================================================
TEST (KzxLogLocation, GoesBesideTheExecutableWhenItsFolderIsWritable)
{
    ScopedTempFolder temp;
    EXPECT_EQ (infra::KzxLog::chooseLogFileFor (temp.get()), temp.get().getChildFile ("log.txt"));
}

namespace
{
// The fallback path that the next two tests expect. It is built from JUCE's special location, so
// it follows the account that runs the tests.
juce::File applicationDataLog()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("ORVELD/VELIO Manager/log.txt");
}
} // namespace

TEST (KzxLogLocation, FallsBackToTheApplicationDataFolderWhenTheExecutableFolderIsMissing)
{
    ScopedTempFolder temp;
    EXPECT_EQ (infra::KzxLog::chooseLogFileFor (temp / "missing"), applicationDataLog());
}

TEST (KzxLogLocation, FallsBackToTheApplicationDataFolderWhenTheExecutableFolderIsReadOnly)
{
    ScopedTempFolder temp;
    const auto readOnly = temp / "read-only";
    readOnly.createDirectory();
    readOnly.setReadOnly (true);

    // Asked while the folder is still read-only: a process with root rights can write there
    // anyway, and then the fallback cannot be provoked.
    const bool ignoresPermissions = readOnly.hasWriteAccess();
    const auto chosen = infra::KzxLog::chooseLogFileFor (readOnly);
    // Write access is given back before the skip or the check can end the test, so that the
    // temporary folder can be removed in each case.
    readOnly.setReadOnly (false);

    if (ignoresPermissions)
        GTEST_SKIP() << "running with rights that ignore folder permissions (root)";

    EXPECT_EQ (chosen, applicationDataLog());
}
