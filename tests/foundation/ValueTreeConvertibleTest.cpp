/*
 * Tests the conversion of nested objects to and from juce::ValueTree, with their reset, their
 * copying and the handling of damaged sub-objects. Each Node registers StringBinders for its two
 * strings and handles one number through the NonAuto hooks. makeSettings builds a small tree of
 * Nodes with default values, and fill sets other values, so a test can tell from a member whether
 * it was reset, loaded or left alone. Decoding first asks checkVersion, then resets, loads and
 * goes on to the sub-objects, and the tests set the Nodes' answers to steer that path. Some tests
 * count log entries as well.
 */
#include "ValueTreeTestSupport.h"

#include "foundation/ExistenceConfirmable.h"
#include "foundation/ValueTreeConvertible.h"
#include "foundation/ValueTreeTools.h"

#include <gtest/gtest.h>

#include <cstring>

using infra::ValueTreeConvertible;
using DecodeResult = infra::ValueTreeConvertible::DecodeResult;
using DecodeOption = infra::ValueTreeConvertible::DecodeOption;

namespace
{

// A string member bound to one property, in the way the application's
// persisted classes bind theirs.
template <typename Owner> class StringBinder : public ValueTreeConvertible::IFunction
{
public:
    using Member = juce::String Owner::*;

    // The member is given as a pointer to member, so one binder class serves every string of an
    // Owner and can read the same member of another object in copyFrom.
    StringBinder (Owner* o, Member m, const char* propertyName, const char* defaultValue)
        : owner (o), member (m), name (propertyName), kDefaultVal (defaultValue)
    {
    }

    void load (const juce::ValueTree& tree) override
    {
        // A property that is not a string is logged and the member is left as it was. As decoding
        // resets the object first, that means its default.
        infra::ValueTreeTools::loadValueFrom (tree, owner->*member, name, 0);
    }

    // The null pointer is the undo manager: these changes are not recorded for undo.
    void store (juce::ValueTree& tree) override { tree.setProperty (name, owner->*member, nullptr); }
    void reset() override { owner->*member = kDefaultVal; }

    void copyFrom (const ValueTreeConvertible* p) override
    {
        // The cast gives null both for a null p and for an object of another class, so one test
        // covers both.
        const auto* src = dynamic_cast<const Owner*> (p);

        if (src == nullptr)
        {
            // The text "p" appears in the log, and the binder test below looks for it there.
            KZX_LOG_FAILED_CONDITION ("p");
            return;
        }

        owner->*member = src->*member;
    }

    juce::String asString() override { return name.toString() + " = " + owner->*member; }

private:
    // Not owned. The binder sits in the functions list of this same object.
    Owner* owner;
    Member member;
    juce::Identifier name;
    juce::String kDefaultVal;
};

// One persisted object whose overridable answers the tests set.
class Node : public ValueTreeConvertible
{
public:
    Node (const char* type, const char* defaultText) : ValueTreeConvertible (juce::Identifier (type))
    {
        // The order counts: binder (0) is text and binder (1) is note.
        functions.add (new StringBinder<Node> (this, &Node::text, "text", defaultText));
        functions.add (new StringBinder<Node> (this, &Node::note, "note", ""));
        // Comes after the binders have been added, because it is they who write the defaults into
        // text and note.
        reset (false);
    }

    ~Node() override { ++destroyed; }

    // The parent takes over the new sub-object. Returning this object, not the added one, lets
    // calls be chained to add siblings.
    Node& add (Node* sub)
    {
        subs.add (sub);
        return *this;
    }

    // The cast is unchecked. It holds because add accepts nothing but Nodes.
    Node& sub (int i) { return *static_cast<Node*> (subs[i]); }
    int numSubs() const { return subs.size(); }
    IFunction& binder (int i) { return *functions[i]; }

    DecodeResult checkVersion (const juce::ValueTree&, DecodeOption&) const override { return versionAnswer; }
    bool shouldOmitConverting() const override { return omit; }
    bool checkValidity() override { return valid; }
    void storeNonAutoVariables (juce::ValueTree& tree) override { tree.setProperty ("extra", extra, nullptr); }
    void resetNonAutoVariables() override { extra = 0; }
    void copyNonAutoVariables (const ValueTreeConvertible& src) override
    {
        if (auto* other = dynamic_cast<const Node*> (&src))
            extra = other->extra;
    }
    void loadNonAutoVariables (const juce::ValueTree& tree, const DecodeOption&) override
    {
        // A tree without the property gives 0, the same value that the reset gives.
        extra = tree.getProperty ("extra", 0);
    }

