// Sends the log of every foundation test into a temporary folder, so that the
// failure lines that tests provoke on purpose never land beside the executable.

#include "FoundationTestSupport.h"

#include "foundation/KzxLog.h"

#include <gtest/gtest.h>

namespace
{
class LogToTemporaryFolder : public testing::Environment
{
public:
    void SetUp() override
    {
        folder = velio_test::makeUniqueTempFolder ("velio-foundation-log");
        infra::KzxLog::setLogFileForTesting (folder.getChildFile ("log.txt"));
        infra::KzxLog::setDebuggerOverrideForTesting (false);
    }

    void TearDown() override
    {
        infra::KzxLog::setDebuggerOverrideForTesting (std::nullopt);
        folder.deleteRecursively (false);
    }

private:
    juce::File folder;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment (new LogToTemporaryFolder());
} // namespace
