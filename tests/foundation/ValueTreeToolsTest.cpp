/*
 * Checks that a value tree survives the trip to bytes and back in four forms: bare, compressed,
 * enciphered, and enciphered then compressed. Helpers make reference bytes with JUCE calls, or
 * broken bytes by hand, so writer and reader are not merely checked against each other. Stream
 * tests go through toBytes and fromBytes; file tests add the replacement of an existing file
 * through a hidden sibling. The built-in key material and the rename step are process-wide, so a
 * test that changes one must put it back. A LogCapture has to be open before the call whose log
 * lines are counted.
 */
#include "ValueTreeTestSupport.h"

#include "foundation/BlowFishHelper.h"
#include "foundation/ValueTreeTools.h"
#include "tests/support/ScopedTmpfs.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cstdio>
#include <cstring>

using infra::ValueTreeTools;
using Option = infra::ValueTreeTools::SerializeOption;

namespace
{

// These names and the quoted conditions further down are compared with the log text, so renaming a
// function or rewording one of its checks means changing the strings here too.
const juce::String kReader = "infra::ValueTreeTools::streamToValueTree";
const juce::String kWriter = "infra::ValueTreeTools::valueTreeToStream";
const juce::String kFileWriter = "infra::ValueTreeTools::valueTreeToFile";

// Holds one property of each kind that is stored differently, plus a nested child and an empty
// one, so a round trip that loses a type or a level fails isEquivalentTo.
juce::ValueTree sampleTree()
{
    juce::ValueTree root ("Settings");
    root.setProperty ("dataDirectory", juce::String::fromUTF8 ("/home/user/ORVELD/VELIO \xc3\xbc"), nullptr);
    root.setProperty ("count", 42, nullptr);
    // 2^40 does not fit in 32 bits, so this property is lost if the value is narrowed to int on
    // the way.
    root.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("ratio", 0.625, nullptr);
    root.setProperty ("enabled", true, nullptr);
    root.setProperty ("hidden", false, nullptr);
    // The length is given because the data starts with a zero byte; measured as a C string it
    // would be empty. The last byte, 0xff, catches sign mistakes.
    root.setProperty ("blob", juce::var (juce::MemoryBlock ("\0\1\2\3\xff", 5)), nullptr);
    root.setProperty ("list", juce::Array<juce::var>{1, "two", 3.5}, nullptr);

    juce::ValueTree recent ("Recent");
    recent.setProperty ("file", "song.prj", nullptr);

    juce::ValueTree entry ("Entry");
    entry.setProperty ("index", -7, nullptr);
    recent.addChild (entry, -1, nullptr);

    root.addChild (recent, -1, nullptr);
    // A node with neither properties nor children: both of its counts are zero in the stream.
    root.addChild (juce::ValueTree ("Empty"), -1, nullptr);
    return root;
}

// The reference form: JUCE writes the tree directly, with no ValueTreeTools code involved.
juce::MemoryBlock bareBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock toBytes (const juce::ValueTree& tree, const Option& opt)
{
    juce::MemoryOutputStream out;
    // EXPECT does not stop the caller, so after a failed write the test goes on with whatever
    // bytes were produced.
    EXPECT_TRUE (ValueTreeTools::valueTreeToStream (tree, out, opt));
    return out.getMemoryBlock();
}

juce::ValueTree fromBytes (const juce::MemoryBlock& bytes)
{
    // With false the stream reads from the caller's block without copying it, so the block must
    // outlive the stream. It does here, since both end with this call.
    juce::MemoryInputStream in (bytes, false);
    return ValueTreeTools::streamToValueTree (in);
}

juce::MemoryBlock concat (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    juce::MemoryBlock all (a);
    all.append (b.getData(), b.getSize());
    return all;
}

juce::MemoryBlock bytesOf (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

// The start must not lie past the end: the size is unsigned and the subtraction would wrap.
// Callers pass the length of the tags, 8 for "vltrgzip" and 12 for "vltrfishgzip".
juce::MemoryBlock tail (const juce::MemoryBlock& block, size_t from)
{
    return juce::MemoryBlock (block.begin() + from, block.getSize() - from);
}

// A zlib stream made by the framework's compressor; used only to build inputs.
juce::MemoryBlock zlibOf (const juce::MemoryBlock& plain)
{
    juce::MemoryOutputStream out;
    {
        // The inner scope matters: the compressor writes its last bytes when it is destroyed, so
        // the block may be taken from the output only after that.
        juce::GZIPCompressorOutputStream zip (out, 9);
        zip.write (plain.getData(), plain.getSize());
    }
    return out.getMemoryBlock();
}

// Every 8-byte block deciphered by the framework's cipher alone, padding kept.
juce::MemoryBlock rawDecipherWithBuiltInKey (const juce::MemoryBlock& cipherText)
{
    juce::HeapBlock<juce::uint8> prepared;
    // The cipher gets the material as crashKey prepares it, not the raw bytes, so this helper
    // follows any change made to that preparation.
    infra::BlowFishHelper::crashKey (prepared, infra::BlowFishHelper::spellForResurrection, 72);
    juce::BlowFish cipher (prepared.get(), 72);
    juce::MemoryBlock plain (cipherText);

    // Works in place on whole blocks. A remainder of fewer than 8 bytes stays as it was, and the
    // size check in expectPaddedPlainText then reports it.
    for (size_t at = 0; at + 8 <= plain.getSize(); at += 8)
    {
        juce::uint32 words[2];
        // Copying into two words avoids reading 32-bit values from an address that may not be
        // aligned for them.
        std::memcpy (words, plain.begin() + at, 8);
        cipher.decrypt (words[0], words[1]);
        std::memcpy (plain.begin() + at, words, 8);
    }

    return plain;
}

// Padding is always present and each pad byte holds the pad length. A tree of 13 bytes becomes 16
// with three bytes of value 3; one of 16 bytes becomes 24 with eight bytes of value 8.
void expectPaddedPlainText (const juce::MemoryBlock& deciphered, const juce::MemoryBlock& plain)
{
    const auto n = plain.getSize();
    // ASSERT leaves this helper before the next line could read n bytes from a block that is too
    // short. It does not end the calling test.
    ASSERT_EQ (deciphered.getSize(), 8 * (n / 8 + 1));
    EXPECT_EQ (juce::MemoryBlock (deciphered.getData(), n), plain);

    for (size_t i = n; i < deciphered.getSize(); ++i)
        EXPECT_EQ ((juce::uint8) deciphered[i], (juce::uint8) (8 - n % 8)) << "pad byte " << i;
}

// Takes the first `limit` bytes, then refuses every write.
class FailingOutputStream : public juce::OutputStream
{
public:
    explicit FailingOutputStream (size_t l) : limit (l) {}

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return (juce::int64) taken.getDataSize(); }

    bool write (const void* data, size_t n) override
    {
        // A write is taken whole or not at all. With a limit of 10 and 8 bytes taken, a write of 4
        // is refused and leaves nothing behind.
        if (taken.getDataSize() + n > limit)
            return false;

        return taken.write (data, n);
    }

    // Public so that a test can check how much got through before the refusal.
    juce::MemoryOutputStream taken;

private:
    size_t limit;
};

// Bytes of a compressed int as juce::OutputStream::writeCompressedInt makes them.
// Hand-made tree bytes: type, property count, properties (name, value), child count.
juce::MemoryBlock hugeChildCount()
{
    juce::MemoryOutputStream out;
    out.writeString ("T");
    out.writeCompressedInt (0);
    // Promises 2^31-1 children, but the data ends inside the first one. A reader that reserves
    // room by this count would ask for gigabytes.
    out.writeCompressedInt (0x7fffffff);
    out.writeString ("C");
    return out.getMemoryBlock();
}

juce::MemoryBlock hugeBinaryProperty()
{
    juce::MemoryOutputStream out;
    out.writeString ("T");
    out.writeCompressedInt (1);
    out.writeString ("p");
    // The declared size covers the type byte and the data, while only three data bytes follow. The
    // size has to be checked against what is left before memory is allocated.
    out.writeCompressedInt (0x7fffffff); // value size
    out.writeByte (8);                   // binary
    out.write ("abc", 3);
    return out.getMemoryBlock();
}

juce::MemoryBlock hugeArrayProperty()
{
    juce::MemoryOutputStream out;
    out.writeString ("T");
    out.writeCompressedInt (1);
    out.writeString ("p");
    out.writeCompressedInt (5);          // value size, not read for arrays
    out.writeByte (7);                   // array
    out.writeCompressedInt (0x7fffffff); // elements
    // The one element that is really there: size zero, which stands for a void value.
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

// Builds a chain of levels + 1 nodes in a loop, so the builder itself needs no deep stack. For
// levels = 2 the child counts are 1, 1, 0.
juce::MemoryBlock deepNesting (int levels)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i <= levels; ++i)
    {
        out.writeString ("a");
        out.writeCompressedInt (0);
        out.writeCompressedInt (i < levels ? 1 : 0);
    }

