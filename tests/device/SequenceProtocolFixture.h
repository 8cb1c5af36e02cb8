#pragma once

#include "data/DirectorySettingManager.h"
#include "data/PatternDataManager.h"
#include "data/ProjectDataManager.h"
#include "device/HidDeviceManager.h"
#include "device/HidSequenceManager.h"
#include "platform/hid/VirtualHidBus.h"
#include "tests/support/RecordingSequenceListener.h"
#include "tests/support/SimulatedVelio.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHome.h"
#include "tests/support/VelioDeviceModel.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace velio_test
{

using SeqKind = RecordingSequenceListener::Kind;
using Reply = VelioDeviceModel::Reply;

inline juce::MemoryBlock blockOf(std::initializer_list<juce::uint8> b)
{
    return juce::MemoryBlock(b.begin(), b.size());
}

// The whole device link with its real threads: the sequence manager, its
// pump, the HID device manager with its framing threads, the HID library on
// the in-memory bus, and the simulated VELIO speaking the protocol through
// its model. The test thread is the message thread; waits run its loop, so
// timers and announcements are delivered while a test waits.
class SequenceProtocolTest : public ::testing::Test
{
  protected:
    // Longer than any bounded end of the link (5 s of silence) and its hand-overs.
    static constexpr int kWaitMs = 15000;

    void SetUp() override
    {
        dataFolder = makeUniqueTempFolder("velio-seq-data");
        ASSERT_TRUE(DirectorySettingManager::getInstance()->setDataDirectory(dataFolder.getFullPathName()));
        ProjectDataManager::getInstance()->setProjectNameForImport("Copied");
        auto* patterns = PatternDataManager::getInstance();
        patterns->importLengthBars.store(4);
        patterns->exportLengthBars.store(4);

        device = HidDeviceManager::getInstance();
        seq = new HidSequenceManager(0);
        seq->addListener(&listener);
        device->initialize(seq);
    }

    void TearDown() override
    {
        device->finish();
        seq->removeListener(&listener);
        delete seq;
        seq = nullptr;
        HidDeviceManager::deleteInstance();
        device = nullptr;
        dataFolder.deleteRecursively();
    }

    // Runs the message loop until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return condition();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        }
        return true;
    }

    // Runs the message loop for a while: what must not happen has had its chance.
    static void settle(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

    bool connect()
    {
        sim.plugInto(bus);
        return waitUntil(
            [this]
            {
                device->timerCallback();
                return seq->connected.load() && listener.count(SeqKind::kConnectionChanged) > 0;
            },
            5000);
    }

    // Waits for the n-th callback of this kind and gives it.
    RecordingSequenceListener::Event waitFor(SeqKind kind, int n = 1, int timeoutMs = kWaitMs)
    {
        EXPECT_TRUE(waitUntil([&] { return listener.count(kind) >= n; }, timeoutMs))
            << "callback " << static_cast<int>(kind) << " #" << n << " did not come";
        const auto all = listener.events(kind);
        return all.size() >= static_cast<size_t>(n) ? all[static_cast<size_t>(n) - 1]
                                                    : RecordingSequenceListener::Event{};
    }

    int resultOf(SeqKind kind, int n = 1) { return waitFor(kind, n).result; }

    bool idle() const { return seq->getRequestor()->currentDataType.load() == HidSequenceManager::kNone; }
    bool waitIdle()
    {
        return waitUntil([this] { return idle(); });
    }

    juce::Array<juce::File> dataFiles() const
    {
        return dataFolder.findChildFiles(juce::File::findFilesAndDirectories, false, "*");
    }

    juce::File writeProjectFile(const DeviceProject& project, const juce::String& fileName)
    {
        auto file = dataFolder.getChildFile(fileName);
        const auto image = project.fileImage();
        EXPECT_TRUE(file.replaceWithData(image.getData(), image.getSize()));
        return file;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File dataFolder;
    platform::VirtualHidBus bus;
    SimulatedVelio sim;
    VelioDeviceModel model{sim};
    RecordingSequenceListener listener;
    HidDeviceManager* device = nullptr;
    HidSequenceManager* seq = nullptr;
};

} // namespace velio_test
