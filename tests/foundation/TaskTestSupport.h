#pragma once

#include "foundation/AsyncTask.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace velio_test
{

/** Tasks are message listeners, which expect JUCE's message manager to exist. */
class WithMessageManager : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

/** What happened to the tasks of one test, in order, from any thread. */
struct TaskJournal
{
    struct Entry
    {
        int id;
        bool destroyed;
        void* threadId;
    };

    void add (int id, bool destroyed)
    {
        const std::lock_guard<std::mutex> guard (lock);
        entries.push_back ({id, destroyed, juce::Thread::getCurrentThreadId()});
    }

    std::vector<int> ran() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<int> ids;

        for (const auto& e : entries)
            if (! e.destroyed)
                ids.push_back (e.id);

        return ids;
    }

    bool wasDestroyed (int id) const { return find (id, true).has_value(); }
    bool hasRun (int id) const { return find (id, false).has_value(); }

    void* threadOf (int id, bool destroyed) const
    {
        const auto e = find (id, destroyed);
        return e.has_value() ? e->threadId : nullptr;
    }

    size_t size() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return entries.size();
    }

private:
    // A copy: other threads may still be adding entries.
    std::optional<Entry> find (int id, bool destroyed) const
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& e : entries)
            if (e.id == id && e.destroyed == destroyed)
                return e;

        return std::nullopt;
    }

    mutable std::mutex lock;
    std::vector<Entry> entries;
};

/** A task that records its run and its destruction, with optional work. */
class RecordingTask : public infra::IAsyncTask
{
public:
    RecordingTask (TaskJournal& journalToUse, int idToUse, std::function<void()> workToDo = {})
        : journal (journalToUse), id (idToUse), work (std::move (workToDo))
    {
    }

    ~RecordingTask() override { journal.add (id, true); }

    void execute() override
    {
        journal.add (id, false);

        if (work)
            work();
    }

private:
    TaskJournal& journal;
    const int id;
    std::function<void()> work;
};

} // namespace velio_test