    return out.getMemoryBlock();
}

// Fills up with zeros and never shrinks a longer block. The block is passed by value, so the
// caller's bytes stay as they are.
juce::MemoryBlock padTo (juce::MemoryBlock block, size_t size)
{
    block.ensureSize (size, true);
    return block;
}

} // namespace

//==============================================================================
struct Form
{
    const char* name;
    bool compress, encrypt;
    // The exact bytes expected before the body; empty for the bare form, which has no tags.
    const char* tags;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Form. Failures
// then show the form's name instead of its raw bytes.
void PrintTo (const Form& c, std::ostream* os)
{
    *os << c.name;
}

class ValueTreeToolsForms : public ::testing::TestWithParam<Form>
{
};

TEST_P (ValueTreeToolsForms, WritesItsTagsAndReadsBackAnEqualTreeFromStreamAndFile)
{
    const auto& form = GetParam();
    // The second option is false for the stream and true for the file write below, whose target
    // lies in new folders.
    const Option opt{form.compress, false, form.encrypt, nullptr, 0};
    const auto tree = sampleTree();
    velio_test::LogCapture log;

    const auto bytes = toBytes (tree, opt);
    const auto tagBytes = std::strlen (form.tags);
    // Ensures there is a body after the tags, and that the prefix compared next really exists.
    ASSERT_GT (bytes.getSize(), tagBytes);
    EXPECT_EQ (juce::MemoryBlock (bytes.getData(), tagBytes), bytesOf (form.tags));

    const auto back = fromBytes (bytes);
    ASSERT_TRUE (back.isValid());
    EXPECT_TRUE (back.isEquivalentTo (tree)) << back.toXmlString();

    velio_test::ScopedTempFolder folder;
    const auto file = folder.child ("a/b/Settings.bin");
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (tree, file, {form.compress, true, form.encrypt, nullptr, 0}));
    // The file must hold the same number of bytes as the stream, so the file path adds nothing of
    // its own.
    EXPECT_EQ (file.getSize(), (juce::int64) bytes.getSize());
    EXPECT_TRUE (ValueTreeTools::fileToValueTree (file).isEquivalentTo (tree));
    // A successful write and read must stay silent; the log has been captured since before the
    // first call.
    EXPECT_EQ (log.logFileText(), juce::String());
}

