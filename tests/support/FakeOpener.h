#pragma once

#include <juce_core/juce_core.h>

namespace velio_test
{

// A fake xdg-open first on PATH while it lives: it writes each argument it is
// started with on a line of its own into a record file, and ends at once.
class FakeOpener
{
  public:
    FakeOpener();
    ~FakeOpener();

    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The arguments of every start so far, in order.
    juce::StringArray arguments() const;
    // Waits until at least n arguments were recorded or the time-out passed.
    bool waitForArguments(int n, int timeoutMs) const;

    // A scratch folder that goes with the fake.
    const juce::File& folder() const { return m_folder; }

  private:
    juce::File m_folder;
    juce::File m_record;
    juce::String m_oldPath;
};

} // namespace velio_test
