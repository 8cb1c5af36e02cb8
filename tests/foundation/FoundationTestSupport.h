#pragma once

// What the foundation tests share beyond tests/support: a substring test for
// captured output.

#include "tests/support/LogCapture.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>

namespace velio_test
{

inline bool contains (const std::string& haystack, const std::string& needle)
{
    return haystack.find (needle) != std::string::npos;
}

} // namespace velio_test