// Each tag is four bytes, which is why "non " ends in a space. The form names become part of the
// test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (AllForms, ValueTreeToolsForms,
                          ::testing::Values (Form{"bare", false, false, ""}, Form{"gzip", true, false, "vltrgzip"},
                                             Form{"fish", false, true, "vltrfishnon "},
                                             Form{"fishGzip", true, true, "vltrfishgzip"}),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ValueTreeTools, BareFormIsExactlyTheFrameworksTreeStream)
{
    const auto tree = sampleTree();
    // Default options ask for neither compression nor encryption.
    EXPECT_EQ (toBytes (tree, {}), bareBytes (tree));
}

TEST (ValueTreeTools, CompressedBodyIsALevelOneZlibStreamThatAnOutsideInflaterReads)
{
    if (! velio_test::pythonAvailable())
        GTEST_SKIP() << "python3 with zlib is needed as the outside zlib reader";

    const auto tree = sampleTree();
    const auto bare = bareBytes (tree);

    // RFC 1950 header for deflate, 32 KiB window, fastest level: 0x78 0x01.
    const auto body = tail (toBytes (tree, {true, false, false, nullptr, 0}), 8);
    // Guards the two index reads that follow.
    ASSERT_GT (body.getSize(), 2u);
    EXPECT_EQ ((juce::uint8) body[0], 0x78);
    EXPECT_EQ ((juce::uint8) body[1], 0x01);

    juce::MemoryBlock inflated;
    juce::String message;
    ASSERT_TRUE (velio_test::inflateOutside (body, inflated, message)) << message;
    EXPECT_EQ (inflated, bare);

    // Enciphered first, then compressed: the inflated body is the cipher text.
    const auto both = tail (toBytes (tree, {true, false, true, nullptr, 0}), 12);
    // Because of this order a reader has to inflate before it deciphers.
    ASSERT_TRUE (velio_test::inflateOutside (both, inflated, message)) << message;
    expectPaddedPlainText (rawDecipherWithBuiltInKey (inflated), bare);
}

TEST (ValueTreeTools, EncipheredBodyIsTheTreePaddedToEightAndEncipheredWithTheBuiltInKey)
{
    const auto tree = sampleTree();
    const auto body = tail (toBytes (tree, {false, false, true, nullptr, 0}), 12);
    // The 12 bytes cut off are "vltrfishnon ". What remains is raw cipher text, a multiple of 8
    // bytes long.
    expectPaddedPlainText (rawDecipherWithBuiltInKey (body), bareBytes (tree));

    // An explicit key equal to the built-in material gives the same bytes.
    EXPECT_EQ (toBytes (tree, {false, false, true, infra::BlowFishHelper::spellForResurrection, 72}),
               toBytes (tree, {false, false, true, nullptr, 0}));
}

