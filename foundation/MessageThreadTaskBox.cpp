#include "foundation/MessageThreadTaskBox.h"

#include <memory>

namespace infra
{

namespace
{
// Carries one task through the message queue. The message owns the task until
// it is delivered, so a message that the queue drops (at shutdown) takes its
// task with it instead of leaking it.
class TaskMessage final : public juce::MessageManager::MessageBase
{
public:
    explicit TaskMessage (IAsyncTask* taskToCarry) : task (taskToCarry) {}

    void messageCallback() override
    {
        if (auto* t = task.release())
            t->handleMessage (*message);
    }

    // A message that could not be posted hands the task back to the caller.
    IAsyncTask* releaseTask() noexcept { return task.release(); }

private:
    std::unique_ptr<IAsyncTask> task;
    const juce::Message::Ptr message{new juce::Message()};
};
} // namespace

void* MessageThreadTaskBox::getThreadIdToProcess() const
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        return mm->getCurrentMessageThread();

    return nullptr;
}

juce::uint32 MessageThreadTaskBox::postTaskInternal (IAsyncTask* p_task, BlockingPermission)
{
    const auto serial = p_task->serialNumber;
    juce::MessageManager::MessageBase::Ptr message (new TaskMessage (p_task));

    if (! message->post())
    {
        static_cast<TaskMessage*> (message.get())->releaseTask();
        return 0;
    }

    return serial;
}

} // namespace infra
