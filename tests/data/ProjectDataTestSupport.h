#pragma once

#include "data/DirectorySettingManager.h"
#include "foundation/KzxLog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace velio_test
{
// A project info block as the device sends it: signature 0x83 'I' 0x00 0x04,
// the name at byte 4, and in each track's bitmap (8 bytes at 44 + 232 t) the
// first patternsPerTrack[t] patterns marked in use.
inline juce::MemoryBlock makeProjectBlock (const juce::String& name, const std::vector<int>& patternsPerTrack = {})
{
    juce::MemoryBlock block (4096, true);
    auto* b = static_cast<juce::uint8*> (block.getData());
    b[0] = 0x83;
    b[1] = 'I';
    b[2] = 0x00;
    b[3] = 0x04;
    const auto* utf8 = name.toRawUTF8();
    for (int i = 0; i < 32 && utf8[i] != 0; ++i)
        b[4 + i] = (juce::uint8) utf8[i];

    for (size_t t = 0; t < patternsPerTrack.size(); ++t)
        for (int p = 0; p < patternsPerTrack[t]; ++p)
            b[44 + 232 * t + (size_t) (p >> 3)] |= (juce::uint8) (0x80 >> (p & 7));

    return block;
}

// A pattern info block: "seq", the data version, then a marker byte so that
// blocks can be told apart.
inline juce::MemoryBlock makePatternBlock (juce::uint8 marker)
{
    juce::MemoryBlock block (4096, true);
    auto* b = static_cast<juce::uint8*> (block.getData());
    b[0] = 's';
    b[1] = 'e';
    b[2] = 'q';
    b[3] = 3;
    b[4] = marker;
    b[4095] = marker;
    return block;
}

struct ListEntry
{
    int id;
    int numPatterns;
    juce::String name; // up to 33 bytes are copied; a 33-byte name has no NUL
};

// A device project list: N, the entries, then the four trailing bytes.
inline juce::MemoryBlock makeProjectList (const std::vector<ListEntry>& entries, juce::uint8 projectCapacity = 0,
                                          int patternCapacity = 0, juce::uint8 currentId = 0)
{
    juce::MemoryBlock list (1 + 36 * entries.size() + 4, true);
    auto* b = static_cast<juce::uint8*> (list.getData());
    b[0] = (juce::uint8) entries.size();
    for (size_t k = 0; k < entries.size(); ++k)
    {
        auto* e = b + 1 + 36 * k;
        e[0] = (juce::uint8) entries[k].id;
        e[1] = (juce::uint8) (entries[k].numPatterns >> 8);
        e[2] = (juce::uint8) entries[k].numPatterns;
        const auto* utf8 = entries[k].name.toRawUTF8();
        for (int i = 0; i < 33 && utf8[i] != 0; ++i)
            e[3 + i] = (juce::uint8) utf8[i];
    }
    auto* t = b + 1 + 36 * entries.size();
    t[0] = projectCapacity;
    t[1] = (juce::uint8) (patternCapacity >> 8);
    t[2] = (juce::uint8) patternCapacity;
    t[3] = currentId;
    return list;
}

// Whether text has the shape of pattern, where '#' stands for one digit and
// every other character for itself.
inline bool matchesDigitPattern (const juce::String& text, const juce::String& pattern)
{
    if (text.length() != pattern.length())
        return false;
    for (int i = 0; i < text.length(); ++i)
        if (pattern[i] == '#' ? ! juce::CharacterFunctions::isDigit (text[i]) : text[i] != pattern[i])
            return false;
    return true;
}

inline juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> blocks)
{
    juce::MemoryBlock all;
    for (const auto& b : blocks)
        all.append (b.getData(), b.getSize());
    return all;
}

// The data folder as the PC table lists it: "*.prj" files (the framework's
// match ignores case), no folders, no hidden files, in the listing's order.
inline juce::Array<juce::File> listLikeThePcTable (const juce::File& dir)
{
    juce::TimeSliceThread thread ("PcProjectListComponent");
    thread.startThread();
    juce::WildcardFileFilter filter ("*.prj", "*", "prj files");
    juce::Array<juce::File> files;
    {
        juce::DirectoryContentsList list (&filter, thread);
        list.setDirectory (dir, false, true);
        for (int i = 0; i < 500 && list.isStillLoading(); ++i)
            juce::Thread::sleep (10);
        EXPECT_FALSE (list.isStillLoading());

        for (int i = 0; i < list.getNumFiles(); ++i)
            files.add (list.getFile (i));
    }
    thread.stopThread (1000);
    return files;
}

// The message manager (for the singletons, which are deleted with it, and
// for action messages) and a temporary folder of the test's own. No settings
// file reaches from one test into the next: the setting manager writes one
// when it is deleted, which would name the last test's data folder.
class ProjectTest : public ::testing::Test
{
protected:
    ProjectTest() { DirectorySettingManager::dirSettingFile().deleteFile(); }

    ~ProjectTest() override
    {
        delete DirectorySettingManager::getInstanceWithoutCreating();
        DirectorySettingManager::dirSettingFile().deleteFile();
        folder.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = makeUniqueTempFolder ("velio-projecttest");
};
} // namespace velio_test