// The reader takes no key argument and deciphers with the built-in material, so a stream written
// with another key cannot come back as the same tree.
TEST (ValueTreeTools, EncipheredStreamWrittenWithAnotherKeyDoesNotGiveTheTreeBack)
{
    const auto tree = sampleTree();
    velio_test::LogCapture log;
    const char otherKey[] = "not the built-in material";

    for (const bool compress : {false, true})
    {
        // sizeof counts the closing zero of the text; minus one leaves just the characters.
        const auto bytes = toBytes (tree, {compress, false, true, otherKey, (int) sizeof (otherKey) - 1});
        EXPECT_FALSE (fromBytes (bytes).isEquivalentTo (tree));
    }

    // The same holds for a replaced built-in material once the default is back.
    ASSERT_TRUE (infra::BlowFishHelper::setBuiltInKeyMaterial (otherKey, (int) sizeof (otherKey) - 1));
    // A null key selects the built-in material, which at this point is the replaced one, so the
    // read on the next line still succeeds.
    const auto written = toBytes (tree, {false, false, true, nullptr, 0});
    EXPECT_TRUE (fromBytes (written).isEquivalentTo (tree));
    // The material is shared by the whole process. Without this call later tests would run with
    // otherKey, and the same bytes could not be shown to fail under the default.
    infra::BlowFishHelper::restoreDefaultKeyMaterial();
    EXPECT_FALSE (fromBytes (written).isEquivalentTo (tree));
    // Key material must not leak into a log message, even when reading fails.
    EXPECT_FALSE (log.logFileText().contains ("not the built-in"));
}

//==============================================================================
juce::MemoryBlock rawBytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (int v : values)
    {
        // The values arrive as int so that bytes above 127, such as 0xE7, can stand in a braced
        // list without a narrowing error.
        const auto byte = (juce::uint8) v;
        block.append (&byte, 1);
    }
    return block;
}

TEST (ValueTreeTools, BadInputGivesAnInvalidTreeAndOneLogLine)
{
    const auto bare = bareBytes (sampleTree());
    const auto zipped = toBytes (sampleTree(), {true, false, false, nullptr, 0});
    const auto enciphered = toBytes (sampleTree(), {false, false, true, nullptr, 0});
    const auto limit = (size_t) ValueTreeTools::kMaxStreamBytes;

    // The expected log text is the reader's own failed condition. Both tag reads after the header
    // share one line, so "vltr" and "vltrfish" are expected to report the same thing.
    const juce::String header = "fin->read (header, 4)==4";
    const juce::String type = "fin->read (type, 4)==4";
    // The unknown tag is logged with the bare text "1" as its condition.
    const juce::String unknownTag = "1";
    const juce::String notATree = "tree.isValid()";
    const juce::String tooBig = "body.getSize() <= kMaxStreamBytes";

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        juce::String line;
    };

    // Input that does not start with "vltr" is read as a bare tree, so plain garbage fails as
    // notATree and not as an unknown tag. In the hand-made bytes a compressed int is a length byte
    // followed by that many bytes: 1, 4 means 4, and a single 0 means zero. The string case thus
    // declares a value of 4 bytes: the type byte 5, then 0xFF, 0xFE and the closing zero.
    const Case cases[] = {
        {"zero length", {}, header},
        {"three bytes", bytesOf ("vlt"), header},
        {"header without a type", bytesOf ("vltr"), type},
        {"header with half a type", bytesOf ("vltrgz"), type},
        {"fish without its second tag", bytesOf ("vltrfish"), type},
        {"unknown type", bytesOf ("vltrzzzz"), unknownTag},
        {"unknown tag after fish", bytesOf ("vltrfishzzzz"), unknownTag},
        {"fish twice", bytesOf ("vltrfishfish"), unknownTag},
        {"garbage", bytesOf ("\x01\x02\x03\x04\x05\x06\x07\x08\x09garbage-bytes"), notATree},
        {"bare tree cut in half", juce::MemoryBlock (bare.getData(), bare.getSize() / 2), notATree},
        {"bare tree without its last byte", juce::MemoryBlock (bare.getData(), bare.getSize() - 1), notATree},
        {"zlib body cut in half", juce::MemoryBlock (zipped.getData(), 8 + (zipped.getSize() - 8) / 2), notATree},
        {"zlib body of garbage", bytesOf ("vltrgzipthis is no zlib stream"), notATree},
        {"enciphered body of 13 bytes", juce::MemoryBlock (enciphered.getData(), 12 + 13), notATree},
        {"enciphered body cut by one block", juce::MemoryBlock (enciphered.getData(), enciphered.getSize() - 8),
         notATree},
        {"tags and no body", bytesOf ("vltrfishnon "), notATree},
        {"child count of 2^31-1", hugeChildCount(), notATree},
        {"binary property of 2 GiB", hugeBinaryProperty(), notATree},
        {"array property of 2^31-1 elements", hugeArrayProperty(), notATree},
        {"nesting 200000 deep", deepNesting (200000), notATree},
        // The framework reads such names in part and writes back other bytes.
        {"type name that is not UTF-8", rawBytes ({'A', 0xE7, 0xE0, 'B', 0, 0, 0}), notATree},
        {"string value that is not UTF-8", rawBytes ({'T', 0, 1, 1, 'p', 0, 1, 4, 5, 0xFF, 0xFE, 0, 0}), notATree},
        {"name in an overlong UTF-8 form", rawBytes ({'T', 0, 1, 1, 'p', 0xC0, 0x96, 0, 0, 0}), notATree},
        {"bare stream above the cap", padTo (bare, limit + 1), tooBig},
        {"zlib body above the cap", concat (bytesOf ("vltrgzip"), padTo (zipped, limit + 1)), tooBig},
        {"zlib body inflating above the cap", concat (bytesOf ("vltrgzip"), zlibOf (padTo (bare, limit + 1))), tooBig},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh capture for each case, so the counts below belong to this input alone.
        velio_test::LogCapture log;
        EXPECT_FALSE (fromBytes (c.bytes).isValid());
        EXPECT_EQ (log.logFileFailures (kReader, c.line), 1) << log.logFileText();
        // Together with the line above: the expected failure is logged once and nothing else is,
        // so one bad input does not set off a chain of messages.
        EXPECT_EQ (log.logFileLines(), 1) << log.logFileText();
    }
}

