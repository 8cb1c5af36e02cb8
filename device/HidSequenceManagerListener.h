#pragma once

#include "data/ProjectSaveFault.h"
#include "device/HidDeviceManager.h"
#include "foundation/ExistenceConfirmable.h"

#include <juce_core/juce_core.h>

// What the sequence manager tells the pages and the main component. Every
// operation has an empty body, so a listener overrides only what it needs.
//
// Threads: the request-started operations and getVersionInfoResponsed arrive
// on the message thread; all others on the "HidSequenceManager" thread. A
// listener that touches its display moves the call to the message thread
// itself, and never takes the message-manager lock inside a call (the manager
// may be waiting on the message thread for the call to end, see
// HidSequenceManager::removeListener).
class HidSequenceManagerListener : public virtual infra::ExistenceConfirmable
{
  public:
    virtual ~HidSequenceManagerListener() = default;

    // A device was opened or closed; read HidSequenceManager::connected.
    virtual void connectionChanged() {}
    virtual void sendErrorOccurred(juce::uint8 dataType, HidDeviceManager::eResult result)
    {
        juce::ignoreUnused(dataType, result);
    }
    // The data type is the one of the failed transfer.
    virtual void receiveErrorOccurred(juce::uint8 dataType, HidDeviceManager::eResult result)
    {
        juce::ignoreUnused(dataType, result);
    }
    // changed is true only when a new list was stored.
    virtual void getProjectInfoResponsed(int result, bool changed) { juce::ignoreUnused(result, changed); }
    virtual void deleteProjectResponsed(int result) { juce::ignoreUnused(result); }
    virtual void renameProjectResponsed(int result) { juce::ignoreUnused(result); }
    // fault says why a copy that ended with 1002 could not be saved on the
    // computer (kNone when the device or the link failed).
    virtual void importProjectDataResponsed(int result, ProjectSaveFault fault) { juce::ignoreUnused(result, fault); }
    // Only on failure: a room on the device starts the export instead.
    virtual void queryExportProjectResponsed(int result) { juce::ignoreUnused(result); }
    virtual void exportProjectDataResponsed(int result) { juce::ignoreUnused(result); }
    virtual void getPatternInfoResponsed(int result) { juce::ignoreUnused(result); }
    // The file is handed over in the failure cases too (then at most a header, or empty).
    virtual void importPatternDataResponsed(juce::File smfFile, int result) { juce::ignoreUnused(smfFile, result); }
    // Only on failure: an accepted version sends the pattern instead.
    virtual void queryExportPatternResponsed(int result) { juce::ignoreUnused(result); }
    virtual void exportPatternDataResponsed(int result) { juce::ignoreUnused(result); }
    virtual void importProjectDataForDevelopResponsed(int result) { juce::ignoreUnused(result); }
    // Message thread; only with the version time-out.
    virtual void getVersionInfoResponsed(int result) { juce::ignoreUnused(result); }
    virtual void readProjectFileErrorOccurred() {}
    virtual void readSmfErrorOccurred() {}
    // Message thread: the request went out.
    virtual void deleteProjectRequestStarted() {}
    virtual void renameProjectRequestStarted() {}
    virtual void importProjectDataRequestStarted() {}
    virtual void exportProjectDataRequestStarted() {}
};
