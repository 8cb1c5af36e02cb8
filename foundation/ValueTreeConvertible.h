#pragma once

#include "foundation/ExistenceConfirmable.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace infra
{

/** Base of objects saved and loaded as a juce::ValueTree: one node per object,
    of the object's type, with one property per member bound by a binder
    (IFunction) and one child per sub-object.

    A subclass constructor appends one binder per member to `functions`, its
    sub-objects to `subs`, and sets each member to its default. Members that a
    binder cannot express go through the *NonAutoVariables operations.

    Not thread-safe: use an object on one thread at a time. */
class ValueTreeConvertible : public ExistenceConfirmable
{
public:
    /** A set of bits. */
    enum DecodeResult : int
    {
        kOK = 0,      // decoded without remark
        kInvalid = 1, // checkValidity failed after loading
        kVersionB = 2,
        kVersionA = 4,
        kFatal = 8 // stop at once
    };

    struct DecodeOption
    {
        bool acceptVersionA = false; // go on when checkVersion reports kVersionA
        bool acceptVersionB = false; // go on when checkVersion reports kVersionB
        bool recursive = false;      // decode the sub-objects too
        int param1 = -1;             // not read by any operation
        int param2 = -1;             // not read by any operation
    };

    /** Binds one member of the owner to one property. */
    class IFunction : public juce::SingleThreadedReferenceCountedObject
    {
    public:
        ~IFunction() override = default;

        /** Reads the property into the member; a missing property leaves it. */
        virtual void load (const juce::ValueTree& tree) = 0;
        /** Sets the property to the member's value. */
        virtual void store (juce::ValueTree& tree) = 0;
        /** Sets the member to its default. */
        virtual void reset() = 0;
        /** Copies the member from another object of the owner's class; a null
            pointer (or another class) is logged and changes nothing. */
        virtual void copyFrom (const ValueTreeConvertible* p) = 0;
        /** "name = value". */
        virtual juce::String asString() = 0;
    };

    explicit ValueTreeConvertible (const juce::Identifier& typeId);
    virtual ~ValueTreeConvertible();

    /** Loads the object (with option.recursive its sub-objects too). The tree's
        own type is not compared: properties it lacks leave defaults. */
    DecodeResult fromValueTree (const juce::ValueTree& tree, DecodeOption& option);

    /** The object as a node; invalid when the object asks to be left out. */
    juce::ValueTree toValueTree (bool recursive);

    /** Every member to its default. */
    void reset (bool recursive);

    /** Every member from another object of the same class; sub-objects are
        paired by index. */
    void copyFrom (const ValueTreeConvertible& src, bool recursive);

    virtual DecodeResult checkVersion (const juce::ValueTree& tree, DecodeOption& option) const;
    virtual bool shouldOmitConverting() const;
    virtual void loadNonAutoVariables (const juce::ValueTree& tree, const DecodeOption& option);
    virtual void storeNonAutoVariables (juce::ValueTree& tree);
    virtual void resetNonAutoVariables();
    virtual void copyNonAutoVariables (const ValueTreeConvertible& src);
    virtual void dumpNonAutoVariables (juce::OutputStream& out, const juce::String& indent) const;
    virtual bool checkValidity();

protected:
    juce::Identifier typeId;
    juce::ReferenceCountedArray<IFunction> functions;
    juce::OwnedArray<ValueTreeConvertible> subs;

private:
    JUCE_DECLARE_NON_COPYABLE (ValueTreeConvertible)
};

} // namespace infra
