/*
 * Turns the callbacks of a sequence-manager listener into a time-ordered log that tests can query
 * or wait on. The overrides build an Event with make(), fill in whatever extra fields the callback
 * carries, and pass it to add(), which stamps it, shows it to the hook and appends it. The log is
 * guarded by m_mutex, so callbacks and test code may be on different threads. Readers get copies,
 * and waitFor() sleeps on the condition variable that add() signals.
 */
#include "tests/support/RecordingSequenceListener.h"

#include <juce_events/juce_events.h>

namespace velio_test
{

namespace
{
using Kind = RecordingSequenceListener::Kind;
using Event = RecordingSequenceListener::Event;

Event make(Kind kind, int result = 0)
{
    Event e;
    e.kind = kind;
    e.result = result;
    return e;
}
} // namespace

void RecordingSequenceListener::add(Event e)
{
    // Thread and time are taken first, so that neither a slow hook nor a wait for the lock shifts
    // them. The hook then runs with m_mutex free and may call events() or count(), but will not
    // find this event there yet.
    e.onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    e.at = std::chrono::steady_clock::now();
    if (onEvent)
        onEvent(e);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    m_changed.notify_all();
}

void RecordingSequenceListener::connectionChanged()
{
    add(make(Kind::kConnectionChanged));
}

void RecordingSequenceListener::sendErrorOccurred(juce::uint8 dataType, HidDeviceManager::eResult result)
{
    // The error code goes into e.error; e.result stays 0 for this kind.
    auto e = make(Kind::kSendError);
    e.dataType = dataType;
    e.error = result;
    add(std::move(e));
}

void RecordingSequenceListener::receiveErrorOccurred(juce::uint8 dataType, HidDeviceManager::eResult result)
{
    auto e = make(Kind::kReceiveError);
    e.dataType = dataType;
    e.error = result;
    add(std::move(e));
}

void RecordingSequenceListener::getProjectInfoResponsed(int result, bool changed)
{
    auto e = make(Kind::kGetProjectInfo, result);
    e.changed = changed;
    add(std::move(e));
}

void RecordingSequenceListener::deleteProjectResponsed(int result)
{
    add(make(Kind::kDeleteProject, result));
}
void RecordingSequenceListener::renameProjectResponsed(int result)
{
    add(make(Kind::kRenameProject, result));
}
void RecordingSequenceListener::importProjectDataResponsed(int result, ProjectSaveFault fault)
{
    auto e = make(Kind::kImportProjectData, result);
    e.fault = fault;
    add(std::move(e));
}
void RecordingSequenceListener::queryExportProjectResponsed(int result)
{
    add(make(Kind::kQueryExportProject, result));
}
void RecordingSequenceListener::exportProjectDataResponsed(int result)
{
    add(make(Kind::kExportProjectData, result));
}
void RecordingSequenceListener::getPatternInfoResponsed(int result)
{
    add(make(Kind::kGetPatternInfo, result));
}

void RecordingSequenceListener::importPatternDataResponsed(juce::File smfFile, int result)
{
    auto e = make(Kind::kImportPatternData, result);
    e.file = smfFile;
    add(std::move(e));
}

void RecordingSequenceListener::queryExportPatternResponsed(int result)
{
    add(make(Kind::kQueryExportPattern, result));
}
void RecordingSequenceListener::exportPatternDataResponsed(int result)
{
    add(make(Kind::kExportPatternData, result));
}

void RecordingSequenceListener::importProjectDataForDevelopResponsed(int result)
{
    add(make(Kind::kImportProjectDataForDevelop, result));
}

void RecordingSequenceListener::getVersionInfoResponsed(int result)
{
    add(make(Kind::kGetVersionInfo, result));
}
void RecordingSequenceListener::readProjectFileErrorOccurred()
{
    add(make(Kind::kReadProjectFileError));
}
void RecordingSequenceListener::readSmfErrorOccurred()
{
    add(make(Kind::kReadSmfError));
}
void RecordingSequenceListener::deleteProjectRequestStarted()
{
    add(make(Kind::kDeleteProjectStarted));
}
void RecordingSequenceListener::renameProjectRequestStarted()
{
    add(make(Kind::kRenameProjectStarted));
}
void RecordingSequenceListener::importProjectDataRequestStarted()
{
    add(make(Kind::kImportProjectDataStarted));
}
void RecordingSequenceListener::exportProjectDataRequestStarted()
{
    add(make(Kind::kExportProjectDataStarted));
}

std::vector<Event> RecordingSequenceListener::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::vector<Event> RecordingSequenceListener::events(Kind kind) const
{
    std::vector<Event> out;
    // events() returns a copy, so the filtering runs without the lock and callbacks arriving
    // meanwhile neither block nor show up.
    for (auto& e : events())
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

int RecordingSequenceListener::count(Kind kind) const
{
    return static_cast<int>(events(kind).size());
}

std::vector<Event> RecordingSequenceListener::reports() const
{
    std::vector<Event> out;
    for (auto& e : events())
        if (e.kind != Kind::kConnectionChanged)
            out.push_back(e);
    return out;
}

bool RecordingSequenceListener::waitFor(Kind kind, int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate counts in place, since it runs with m_mutex held and count() would lock the
    // same non-recursive mutex again. It is tested before sleeping, so past events count: with two
    // of the kind already recorded, n = 2 returns at once and n = 3 waits for one more. An n of 0
    // is met immediately.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&]
                              {
                                  int c = 0;
                                  for (auto& e : m_events)
                                      c += e.kind == kind ? 1 : 0;
                                  return c >= n;
                              });
}

void RecordingSequenceListener::clear()
{
    // Later waitFor() calls count from zero again, as they look only at what the log still holds.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

} // namespace velio_test
