// Gives every device test process a home of its own: the sequence manager's
// answers reach the data managers, which keep their temporary folder, their
// temporary project file and the default data folder under the home folder,
// and CTest runs the cases as processes side by side.
#include "tests/data/ProjectDataTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class DeviceTestHome : public testing::Environment
{
  public:
    void SetUp() override
    {
        home = projecttest::makeUniqueTempFolder("velio-device-home");
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { home.deleteRecursively(false); }

  private:
    juce::File home;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new DeviceTestHome());
} // namespace
