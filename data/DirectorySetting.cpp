/*
 * Ties the data folder string to the generic tree conversion of the base class. The constructor
 * registers one Function object, which reads, writes, resets, copies and prints the string through
 * a pointer back to its owner. Loading and storing use the same property identifier, so a stored
 * tree can be read back. The constructor and reset() share one default path.
 */
#include "data/DirectorySetting.h"

#include "foundation/KzxLog.h"
#include "foundation/ValueTreeTools.h"

DirectorySetting::DirectorySetting() : infra::ValueTreeConvertible (messageTypeId())
{
    class Function : public infra::ValueTreeConvertible::IFunction
    {
    public:
        explicit Function (DirectorySetting* ownerToUse) : owner (ownerToUse) {}

        void load (const juce::ValueTree& tree) override
        {
            infra::ValueTreeTools::loadValueFrom (tree, owner->dataDirectory, dataDirectory_ID(), 0);
        }

        void store (juce::ValueTree& tree) override
        {
            tree.setProperty (dataDirectory_ID(), owner->dataDirectory, nullptr);
        }

        void reset() override { owner->dataDirectory = getDefault_dataDirectory(); }

        void copyFrom (const infra::ValueTreeConvertible* p) override
        {
            // The cast gives null both for a null pointer and for an object of another type;
            // either is logged and leaves the present value as it was.
            const auto* other = dynamic_cast<const DirectorySetting*> (p);
            if (other == nullptr)
            {
                KZX_LOG_FAILED_CONDITION ("p");
                return;
            }
            owner->dataDirectory = other->dataDirectory;
        }

        juce::String asString() override { return "dataDirectory = " + owner->dataDirectory; }

    private:
        DirectorySetting* const owner;
    };

    functions.add (new Function (this));
    dataDirectory = getDefault_dataDirectory();
}

const juce::Identifier& DirectorySetting::messageTypeId()
{
    static const juce::Identifier id ("DirectorySetting");
    return id;
}

const juce::Identifier& DirectorySetting::dataDirectory_ID()
{
    static const juce::Identifier id ("dataDirectory");
    return id;
}

const juce::String& DirectorySetting::getDefault_dataDirectory()
{
    // Fixed at the first call: a home folder changed later in the process is not followed.
    static const juce::String kDefaultVal = defaultDataDirectory();
    return kDefaultVal;
}

juce::String DirectorySetting::defaultDataDirectory()
{
    // Kept as the system gives it: on Linux '\' is an ordinary file-name character.
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile ("ORVELD")
        .getChildFile ("VELIO")
        .getFullPathName();
}

bool DirectorySetting::isAcceptableDataDirectory (const juce::String& path)
{
    // Looks at the first character only, so "" and "VELIO" are refused, and so is "~/VELIO".
    // Whether the folder exists is not checked.
    return path.startsWithChar ('/');
}
