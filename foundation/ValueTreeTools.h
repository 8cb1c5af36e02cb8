#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace infra
{

/** Turns a juce::ValueTree into bytes or a file and back.

    Stream forms (the tree's bytes are juce::ValueTree::writeToStream's):
      no option            the tree's bytes, no tags
      compress             "vltr" "gzip", then the zlib stream of the tree's bytes
      encrypt              "vltr" "fish" "non ", then the enciphered tree's bytes
      encrypt and compress "vltr" "fish" "gzip", then the zlib stream of the cipher text
    The reader accepts each of them and deciphers with the built-in key material.
    Input is untrusted: what is read, before and after decompression, is capped
    at kMaxStreamBytes and checked for a sound tree before it is decoded.

    Every function is static and may be called from any thread. */
class ValueTreeTools
{
public:
    static constexpr char kHeader[4] = {'v', 'l', 't', 'r'};
    static constexpr char kBFish[4] = {'f', 'i', 's', 'h'};
    static constexpr char kGZip[4] = {'g', 'z', 'i', 'p'};
    static constexpr char kNon[4] = {'n', 'o', 'n', ' '};

    /** Largest body accepted by the reader, compressed or not. */
    static constexpr juce::int64 kMaxStreamBytes = 1 << 20;

    struct SerializeOption
    {
        bool compress = false;
        bool sync = false;
        bool encrypt = false;
        const void* key = nullptr; // null selects the built-in key material
        int keyBytes = 0;
    };

    /** Writes the tree in the form the options select. False when a tag or the
        body could not be written or no cipher can be made from the key (then
        nothing at all is written). */
    static bool valueTreeToStream (const juce::ValueTree& tree, juce::OutputStream& dest, const SerializeOption& opt);

    /** Reads a tree in any of the forms; invalid on failure. */
    static juce::ValueTree streamToValueTree (juce::InputStream& fin);

    /** Writes the tree to the file. An existing file is replaced by writing its
        hidden sibling ("." + name) in full and renaming it over the file, so the
        old content stays in place until the new one is complete. */
    static bool valueTreeToFile (const juce::ValueTree& tree, const juce::File& file, const SerializeOption& opt);

    /** Reads a tree from the file; invalid (without a log line) when there is
        no such file, invalid with a log line when it cannot be read or decoded. */
    static juce::ValueTree fileToValueTree (const juce::File& file);

    /** Reads the property into the member; an absent property leaves the member
        as it is. The int is not read. */
    template <typename T>
    static void loadValueFrom (const juce::ValueTree& tree, T& member, const juce::Identifier& name, int);

    /** The step that moves the finished sibling over the old file in one go
        (rename(2)). Tests swap it to fail the step; pass null to restore it. */
    using ReplaceFunction = bool (*) (const juce::File& from, const juce::File& to);
    static void setReplaceFunctionForTesting (ReplaceFunction function);
};

template <>
void ValueTreeTools::loadValueFrom<juce::String> (const juce::ValueTree&, juce::String&, const juce::Identifier&, int);

} // namespace infra