// The reader's own check of the tree bytes must refuse whatever the framework's
// reader would trip over; random damage to every form looks for a gap between
// them (the sanitizer build reports an over-read or an oversized allocation).
TEST (ValueTreeTools, SurvivesRandomDamageToEveryFormAndLogsEachFailureOnce)
{
    // A fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    juce::Random random (0x5eed);

    for (const auto& form : {Option{false, false, false, nullptr, 0}, Option{true, false, false, nullptr, 0},
                             Option{false, false, true, nullptr, 0}, Option{true, false, true, nullptr, 0}})
    {
        const auto intact = toBytes (sampleTree(), form);

        for (int round = 0; round < 300; ++round)
        {
            juce::MemoryBlock damaged (intact);

            // Makes one to three edits: nextInt (3) gives 0 to 2, and the countdown runs once for
            // each unit of the start value.
            for (int edit = 1 + random.nextInt (3); --edit >= 0;)
            {
                // The position may equal the size, which means "append" for an insertion and "no
                // change" for a cut. The + 1 also keeps the range above zero after a cut has
                // emptied the block.
                const auto at = (size_t) random.nextInt ((int) damaged.getSize() + 1);

                switch (random.nextInt (3))
                {
                case 0:
                    // Overwriting is the one edit that cannot use the end position, so it is
                    // skipped there.
                    if (at < damaged.getSize())
                        damaged[at] = (char) random.nextInt (256);
                    break;
                case 1:
                    damaged.setSize (at);
                    break;
                default:
                {
                    const auto byte = (char) random.nextInt (256);
                    damaged.insert (&byte, 1, at);
                    break;
                }
                }
            }

            // The trace carries the damaged bytes in Base64, so a failing input can be rebuilt
            // without running the earlier rounds.
            SCOPED_TRACE (testing::Message() << "compress " << form.compress << " encrypt " << form.encrypt << " round "
                                             << round << ": " << damaged.toBase64Encoding());
            velio_test::LogCapture log;
            const auto tree = fromBytes (damaged);
            // Some damage leaves a readable tree, for instance a changed digit in a value. So the
            // result itself is free, but an invalid tree must come with one log line and a valid
            // one with none.
            EXPECT_EQ (log.logFileLines(), tree.isValid() ? 0 : 1) << log.logFileText();
        }
    }
}

