#pragma once

#include "foundation/KzxLog.h"

#include <juce_core/juce_core.h>

#include <mutex>

namespace infra
{

namespace detail
{
/** The names string split at white space, quoted parts kept whole. */
juce::StringArray tokeniseEnumNames (juce::StringRef names);

/** One token as an identifier: up to its last ",", without blanks, CR, LF
    and tabs; a null identifier when nothing is left. */
juce::Identifier identifierFromEnumToken (const juce::String& token);
} // namespace detail

/**
    Names for the values of an enumeration, for log text. The names are
    written in the source as one string, such as
    "kDoNothing, kStartDataRecving, kDataRecving"; identifier i names value i.
*/
template <typename EnumType> class EnumUtility
{
public:
    /** The identifiers of this enumeration, made from the names on the first
        call that finds none yet. Safe when several threads ask at once. */
    static const juce::Array<juce::Identifier>& refIdentifiers (juce::StringRef names)
    {
        static std::mutex fillLock;
        static juce::Array<juce::Identifier> identifiers;

        const std::lock_guard<std::mutex> guard (fillLock);

        if (identifiers.isEmpty())
            createIdentifierList (identifiers, names);

        return identifiers;
    }

    /** Appends one identifier per name; an empty names string is logged and
        appends nothing. */
    static void createIdentifierList (juce::Array<juce::Identifier>& identifiers, juce::StringRef names)
    {
        const auto sa = detail::tokeniseEnumNames (names);

        if (! (0 < sa.size()))
        {
            KZX_LOG_FAILED_CONDITION ("0<sa.size()");
            return;
        }

        identifiers.ensureStorageAllocated (identifiers.size() + sa.size());

        for (const auto& token : sa)
        {
            // Runs of white space (names over several lines) split into empty
            // tokens; they name no value and would shift every later name.
            const auto id = detail::identifierFromEnumToken (token);

            if (id.isValid())
                identifiers.add (id);
        }
    }
};

} // namespace infra
