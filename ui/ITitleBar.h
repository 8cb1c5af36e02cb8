#pragma once

#include <juce_core/juce_core.h>

/** Changes the window's title: the application name followed by a suffix. */
class ITitleBar
{
public:
    virtual ~ITitleBar() = default;
    virtual void setAppName (const juce::String& suffix) = 0;
};
