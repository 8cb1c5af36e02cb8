#pragma once

#include "data/DirectorySettingManager.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velio_test
{
// Runs the message loop until the condition holds or the time is up.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Lets queued messages (sort reports, listing announcements) be delivered.
inline void deliverPendingMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

inline juce::MemoryBlock projectBlock (const juce::String& name, int numPatterns)
{
    juce::MemoryBlock block (4096, true);
    auto* b = static_cast<juce::uint8*> (block.getData());
    b[0] = 0x83;
    b[1] = 'I';
    b[3] = 0x04;
    const auto* utf8 = name.toRawUTF8();
    for (int i = 0; i < 32 && utf8[i] != 0; ++i)
        b[4 + i] = (juce::uint8) utf8[i];
    for (int p = 0; p < numPatterns; ++p)
        b[44 + (p >> 3)] |= (juce::uint8) (0x80 >> (p & 7));
    return block;
}

// A project file of that name holding a project of that name.
inline juce::File writeProjectFile (const juce::File& folder, const juce::String& fileName,
                                    const juce::String& projectName, int numPatterns = 0)
{
    const auto file = folder.getChildFile (fileName);
    auto data = projectBlock (projectName, numPatterns);
    for (int p = 0; p < numPatterns; ++p)
    {
        juce::MemoryBlock pattern (4096, true);
        std::memcpy (pattern.getData(), "seq\3", 4);
        data.append (pattern.getData(), pattern.getSize());
    }
    EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    return file;
}

// A device project list: N entries {id, patterns, name}, then the capacities
// and the loaded project's id.
struct DeviceEntry
{
    int id;
    int numPatterns;
    juce::String name;
};

inline juce::MemoryBlock deviceList (std::initializer_list<DeviceEntry> entries, int projectCapacity = 0,
                                     int patternCapacity = 0, int currentId = 0)
{
    juce::MemoryBlock list (1 + 36 * entries.size() + 4, true);
    auto* b = static_cast<juce::uint8*> (list.getData());
    b[0] = (juce::uint8) entries.size();
    auto* e = b + 1;
    for (const auto& entry : entries)
    {
        e[0] = (juce::uint8) entry.id;
        e[1] = (juce::uint8) (entry.numPatterns >> 8);
        e[2] = (juce::uint8) entry.numPatterns;
        std::memcpy (e + 3, entry.name.toRawUTF8(), (size_t) juce::jmin (32, (int) entry.name.getNumBytesAsUTF8()));
        e += 36;
    }
    e[0] = (juce::uint8) projectCapacity;
    e[1] = (juce::uint8) (patternCapacity >> 8);
    e[2] = (juce::uint8) patternCapacity;
    e[3] = (juce::uint8) currentId;
    return list;
}

// The message manager, a data folder of the test's own named in the
// data-folder setting, and no settings file left behind.
class ProjectUiTest : public ::testing::Test
{
protected:
    ProjectUiTest()
    {
        DirectorySettingManager::dirSettingFile().deleteFile();
        EXPECT_TRUE (dataFolder.createDirectory());
        DirectorySettingManager::getInstance()->setDataDirectory (dataFolder.getFullPathName());
    }

    ~ProjectUiTest() override
    {
        delete DirectorySettingManager::getInstanceWithoutCreating();
        DirectorySettingManager::dirSettingFile().deleteFile();
        root.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File root = juce::File::createTempFile ("velio-velio_test");
    juce::File dataFolder = root.getChildFile ("data");
};
} // namespace velio_test
