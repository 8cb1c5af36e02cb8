// libFuzzer entry for the device's project-list answer (5 + 36 N bytes): the
// shape check, the device table's rows and the capacities behind the entries.
// Only a list of the right shape reaches the rows; every read must stay
// inside the message.

#include "data/ProjectDataManager.h"
#include "data/VelioProjectListModel.h"

#include "foundation/KzxLog.h"

#include <juce_events/juce_events.h>

#include <iostream>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The message manager the singletons need; never destroyed, since the
    // framework's own statics go before it at exit.
    static juce::ScopedJuceInitialiser_GUI* const juceInit = new juce::ScopedJuceInitialiser_GUI();
    (void) juceInit;
    // The readers' failure lines would flood the output and log.txt.
    infra::KzxLog::setDebuggerOverrideForTesting (true);
    std::cerr.rdbuf (nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static ProjectDataManager manager (-1);

    juce::MemoryBlock list (data, size);
    const int complete = ProjectDataManager::countCompleteListEntries (list);
    for (int k = 0; k < complete; ++k)
    {
        const auto entry = ProjectDataManager::readListEntry (list, k);
        if (entry.name.getNumBytesAsUTF8() > 2 * (size_t) ProjectDataManager::kNameFieldBytes)
            __builtin_trap();
    }

    if (ProjectDataManager::checkProjectList (list) != ProjectDataManager::ProjectListShape::kWellFormed)
        return 0;

    if (size != 5 + 36 * (size_t) data[0])
        __builtin_trap(); // a list of another length passed the shape check

    auto& model = *VelioProjectListModel::getInstance();
    model.resetCollector();
    model.updateCollector (list);
    if (model.getNumRows() != (int) data[0])
        __builtin_trap();
    for (int row = 0; row < model.getNumRows(); ++row)
        for (int column = 1; column <= 3; ++column)
            model.getCellText (row, column);

    manager.setRemainingProjectCapacity (list);
    manager.setRemainingPatternCapacity (list);
    manager.setCurrentProjectId (list);
    if (manager.currentProjectId.load() != (int) data[size - 1])
        __builtin_trap();
    return 0;
}
