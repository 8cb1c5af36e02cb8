#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace platform
{

// The time the file was created (its birth time), where the file system keeps
// one. The framework's creation time on Linux is the status-change time,
// which any rename or change of mode moves; the birth time is only reachable
// through statx(2). Nothing when the system or file system does not tell it.
std::optional<juce::Time> getBirthTime(const juce::File& file);

} // namespace platform