    juce::String text, note;
    int extra = 0;
    // The answers that the overrides above hand back. With these initial values decoding and
    // storing run through without a remark.
    DecodeResult versionAnswer = ValueTreeConvertible::kOK;
    bool omit = false;
    bool valid = true;

    // Shared by all Nodes and not set back between tests, so it must be compared with an earlier
    // reading and not with a fixed number.
    static inline int destroyed = 0;
};

// Can be converted like a Node but is not one, which makes it a source that the binder's cast
// rejects.
class Other : public ValueTreeConvertible
{
public:
    Other() : ValueTreeConvertible ("Other") {}
};

// Settings { Recent { Entry }, Window }
std::unique_ptr<Node> makeSettings()
{
    auto settings = std::make_unique<Node> ("Settings", "/home/user/ORVELD/VELIO");
    auto* recent = new Node ("Recent", "none.prj");
    recent->add (new Node ("Entry", "0"));
    settings->add (recent).add (new Node ("Window", "main"));
    return settings;
}

// Each value differs from the default that makeSettings gives, so no member can pass a check
// merely because it was reset.
void fill (Node& settings)
{
    settings.text = "/data";
    settings.note = "chosen";
    settings.extra = 3;
    settings.sub (0).text = "song.prj";
    settings.sub (0).sub (0).text = "7";
    settings.sub (1).text = "second";
}

juce::ValueTree filledTree()
{
    auto settings = makeSettings();
    fill (*settings);
    return settings->toValueTree (true);
}

DecodeOption recursiveOption()
{
    DecodeOption option;
    option.recursive = true;
    return option;
}

// Overwrites the existence marker of a live object, as stray writes would.
void damageMarker (ValueTreeConvertible& object)
{
    // The cast finds the base part inside the object, which need not begin at the object's own
    // address. Writing at the address of object could hit other members.
    auto* base = static_cast<infra::ExistenceConfirmable*> (&object);
    std::memset (static_cast<void*> (base), 0x55, sizeof (std::uint32_t));
}

void repairMarker (ValueTreeConvertible& object)
{
    auto* base = static_cast<infra::ExistenceConfirmable*> (&object);
    const auto alive = infra::ExistenceConfirmable::kAliveMarker;
    std::memcpy (static_cast<void*> (base), &alive, sizeof (alive));
}

} // namespace

//==============================================================================
TEST (ValueTreeConvertible, EmptyTreeOfAnyTypeGivesTheDefaultsOfEveryMember)
{
    auto settings = makeSettings();
    fill (*settings);

    auto option = recursiveOption();
    // The type of the top tree does not match and is not held against it: a tree without
    // properties is decoded to defaults and gives kOK.
    EXPECT_EQ (settings->fromValueTree (juce::ValueTree ("SomethingElse"), option), ValueTreeConvertible::kOK);
    EXPECT_EQ (settings->text, "/home/user/ORVELD/VELIO");
    EXPECT_EQ (settings->note, "");
    EXPECT_EQ (settings->extra, 0);
    EXPECT_EQ (settings->sub (0).text, "none.prj");
    EXPECT_EQ (settings->sub (0).sub (0).text, "0");
    EXPECT_EQ (settings->sub (1).text, "main");
}

TEST (ValueTreeConvertible, PropertyOfAnotherTypeIsLoggedOnceAndLeavesTheDefault)
{
    velio_test::LogCapture log;
    auto settings = makeSettings();
    // Neither the default nor a value from the tree, so the check below shows that the reset took
    // place before the property was refused.
    settings->text = "/was/set";

    juce::ValueTree tree ("Settings");
    tree.setProperty ("text", 12, nullptr);
    tree.setProperty ("note", "kept", nullptr);
    DecodeOption option;
    EXPECT_EQ (settings->fromValueTree (tree, option), ValueTreeConvertible::kOK);
    EXPECT_EQ (settings->text, "/home/user/ORVELD/VELIO");
    EXPECT_EQ (settings->note, "kept");
    EXPECT_EQ (log.logFileCount ("src.isString()"), 1);
}

