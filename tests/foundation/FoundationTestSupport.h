#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace velio::test
{

/** A new folder of its own under the system's temporary folder (mkdtemp, so
    that test processes running side by side never share one). */
inline juce::File makeUniqueTempFolder (const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (juce::String (pattern));
}

/** A fresh folder, deleted with everything in it afterwards. */
class TempFolder
{
public:
    TempFolder() : folder (makeUniqueTempFolder ("velio-foundation-test")) {}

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
