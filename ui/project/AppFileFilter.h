#pragma once

#include <juce_core/juce_core.h>

// The files the PC project table lists: "*.prj", and every folder. The name
// is matched by the platform's rule for file names, so on Linux the case of
// the extension counts (the framework's wildcard filter ignores case
// everywhere).
//
// Called on the listing's scan thread; holds nothing that changes.
class AppFileFilter : public juce::WildcardFileFilter
{
public:
    static constexpr const char* kFilePattern = "*.prj";
    static constexpr const char* kDirectoryPattern = "*";

    AppFileFilter();

    bool isFileSuitable (const juce::File& file) const override;
    bool isDirectorySuitable (const juce::File& file) const override;

private:
    static bool matches (const juce::File& file, const char* pattern);

    JUCE_DECLARE_NON_COPYABLE (AppFileFilter)
};
