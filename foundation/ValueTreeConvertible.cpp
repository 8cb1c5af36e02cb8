/*
 * Turns objects into juce::ValueTree nodes and back, and resets or copies them by the same scheme.
 * Each operation runs the binders in functions first, then the matching NonAutoVariables hook,
 * then, when asked to recurse, the same operation on the entries of subs. The hooks therefore see
 * members the binders have already handled.
 */
#include "foundation/ValueTreeConvertible.h"

#include "foundation/KzxLog.h"

namespace infra
{

ValueTreeConvertible::ValueTreeConvertible (const juce::Identifier& type) : typeId (type) {}

ValueTreeConvertible::~ValueTreeConvertible()
{
    subs.clear (true);
    functions.clear();
}

ValueTreeConvertible::DecodeResult ValueTreeConvertible::fromValueTree (const juce::ValueTree& tree,
                                                                        DecodeOption& option)
{
    const auto r = checkVersion (tree, option);

    if (r == kFatal)
        return r;

    if (r == kVersionA && ! option.acceptVersionA)
        return kVersionA;

    if (r == kVersionB && ! option.acceptVersionB)
        return kVersionB;

    // Version refusals return above this point, so a refused tree leaves the object untouched. The
    // reset is needed because load leaves a member alone when its property is missing; it covers
    // the sub-objects even when option.recursive is false.
    reset (true);

    for (auto* function : functions)
        function->load (tree);

    loadNonAutoVariables (tree, option);

    int result = r;

    if (! checkValidity())
        result |= kInvalid;

    if (option.recursive)
    {
        // The index advances only past a kept entry: with A, bad, C, removing index 1 moves C
        // there, and it is visited next.
        for (int i = 0; i < subs.size();)
        {
            auto* sub = subs.getUnchecked (i);

            if (! KZX_EXISTS_OR_LOG (sub))
            {
                // Its memory cannot be trusted, so it is dropped, not deleted.
                subs.remove (i, false);
                continue;
            }

            // Finds the first child of that type, so two sub-objects sharing a type would both
            // load the same node.
            const auto child = tree.getChildWithName (sub->typeId);

            if (child.isValid())
            {
                result |= sub->fromValueTree (child, option);

                if (result == kFatal)
                    return kFatal;
            }
            else
            {
                sub->reset (true);
            }

            ++i;
        }
    }

    // Bits combine: an accepted kVersionA that fails checkValidity gives 4 | 1 = 5, which equals
    // no single enumerator.
    return static_cast<DecodeResult> (result);
}

juce::ValueTree ValueTreeConvertible::toValueTree (bool recursive)
{
    if (shouldOmitConverting())
        return {};

    // The result is dropped, so an invalid object is still stored; an override may adjust members
    // here before the binders read them.
    checkValidity();

    juce::ValueTree node (typeId);

    for (auto* function : functions)
        function->store (node);

    storeNonAutoVariables (node);

    if (recursive)
    {
        for (int i = 0; i < subs.size();)
        {
            auto* sub = subs.getUnchecked (i);

            if (! KZX_EXISTS_OR_LOG (sub))
            {
                subs.remove (i, false);
                continue;
            }

            const auto child = sub->toValueTree (true);

            // An omitted sub-object leaves no child. An index beyond the current child count
            // appends, so later ones still keep their order.
            if (child.isValid())
                node.addChild (child, i, nullptr);

            ++i;
        }
    }

    return node;
}

void ValueTreeConvertible::reset (bool recursive)
{
    for (auto* function : functions)
        function->reset();

    resetNonAutoVariables();

    if (recursive)
    {
        for (int i = 0; i < subs.size();)
        {
            auto* sub = subs.getUnchecked (i);

            if (! KZX_EXISTS_OR_LOG (sub))
            {
                subs.remove (i, false);
                continue;
            }

            sub->reset (true);
            ++i;
        }
    }
}

void ValueTreeConvertible::copyFrom (const ValueTreeConvertible& src, bool recursive)
{
    for (auto* function : functions)
        function->copyFrom (&src);

    copyNonAutoVariables (src);

    if (recursive)
    {
        for (int i = 0; i < subs.size();)
        {
            auto* dst_sub = subs.getUnchecked (i);

            if (! KZX_EXISTS_OR_LOG (dst_sub))
            {
                subs.remove (i, false);
                continue;
            }

            const ValueTreeConvertible* src_sub = src.subs[i];

            // Ends the pairing: this and later destination sub-objects keep their values.
            if (! KZX_EXISTS_OR_LOG (src_sub))
                break;

            dst_sub->copyFrom (*src_sub, true);
            ++i;
        }
    }
}

ValueTreeConvertible::DecodeResult ValueTreeConvertible::checkVersion (const juce::ValueTree&, DecodeOption&) const
{
    return kOK;
}

bool ValueTreeConvertible::shouldOmitConverting() const
{
    return false;
}
void ValueTreeConvertible::loadNonAutoVariables (const juce::ValueTree&, const DecodeOption&) {}
void ValueTreeConvertible::storeNonAutoVariables (juce::ValueTree&) {}
void ValueTreeConvertible::resetNonAutoVariables() {}
void ValueTreeConvertible::copyNonAutoVariables (const ValueTreeConvertible&) {}
void ValueTreeConvertible::dumpNonAutoVariables (juce::OutputStream&, const juce::String&) const {}
bool ValueTreeConvertible::checkValidity()
{
    return true;
}

} // namespace infra
