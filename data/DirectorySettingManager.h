#pragma once

#include "data/DirectorySetting.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class IDirectorySettingListener
{
public:
    virtual ~IDirectorySettingListener() = default;
    virtual void directorySettingChanged (const DirectorySetting& current, const DirectorySetting& previous) = 0;
};

// Loads the data-folder setting from DirectorySetting.bin when it is created,
// makes sure the folder exists and removes what interrupted copies left in
// it, and writes the file back when it is destroyed at quit.
//
// Threads: created, announced, changed and destroyed on the message thread.
// The data folder is also read on the "HidSequenceManager" thread, so code
// that may run beside another thread reads and writes it through
// getDataDirectory / setDataDirectory, which copy the string under lock.
class DirectorySettingManager : public juce::DeletedAtShutdown
{
public:
    DirectorySettingManager();
    ~DirectorySettingManager() override;

    // Announces current to the listeners with previous, then previous := current.
    void directorySettingChanged();

    // Writes current to DirectorySetting.bin (bare form, synced).
    void saveSetting();

    juce::String getDataDirectory() const;
    // False, logged, and nothing changed for a path that is not a non-empty
    // absolute path.
    bool setDataDirectory (const juce::String& path);

    // <application data>/ORVELD/VELIO Manager/DirectorySetting.bin, computed once.
    static const juce::File& dirSettingFile();

    // <application data>/ORVELD/<application name>: the application's own folder.
    static juce::File applicationFolder();

    // How long a hidden part file or a placeholder in the data folder must
    // have been left unchanged before a start removes it.
    static inline const juce::RelativeTime kLeftoverFileAge = juce::RelativeTime::minutes (10);

    DirectorySetting current;
    DirectorySetting previous;
    juce::ListenerList<IDirectorySettingListener> listeners;

    JUCE_DECLARE_SINGLETON (DirectorySettingManager, false)

private:
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (DirectorySettingManager)
};