TEST (ValueTreeConvertible, TreeHoldsOnePropertyPerMemberAndOneChildPerSubObjectInOrder)
{
    const auto tree = filledTree();
    EXPECT_EQ (tree.getType().toString(), "Settings");
    EXPECT_EQ (tree.getProperty ("text").toString(), "/data");
    EXPECT_EQ (tree.getProperty ("note").toString(), "chosen");
    EXPECT_EQ ((int) tree.getProperty ("extra"), 3);
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Recent");
    EXPECT_EQ (tree.getChild (0).getProperty ("text").toString(), "song.prj");
    EXPECT_EQ (tree.getChild (0).getChild (0).getProperty ("text").toString(), "7");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "Window");

    auto settings = makeSettings();
    fill (*settings);
    // Without recursion the object stores its own properties only and leaves out its sub-objects.
    EXPECT_EQ (settings->toValueTree (false).getNumChildren(), 0);
}

TEST (ValueTreeConvertible, RecursiveDecodingRestoresEveryMemberAndPlainDecodingOnlyTheTop)
{
    const auto tree = filledTree();

    auto all = makeSettings();
    auto option = recursiveOption();
    EXPECT_EQ (all->fromValueTree (tree, option), ValueTreeConvertible::kOK);
    EXPECT_EQ (all->text, "/data");
    EXPECT_EQ (all->extra, 3);
    EXPECT_EQ (all->sub (0).text, "song.prj");
    EXPECT_EQ (all->sub (0).sub (0).text, "7");
    EXPECT_EQ (all->sub (1).text, "second");
    // A full round trip: isEquivalentTo compares types, properties and children all the way down,
    // so it also covers the members not named above.
    EXPECT_TRUE (all->toValueTree (true).isEquivalentTo (tree));

    // Without recursion the sub-objects are still reset to their defaults.
    auto top = makeSettings();
    fill (*top);
    top->sub (1).text = "changed";
    DecodeOption plain;
    top->fromValueTree (tree, plain);
    EXPECT_EQ (top->text, "/data");
    EXPECT_EQ (top->sub (0).text, "none.prj");
    EXPECT_EQ (top->sub (1).text, "main");
}

TEST (ValueTreeConvertible, SubObjectWithoutItsChildIsReset)
{
    auto tree = filledTree();
    // Removes Entry along with Recent. Window moves from child 1 to child 0 but must still reach
    // sub-object 1, so children are found by their type and not by their position.
    tree.removeChild (tree.getChildWithName ("Recent"), nullptr);

    auto settings = makeSettings();
    fill (*settings);
    auto option = recursiveOption();
    settings->fromValueTree (tree, option);
    EXPECT_EQ (settings->sub (0).text, "none.prj");
    EXPECT_EQ (settings->sub (0).sub (0).text, "0");
    EXPECT_EQ (settings->sub (1).text, "second");
}

TEST (ValueTreeConvertible, OmittedObjectGivesAnInvalidTreeAndNoChildInItsParent)
{
    auto settings = makeSettings();
    fill (*settings);
    settings->sub (0).omit = true;

    const auto tree = settings->toValueTree (true);
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Window");
    // The object gives an invalid tree when asked directly too; the parent then leaves out the
    // child, and with it the Entry below.
    EXPECT_FALSE (settings->sub (0).toValueTree (true).isValid());

    settings->omit = true;
    EXPECT_FALSE (settings->toValueTree (true).isValid());
}

TEST (ValueTreeConvertible, VersionRemarksStopTheDecodingUnlessAcceptedAndJoinTheResult)
{
    struct Case
    {
        // An int, because version remarks are bits that can be joined, and a joined value has no
        // enumerator of its own.
        int answer;
        bool acceptA, acceptB, valid;
        int expected;
        bool loaded;
    };

    // With kVersionA and only acceptB set, decoding stops and the validity does not join the
    // result. With acceptA set and an invalid object it loads, and the result is kVersionA |
    // kInvalid. The row with both remarks loads although neither option is set, and kFatal stops
    // even when both are.
    const Case cases[] = {
        {ValueTreeConvertible::kOK, false, false, true, ValueTreeConvertible::kOK, true},
        {ValueTreeConvertible::kOK, false, false, false, ValueTreeConvertible::kInvalid, true},
        {ValueTreeConvertible::kVersionA, false, true, true, ValueTreeConvertible::kVersionA, false},
        {ValueTreeConvertible::kVersionA, true, false, true, ValueTreeConvertible::kVersionA, true},
        {ValueTreeConvertible::kVersionA, true, false, false,
         ValueTreeConvertible::kVersionA | ValueTreeConvertible::kInvalid, true},
        {ValueTreeConvertible::kVersionB, true, false, true, ValueTreeConvertible::kVersionB, false},
        {ValueTreeConvertible::kVersionB, false, true, true, ValueTreeConvertible::kVersionB, true},
        {ValueTreeConvertible::kVersionA | ValueTreeConvertible::kVersionB, false, false, true,
         ValueTreeConvertible::kVersionA | ValueTreeConvertible::kVersionB, true},
        {ValueTreeConvertible::kFatal, true, true, true, ValueTreeConvertible::kFatal, false},
    };

    const auto tree = filledTree();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "answer " << c.answer << " acceptA " << c.acceptA << " acceptB "
                                         << c.acceptB << " valid " << c.valid);
        auto settings = makeSettings();
        settings->text = "untouched";
        settings->versionAnswer = static_cast<DecodeResult> (c.answer);
        settings->valid = c.valid;

        auto option = recursiveOption();
        option.acceptVersionA = c.acceptA;
        option.acceptVersionB = c.acceptB;
        EXPECT_EQ ((int) settings->fromValueTree (tree, option), c.expected);
        // A stopped decoding must come before the reset: the text stays "untouched" and does not
        // turn into the default.
        EXPECT_EQ (settings->text, c.loaded ? "/data" : "untouched");
        // The sub-object starts at its default, so "none.prj" here means that it was not loaded.
        EXPECT_EQ (settings->sub (0).text, c.loaded ? "song.prj" : "none.prj");
    }
}

