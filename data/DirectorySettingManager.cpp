#include "data/DirectorySettingManager.h"

#include "foundation/FileTools.h"
#include "foundation/KzxLog.h"
#include "foundation/ValueTreeTools.h"

#include <juce_gui_basics/juce_gui_basics.h>

JUCE_IMPLEMENT_SINGLETON (DirectorySettingManager)

DirectorySettingManager::DirectorySettingManager()
{
    const auto& file = dirSettingFile();

    if (file.existsAsFile())
    {
        const auto tree = infra::ValueTreeTools::fileToValueTree (file);

        if (! tree.isValid())
        {
            KZX_LOG_FAILED_CONDITION ("tree.isValid()");
            current.reset (true);
        }
        else
        {
            infra::ValueTreeConvertible::DecodeOption option{true, false, true, -1, -1};
            const auto res = current.fromValueTree (tree, option);

            if (res != infra::ValueTreeConvertible::kOK)
            {
                KZX_LOG_FAILED_CONDITION ("res == ValueTreeConvertible::kOK");
                current.reset (true);
            }
            else if (! DirectorySetting::isAcceptableDataDirectory (current.dataDirectory))
            {
                // An empty or relative path would name a folder relative to
                // wherever the program happens to be started.
                KZX_LOG_FAILED_CONDITION ("DirectorySetting::isAcceptableDataDirectory (current.dataDirectory)");
                current.reset (true);
            }
        }
    }
    else if (file.isDirectory())
    {
        // Every save at quit would fail without a word; say so once, with the cure.
        infra::KzxLog::fprint ("The settings file " + file.getFullPathName() +
                               " is a folder, so the data folder setting cannot be saved."
                               " Move or delete that folder; the default data folder is used.");
    }

    const juce::File folder (current.dataDirectory);
    if (infra::FileTools::createParents (folder, false))
    {
        // A copy from the device that ended midway, in an earlier run or on
        // another computer sharing the folder, leaves its hidden part file
        // (on a FAT stick opened elsewhere it shows as an ordinary file), or
        // on FAT and exFAT through FUSE the placeholder that held its name.
        // One changed in the last minutes may be a copy under way right now
        // (the margin also covers clocks of computers that differ a little).
        infra::FileTools::removeLeftoversOfInterruptedMoves (folder, ".prj", kLeftoverFileAge);
        directorySettingChanged();
    }
}

DirectorySettingManager::~DirectorySettingManager()
{
    // Saves on every destruction, whether or not the value changed, and while the members are
    // still alive. Clearing the singleton pointer afterwards keeps it from pointing at a destroyed
    // object.
    saveSetting();
    clearSingletonInstance();
}

void DirectorySettingManager::directorySettingChanged()
{
    // Listeners run before previous is updated, so they can compare both values: after a change
    // from "/a" to "/b" they get current "/b" and previous "/a". Once the copy below is made, both
    // hold "/b".
    listeners.call ([this] (IDirectorySettingListener& l) { l.directorySettingChanged (current, previous); });

    const juce::ScopedLock sl (lock);
    previous.copyFrom (current, true);
}

void DirectorySettingManager::saveSetting()
{
    juce::ValueTree tree;
    {
        // The lock covers only the copy into the tree; the slower file writing happens after its
        // release and does not hold up getDataDirectory() or setDataDirectory().
        const juce::ScopedLock sl (lock);
        tree = current.toValueTree (true);
    }

    if (! tree.isValid())
    {
        KZX_LOG_FAILED_CONDITION ("tree.isValid()");
        return;
    }

    const infra::ValueTreeTools::SerializeOption option{false, true, false, nullptr, 0};
    if (! infra::ValueTreeTools::valueTreeToFile (tree, dirSettingFile(), option))
    {
        KZX_LOG_FAILED_CONDITION ("ValueTreeTools::valueTreeToFile (tree, dirSettingFile(), false)");
        infra::KzxLog::fprint ("The data folder setting was not saved to " + dirSettingFile().getFullPathName());
    }
}

juce::String DirectorySettingManager::getDataDirectory() const
{
    // The returned string is copied under the lock, so a later setDataDirectory() does not alter
    // what the caller holds.
    const juce::ScopedLock sl (lock);
    return current.dataDirectory;
}

bool DirectorySettingManager::setDataDirectory (const juce::String& path)
{
    // A refused path leaves the present setting untouched, and the caller learns of it from the
    // false result.
    if (! DirectorySetting::isAcceptableDataDirectory (path))
    {
        KZX_LOG_FAILED_CONDITION ("DirectorySetting::isAcceptableDataDirectory (path)");
        return false;
    }

    const juce::ScopedLock sl (lock);
    current.dataDirectory = path;
    return true;
}

const juce::File& DirectorySettingManager::dirSettingFile()
{
    // The location is settled at the first call, including the application name in it; an
    // application object created later does not move the file.
    static const juce::File file = applicationFolder().getChildFile ("DirectorySetting.bin");
    return file;
}

juce::File DirectorySettingManager::applicationFolder()
{
    // Tests and tools run without an application object; the build names it.
    juce::String name = JUCE_APPLICATION_NAME_STRING;
    if (auto* app = juce::JUCEApplication::getInstance())
        name = app->getApplicationName();

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("ORVELD")
        .getChildFile (name);
}
