#pragma once

#include <juce_core/juce_core.h>

namespace infra
{

/** Reading typed values out of a juce::var with a type test. */
class VarUtility
{
public:
    /** dst becomes the string that src holds; when src holds no string, the
        failure is logged and dst is left as it was. */
    static void fromVar (juce::String& dst, const juce::var& src);
};

} // namespace infra
