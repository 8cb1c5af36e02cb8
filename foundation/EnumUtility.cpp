/*
 * Splits a string of enumeration names and reduces each token to a bare identifier.
 */
#include "foundation/EnumUtility.h"

namespace infra::detail
{

juce::StringArray tokeniseEnumNames (juce::StringRef names)
{
    return juce::StringArray::fromTokens (juce::String (names), true);
}

juce::Identifier identifierFromEnumToken (const juce::String& token)
{
    // A token without a comma is kept whole.
    const auto name = token.upToLastOccurrenceOf (",", false, false).removeCharacters (" \r\n\t");

    return name.isEmpty() ? juce::Identifier() : juce::Identifier (name);
}

} // namespace infra::detail