TEST (ValueTreeTools, InputUpToTheCapIsAcceptedAndBytesAfterTheTreeAreIgnored)
{
    const auto tree = sampleTree();
    const auto limit = (size_t) ValueTreeTools::kMaxStreamBytes;

    // Exactly at the cap is still allowed; the bad-input test uses limit + 1 for the other side.
    // The padding is zeros behind a complete tree.
    EXPECT_TRUE (fromBytes (padTo (bareBytes (tree), limit)).isEquivalentTo (tree));
    EXPECT_TRUE (
        fromBytes (concat (bytesOf ("vltrgzip"), zlibOf (padTo (bareBytes (tree), limit)))).isEquivalentTo (tree));

    // Nesting as deep as any real tree reads back.
    EXPECT_TRUE (fromBytes (deepNesting (100)).isValid());

    // Tagged forms the writer never makes are still read.
    EXPECT_TRUE (fromBytes (concat (bytesOf ("vltrnon "), bareBytes (tree))).isEquivalentTo (tree));
}

TEST (ValueTreeTools, FileReaderTellsAMissingFileFromABadOne)
{
    velio_test::ScopedTempFolder folder;
    velio_test::LogCapture log;

    EXPECT_FALSE (ValueTreeTools::fileToValueTree (folder.child ("missing.bin")).isValid());
    EXPECT_FALSE (ValueTreeTools::fileToValueTree (folder.get()).isValid());
    // A path that is missing or is a folder gives an invalid tree without logging, since having no
    // file yet is not an error.
    EXPECT_EQ (log.logFileText(), juce::String());

    const auto empty = folder.child ("empty.bin");
    ASSERT_TRUE (empty.create());
    EXPECT_FALSE (ValueTreeTools::fileToValueTree (empty).isValid());
    // An existing but empty file counts as damaged, and the failure is logged under the stream
    // reader's name.
    EXPECT_EQ (log.logFileFailures (kReader, "fin->read (header, 4)==4"), 1);

    const auto garbage = folder.child ("garbage.bin");
    ASSERT_TRUE (garbage.replaceWithText ("no tree in here at all"));
    EXPECT_FALSE (ValueTreeTools::fileToValueTree (garbage).isValid());
    EXPECT_EQ (log.logFileFailures (kReader, "tree.isValid()"), 1);
}

//==============================================================================
TEST (ValueTreeTools, WriterReportsEveryFailedWriteAndStopsAtAFailedTag)
{
    const auto tree = sampleTree();

    struct Case
    {
        const char* what;
        bool compress, encrypt;
        size_t okBytes;
        juce::String line;
    };

    // One condition covers the body in all four forms, so a late failure in any stage gives the
    // same log line.
    const juce::String body = "! (toFront.failed || fishFailed || zipFailed || toDest.failed)";

    // okBytes sets where the write breaks. Tags take four bytes each, so 0, 4 and 8 refuse the
    // first, second or third tag. Larger values fall inside the body: 9 is one byte past
    // "vltrgzip", 13 one past "vltrfishgzip", and 20 one cipher block past "vltrfishnon ". The
    // bare form has no tags, so 10 already lies inside the tree.
    const Case cases[] = {
        {"header tag", true, true, 0, "dest.write (kHeader, 4)"},
        {"fish tag", false, true, 4, "dest.write (kBFish, 4)"},
        {"gzip tag after fish", true, true, 8, "dest.write (kGZip, 4)"},
        {"gzip tag", true, false, 4, "dest.write (kGZip, 4)"},
        {"non tag", false, true, 8, "dest.write (kNon, 4)"},
        {"bare body", false, false, 10, body},
        {"zlib body", true, false, 9, body},
        {"enciphered body", false, true, 20, body},
        {"enciphered zlib body", true, true, 13, body},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        velio_test::LogCapture log;
        FailingOutputStream dest (c.okBytes);
        EXPECT_FALSE (ValueTreeTools::valueTreeToStream (tree, dest, {c.compress, false, c.encrypt, nullptr, 0}));
        // Bytes taken before the failure may stay in the destination; the writer does not take
        // them back.
        EXPECT_LE (dest.taken.getDataSize(), c.okBytes);
        EXPECT_EQ (log.logFileFailures (kWriter, c.line), 1) << log.logFileText();
    }
}

