#pragma once

#include "tests/support/TempFolder.h"

#include <juce_core/juce_core.h>

namespace velio_test
{

// A folder of the test's own (makeUniqueTempFolder), removed with everything
// in it when the scope ends.
class ScopedTempFolder
{
  public:
    explicit ScopedTempFolder(const char* prefix = "velio-test") : m_folder(makeUniqueTempFolder(prefix)) {}
    ~ScopedTempFolder() { m_folder.deleteRecursively(false); }

    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const juce::File& get() const noexcept { return m_folder; }
    juce::File child(const juce::String& relativePath) const { return m_folder.getChildFile(relativePath); }
    juce::File operator/(const char* relativePath) const { return m_folder.getChildFile(relativePath); }

  private:
    const juce::File m_folder;
};

} // namespace velio_test
