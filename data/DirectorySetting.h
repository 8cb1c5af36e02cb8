#pragma once

#include "foundation/ValueTreeConvertible.h"

#include <juce_core/juce_core.h>

// The application's one setting: the folder where project files are stored
// and listed, persisted as the string property "dataDirectory" of a tree of
// type "DirectorySetting". Not thread-safe: DirectorySettingManager guards it.
class DirectorySetting : public infra::ValueTreeConvertible
{
public:
    DirectorySetting();

    static const juce::Identifier& messageTypeId();
    static const juce::Identifier& dataDirectory_ID();

    // ~/ORVELD/VELIO, computed once.
    static const juce::String& getDefault_dataDirectory();
    static juce::String defaultDataDirectory();

    // Only a non-empty absolute path can name the data folder; anything else
    // would be resolved against whatever the working folder happens to be.
    static bool isAcceptableDataDirectory (const juce::String& path);

    juce::String dataDirectory;
};