// An unusable key must be noticed before the first tag goes out, otherwise a failed call would
// leave a header without a body.
TEST (ValueTreeTools, EncryptionWithoutAUsableKeyWritesNothingAndFails)
{
    const auto tree = sampleTree();
    const char key[] = "some key";
    velio_test::LogCapture log;

    for (const bool compress : {false, true})
    {
        juce::MemoryOutputStream out;
        EXPECT_FALSE (ValueTreeTools::valueTreeToStream (tree, out, {compress, false, true, key, 0}));
        EXPECT_EQ (out.getDataSize(), 0u);
    }

    // One line for each of the two loop rounds. This is checked before the file cases below, which
    // run under the same capture.
    EXPECT_EQ (log.logFileFailures (kWriter, "BlowFishHelper::canMakeCipher (opt.key, opt.keyBytes)"), 2);

    velio_test::ScopedTempFolder folder;
    const auto fresh = folder.child ("fresh.bin");
    // A negative length is refused just like zero, and the target file must not even be created.
    EXPECT_FALSE (ValueTreeTools::valueTreeToFile (tree, fresh, {false, false, true, key, -3}));
    EXPECT_FALSE (fresh.exists());

    const auto old = folder.child ("old.bin");
    // setProperty returns a reference to the temporary; auto makes a copy that shares the same
    // node, so the tree outlives this statement.
    const auto oldTree = juce::ValueTree ("Old").setProperty ("v", 1, nullptr);
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (oldTree, old, {}));
    EXPECT_FALSE (ValueTreeTools::valueTreeToFile (tree, old, {true, false, true, key, 0}));
    // The failed write must leave the earlier file unchanged, and the next line checks that no
    // hidden sibling stays behind.
    EXPECT_TRUE (ValueTreeTools::fileToValueTree (old).isEquivalentTo (oldTree));
    EXPECT_FALSE (folder.child (".old.bin").exists());
}

//==============================================================================
namespace
{
// What the replacement step saw, for the tests below.
struct ReplaceWatch
{
    juce::ValueTree targetBefore, siblingBefore;
    bool called = false;
};

// Global because the two rename functions below have a fixed signature and nowhere else to put
// what they saw.
ReplaceWatch watch;

bool watchingRename (const juce::File& from, const juce::File& to)
{
    watch.called = true;
    // Both files have to be read before the rename: afterwards the sibling is gone and the target
    // already holds the new content.
    watch.targetBefore = ValueTreeTools::fileToValueTree (to);
    watch.siblingBefore = ValueTreeTools::fileToValueTree (from);
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

bool failingRename (const juce::File&, const juce::File&)
{
    // Records that the replacement step was reached, so a test can tell a failed rename from a
    // write that gave up earlier.
    watch.called = true;
    return false;
}

// Installs a rename function for one scope. The destructor also runs when an ASSERT leaves the
// test early, so the hook does not reach the next test.
struct ScopedReplaceFunction
{
    explicit ScopedReplaceFunction (ValueTreeTools::ReplaceFunction f)
    {
        // Clears what an earlier test recorded before the new function can be called.
        watch = {};
        ValueTreeTools::setReplaceFunctionForTesting (f);
    }

    ~ScopedReplaceFunction() { ValueTreeTools::setReplaceFunctionForTesting (nullptr); }
};
} // namespace

TEST (ValueTreeTools, NewFileIsWrittenInPlaceWithItsFolders)
{
    velio_test::ScopedTempFolder folder;
    const ScopedReplaceFunction replace (watchingRename);
    const auto file = folder.child ("x/y/DirectorySetting.bin");

    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (sampleTree(), file, {false, true, false, nullptr, 0}));
    // With no old file to protect there is nothing to replace, so the rename step must not run.
    EXPECT_FALSE (watch.called);
    juce::MemoryBlock content;
    ASSERT_TRUE (file.loadFileAsData (content));
    EXPECT_EQ (content, bareBytes (sampleTree()));
    // Hidden files are left out of this count, so a leftover sibling would not show here; the last
    // check looks for it by name.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    EXPECT_FALSE (file.getSiblingFile (".DirectorySetting.bin").exists());
}

TEST (ValueTreeTools, ExistingFileIsReplacedByItsCompleteSiblingInOneStep)
{
    velio_test::ScopedTempFolder folder;
    const auto file = folder.child ("DirectorySetting.bin");
    const auto oldTree = juce::ValueTree ("DirectorySetting").setProperty ("dataDirectory", "/old", nullptr);
    // Written before the hook is installed, so the watch describes the second write alone.
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (oldTree, file, {}));

    const ScopedReplaceFunction replace (watchingRename);
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (sampleTree(), file, {false, true, false, nullptr, 0}));

    // Right up to the rename the old file was there, and the new content was
    // already complete in the hidden sibling.
    ASSERT_TRUE (watch.called);
    // These trees were read inside watchingRename, at the last moment before the switch.
    EXPECT_TRUE (watch.targetBefore.isEquivalentTo (oldTree));
    EXPECT_TRUE (watch.siblingBefore.isEquivalentTo (sampleTree()));

    EXPECT_TRUE (ValueTreeTools::fileToValueTree (file).isEquivalentTo (sampleTree()));
    EXPECT_FALSE (folder.child (".DirectorySetting.bin").exists());
}

