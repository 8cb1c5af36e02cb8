#pragma once

#include "foundation/AsyncTaskBox.h"

#include <juce_events/juce_events.h>

namespace infra
{

/**
    A task box whose tasks run on the message thread. Posted from the message
    thread a task runs at once; from elsewhere it travels through the message
    queue and handleMessage runs and deletes it there, in the order posted.

    When the message cannot be posted (no message manager, or quit already
    posted) postTask returns 0 and the task stays with the caller. A task
    still queued when the message manager goes away is deleted unrun.
*/
class MessageThreadTaskBox : public IAsyncTaskBox
{
public:
    MessageThreadTaskBox() = default;
    ~MessageThreadTaskBox() override = default;

    /** The message thread's id, 0 while no message manager exists. */
    void* getThreadIdToProcess() const override;

    bool canAvoidBlocking() const override { return false; }

protected:
    juce::uint32 postTaskInternal (IAsyncTask* p_task, BlockingPermission permission) override;

private:
    JUCE_DECLARE_NON_COPYABLE (MessageThreadTaskBox)
};

} // namespace infra
