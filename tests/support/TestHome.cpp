/*
 * Registers a gtest environment that points HOME and XDG_CONFIG_HOME into a fresh temporary folder
 * before the first test, and puts the old values back and deletes that folder after the last one.
 */
#include "tests/support/TestHome.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace velio_test
{

namespace
{
class HomeOfItsOwn : public ::testing::Environment
{
  public:
    explicit HomeOfItsOwn(const char* prefix) : m_prefix(prefix) {}

    void SetUp() override
    {
        remember("HOME", m_previousHome);
        remember("XDG_CONFIG_HOME", m_previousConfig);
        m_home = makeUniqueTempFolder(m_prefix.c_str());
        ::setenv("HOME", m_home.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", m_home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        restore("HOME", m_previousHome);
        restore("XDG_CONFIG_HOME", m_previousConfig);
        m_home.deleteRecursively(false);
    }

  private:
    static void remember(const char* name, std::optional<std::string>& value)
    {
        if (const char* text = std::getenv(name))
            value = text;
    }

    static void restore(const char* name, const std::optional<std::string>& value)
    {
        // An empty optional means the variable was not set before, so it is removed again rather
        // than left as an empty string.
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::string m_prefix;
    juce::File m_home;
    std::optional<std::string> m_previousHome, m_previousConfig;
};
} // namespace

// gtest owns the registered environment and deletes it; call this before RUN_ALL_TESTS.
void installTestHome(const char* prefix)
{
    ::testing::AddGlobalTestEnvironment(new HomeOfItsOwn(prefix));
}

} // namespace velio_test
