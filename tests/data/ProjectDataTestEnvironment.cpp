// Gives every data test process a home of its own.
//
// The setting file (~/.config/ORVELD/VELIO Manager/DirectorySetting.bin), the
// temporary project file beside it and the default data folder ~/ORVELD/VELIO
// all hang off the home folder, and the tests create, rewrite and delete them
// on purpose. CTest runs each test as a process of its own, many side by side,
// so with one shared home one test's settings file or temporary project would
// be another's. The paths are computed on first use, which is after this set-up.

#include "ProjectDataTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
class HomeOfItsOwn : public testing::Environment
{
public:
    void SetUp() override
    {
        remember ("HOME", previousHome);
        remember ("XDG_CONFIG_HOME", previousConfig);

        home = velio_test::makeUniqueTempFolder ("velio-data-home");
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        restore ("HOME", previousHome);
        restore ("XDG_CONFIG_HOME", previousConfig);
        home.deleteRecursively (false);
    }

private:
    static void remember (const char* name, std::optional<std::string>& value)
    {
        if (const char* text = std::getenv (name))
            value = text;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    juce::File home;
    std::optional<std::string> previousHome, previousConfig;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment (new HomeOfItsOwn());
} // namespace
