#pragma once

#include "foundation/KzxLog.h"

namespace infra
{

/** The value clamped to [lower, upper]. When it had to clamp, one debug-output
    line says which limit was hit: "<name> : lowerLimit=<lower>, value=<value>"
    or "<name> : upperLimit=<upper>, value=<value>". */
template <typename ValueType>
ValueType limitValueWithErrLog (ValueType lower, ValueType upper, ValueType value, const char* name)
{
    if (value < lower)
    {
        KzxLog::print (juce::String (name) + " : lowerLimit=" + juce::String (lower) +
                       ", value=" + juce::String (value));
        return lower;
    }

    if (upper < value)
    {
        KzxLog::print (juce::String (name) + " : upperLimit=" + juce::String (upper) +
                       ", value=" + juce::String (value));
        return upper;
    }

    return value;
}

} // namespace infra