TEST (ValueTreeTools, InterruptedReplacementLeavesTheOldFileReadable)
{
    velio_test::ScopedTempFolder folder;
    velio_test::LogCapture log;
    const auto file = folder.child ("DirectorySetting.bin");
    const auto oldTree = juce::ValueTree ("DirectorySetting").setProperty ("dataDirectory", "/old", nullptr);
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (oldTree, file, {}));

    {
        // The inner scope takes the failing function away again before the checks below.
        const ScopedReplaceFunction replace (failingRename);
        EXPECT_FALSE (ValueTreeTools::valueTreeToFile (sampleTree(), file, {true, true, true, nullptr, 0}));
        EXPECT_TRUE (watch.called);
    }

    EXPECT_TRUE (ValueTreeTools::fileToValueTree (file).isEquivalentTo (oldTree));
    // The new content is given up: the sibling is deleted and not kept for a later attempt.
    EXPECT_FALSE (folder.child (".DirectorySetting.bin").exists());
    EXPECT_EQ (log.logFileFailures (kFileWriter, "dst_file.moveFileTo (file)"), 1);
}

// The settings file is written at quit, where nobody sees a box: the log
// line must say which file failed and why.
TEST (ValueTreeTools, AWriteOntoAFullDiskIsLoggedWithThePathAndTheReason)
{
    velio_test::ScopedTempFolder folder;
    // Mounted over the temporary folder and declared after it, so it is destroyed first, while the
    // folder still exists.
    velio_test::ScopedTmpfs disk (folder.get(), "4k");
    if (! disk.isMounted())
        GTEST_SKIP() << disk.whyNot();
    // The page the disk holds is taken.
    juce::MemoryBlock filler (4096, true);
    // 4096 bytes fill the 4k disk, so the tree written later finds no room for its data.
    folder.child ("filler").replaceWithData (filler.getData(), filler.getSize());
    velio_test::LogCapture log;
    const auto file = folder.child ("DirectorySetting.bin");

    EXPECT_FALSE (ValueTreeTools::valueTreeToFile (sampleTree(), file, {false, true, false, nullptr, 0}));
    // The last part is the system's own text for a full disk, so the reason has to be picked up
    // from the failed write itself.
    EXPECT_EQ (log.logFileCount ("Could not write " + file.getFullPathName() + ": No space left on device"), 1)
        << log.logFileText();
    EXPECT_FALSE (file.exists()) << "no half-written file";
}

TEST (ValueTreeTools, SiblingLeftByACrashIsIgnoredByTheReaderAndClearedByTheNextWrite)
{
    velio_test::ScopedTempFolder folder;
    const auto file = folder.child ("DirectorySetting.bin");
    const auto sibling = folder.child (".DirectorySetting.bin");
    const auto oldTree = juce::ValueTree ("DirectorySetting").setProperty ("dataDirectory", "/old", nullptr);
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (oldTree, file, {}));
    // Imitates a write that stopped halfway: the sibling exists, but does not hold a tree.
    ASSERT_TRUE (sibling.replaceWithText ("half a tree"));

    EXPECT_TRUE (ValueTreeTools::fileToValueTree (file).isEquivalentTo (oldTree));
    ASSERT_TRUE (ValueTreeTools::valueTreeToFile (sampleTree(), file, {}));
    EXPECT_TRUE (ValueTreeTools::fileToValueTree (file).isEquivalentTo (sampleTree()));
    // The stale content must neither block the new write nor end up in the target.
    EXPECT_FALSE (sibling.exists());
}

TEST (ValueTreeTools, LoadValueFromCopiesAStringPropertyAndLeavesTheMemberOtherwise)
{
    velio_test::LogCapture log;
    juce::ValueTree tree ("T");
    tree.setProperty ("text", "hello", nullptr);
    tree.setProperty ("number", 5, nullptr);

    juce::String member ("before");
    // An absent property is normal, for example in older settings, so the member keeps its value
    // and nothing is logged.
    ValueTreeTools::loadValueFrom (tree, member, "absent", 0);
    EXPECT_EQ (member, "before");
    EXPECT_EQ (log.logFileText(), juce::String());

    ValueTreeTools::loadValueFrom (tree, member, "number", 0);
    // The number is not turned into "5": a property of the wrong type leaves the member alone and
    // is logged.
    EXPECT_EQ (member, "before");
    EXPECT_EQ (log.logFileCount ("src.isString()"), 1);

    ValueTreeTools::loadValueFrom (tree, member, "text", 0);
    EXPECT_EQ (member, "hello");
}
