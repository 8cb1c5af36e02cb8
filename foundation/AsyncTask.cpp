/*
 * Runs a message-delivered task, deleting it even if it throws.
 */
#include "foundation/AsyncTask.h"

#include <memory>

namespace infra
{

void IAsyncTask::handleMessage (const juce::Message&)
{
    const std::unique_ptr<IAsyncTask> deleteAfterRun (this);
    execute();
}

} // namespace infra