TEST (ValueTreeConvertible, FatalAnswerOfASubObjectStopsTheDecodingAtOnce)
{
    const auto tree = filledTree();
    auto settings = makeSettings();
    // Recent is the first sub-object. Settings itself has been loaded by the time it answers,
    // while Window has yet to take its turn.
    settings->sub (0).versionAnswer = ValueTreeConvertible::kFatal;
    settings->sub (1).text = "not reached";

    auto option = recursiveOption();
    EXPECT_EQ (settings->fromValueTree (tree, option), ValueTreeConvertible::kFatal);
    EXPECT_EQ (settings->text, "/data");
    EXPECT_EQ (settings->sub (1).text, "main"); // reset with the rest, never loaded
}

TEST (ValueTreeConvertible, DecodeOptionNumbersChangeNoResult)
{
    const auto tree = filledTree();

    for (const int value : {-1, 0, 1, 12345, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
    {
        auto settings = makeSettings();
        auto option = recursiveOption();
        option.param1 = value;
        // The complement carries the extremes into the second number as well: 0 gives -1, and the
        // smallest int gives the largest.
        option.param2 = ~value;
        EXPECT_EQ (settings->fromValueTree (tree, option), ValueTreeConvertible::kOK);
        EXPECT_TRUE (settings->toValueTree (true).isEquivalentTo (tree));
    }
}

TEST (ValueTreeConvertible, CopyFromCopiesMembersAndSubObjectsPairedByIndex)
{
    auto source = makeSettings();
    fill (*source);

    auto all = makeSettings();
    all->copyFrom (*source, true);
    EXPECT_TRUE (all->toValueTree (true).isEquivalentTo (source->toValueTree (true)));

    auto top = makeSettings();
    top->copyFrom (*source, false);
    EXPECT_EQ (top->text, "/data");
    EXPECT_EQ (top->extra, 3);
    // Without recursion copyFrom leaves the sub-objects alone, so this one keeps the default it
    // was made with.
    EXPECT_EQ (top->sub (0).text, "none.prj");
}

TEST (ValueTreeConvertible, CopyFromASourceWithFewerSubObjectsCopiesThePairsThenLogsOnce)
{
    velio_test::LogCapture log;
    auto source = std::make_unique<Node> ("Settings", "/home/user/ORVELD/VELIO");
    source->text = "/data";
    // This Recent gets no Entry, and Settings gets no Window, so the source is one sub-object
    // short at two levels.
    source->add (new Node ("Recent", "none.prj"));
    source->sub (0).text = "song.prj";

    auto target = makeSettings();
    target->sub (1).text = "kept";
    target->copyFrom (*source, true);

    EXPECT_EQ (target->text, "/data");
    EXPECT_EQ (target->sub (0).text, "song.prj");
    EXPECT_EQ (target->sub (0).sub (0).text, "0"); // source's Recent has no Entry
    // A target sub-object without a partner is neither reset nor removed.
    EXPECT_EQ (target->sub (1).text, "kept");
    // Once at the top (one sub-object short) and once in Recent (no Entry).
    EXPECT_EQ (log.logFileFailures ("infra::ValueTreeConvertible::copyFrom", "KZX_EXISTS (src_sub)"), 2);
}

TEST (ValueTreeConvertible, BinderNamesItsMemberAndRefusesANullSource)
{
    velio_test::LogCapture log;
    auto settings = makeSettings();
    settings->text = "/data";

    EXPECT_EQ (settings->binder (0).asString(), "text = /data");
    settings->binder (0).copyFrom (nullptr);
    Other other;
    // Fails in the cast just as the null pointer does, which makes the second of the two log
    // entries counted below.
    settings->binder (0).copyFrom (&other);
    EXPECT_EQ (settings->text, "/data");
    EXPECT_EQ (log.logFileFailures ("StringBinder<Owner>::copyFrom", "p"), 2);
}

TEST (ValueTreeConvertible, DamagedSubObjectIsLoggedAndDroppedButNotDeleted)
{
    struct Case
    {
        const char* what;
        const char* function; // of infra::ValueTreeConvertible
        const char* condition;
        std::function<void (Node& settings, Node& source)> run;
        std::function<void (Node& settings)> check; // the sub-object after the damaged one was handled
    };

    // Last carries a text that is neither its default nor one that fill sets, so the check can
    // tell that decoding went on past the damaged sub-object.
    const juce::ValueTree tree = []
    {
        auto settings = makeSettings();
        fill (*settings);
        settings->add (new Node ("Last", "last"));
        settings->sub (2).text = "loaded";
        return settings->toValueTree (true);
    }();

    // Each target begins with Recent, Window and Last, and Recent is damaged. Once it has been
    // dropped, Window is sub-object 0 and Last is 1, which is why the checks look at sub (1). When
    // copying, the pairs still go by index: Last, now at 1, receives "second" from the source's
    // sub-object 1, which is Window.
    const Case cases[] = {
        // Decoding resets everything first, and that is where the damage shows.
        {"fromValueTree", "reset", "KZX_EXISTS (sub)",
         [&] (Node& s, Node&)
         {
             auto option = recursiveOption();
             s.fromValueTree (tree, option);
         },
         [] (Node& s) { EXPECT_EQ (s.sub (1).text, "loaded"); }},
        {"toValueTree", "toValueTree", "KZX_EXISTS (sub)",
         [] (Node& s, Node&)
         {
             s.sub (2).text = "stored";
             const auto out = s.toValueTree (true);
             // Window and Last remain, so Last is child 1.
             ASSERT_EQ (out.getNumChildren(), 2);
             EXPECT_EQ (out.getChild (1).getProperty ("text").toString(), "stored");
         },
         [] (Node&) {}},
        {"reset", "reset", "KZX_EXISTS (sub)",
         [] (Node& s, Node&)
         {
             s.sub (2).text = "changed";
             s.reset (true);
         },
         [] (Node& s) { EXPECT_EQ (s.sub (1).text, "last"); }},
        {"copyFrom", "copyFrom", "KZX_EXISTS (dst_sub)", [] (Node& s, Node& source) { s.copyFrom (source, true); },
         [] (Node& s) { EXPECT_EQ (s.sub (1).text, "second"); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        velio_test::LogCapture log;

        auto settings = makeSettings();
        settings->add (new Node ("Last", "last"));
        auto source = makeSettings();
        fill (*source);
        source->add (new Node ("Last", "last"));

        // Keep a hold of the damaged one: the owner must let go of it unharmed.
        std::unique_ptr<Node> damaged (&settings->sub (0));
        damageMarker (*damaged);
        // Read after all the objects of this round have been made, so a rise during the run could
        // only come from a Node that the operation deleted.
        const int destroyedBefore = Node::destroyed;

        c.run (*settings, *source);

        EXPECT_EQ (Node::destroyed, destroyedBefore);
        EXPECT_EQ (settings->numSubs(), 2);
        EXPECT_EQ (log.logFileFailures ("infra::ValueTreeConvertible::" + juce::String (c.function), c.condition), 1)
            << log.logFileText();

        // The checks index into the shortened list, so they run only when exactly one sub-object
        // has been dropped.
        if (settings->numSubs() == 2)
        {
            EXPECT_EQ (&settings->sub (0) == damaged.get(), false);
            c.check (*settings);
        }

        // The unique_ptr deletes this Node at the end of the round, and by then its marker must
        // say again that it is alive.
        repairMarker (*damaged);

        // With all three still in the list the parent would delete the Node as well, so the
        // unique_ptr gives it up to avoid a second deletion.
        if (settings->numSubs() == 3)
            damaged.release(); // still owned by the parent after a failure above
    }
}
