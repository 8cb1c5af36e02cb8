#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

namespace velio::test
{

/** A fresh folder under the system's temporary folder, deleted afterwards. */
class TempFolder
{
public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("velio-foundation-test", "", false))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively (false); }

    const juce::File& get() const noexcept { return folder; }
    juce::File operator/ (const char* relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;
};

/** Everything written to the debug output (stderr) while it lives. */
class DebugOutputCapture
{
public:
    DebugOutputCapture() { testing::internal::CaptureStderr(); }
    ~DebugOutputCapture()
    {
        if (! taken)
            testing::internal::GetCapturedStderr();
    }

    std::string take()
    {
        taken = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool taken = false;
};

inline bool contains (const std::string& haystack, const std::string& needle)
{
    return haystack.find (needle) != std::string::npos;
}

} // namespace velio::test
