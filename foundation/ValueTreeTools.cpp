#include "foundation/ValueTreeTools.h"

#include "foundation/BlowFishHelper.h"
#include "foundation/BlowFishInputStream.h"
#include "foundation/BlowFishOutputStream.h"
#include "foundation/FileTools.h"
#include "foundation/KzxLog.h"
#include "foundation/VarUtility.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace infra
{

namespace
{
// Forwards to another stream and remembers whether any write failed, since
// juce::ValueTree::writeToStream and the compressor's finish drop the
// results of the writes they make.
class WriteCheck : public juce::OutputStream
{
public:
    explicit WriteCheck (juce::OutputStream& t) : target (t) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 p) override { return target.setPosition (p); }
    juce::int64 getPosition() override { return target.getPosition(); }

    bool write (const void* data, size_t numBytes) override
    {
        const bool ok = target.write (data, numBytes);
        failed = failed || ! ok;
        return ok;
    }

    bool failed = false;

private:
    juce::OutputStream& target;
};

//==============================================================================
// Walks the bytes of juce::ValueTree::writeToStream exactly as
// juce::ValueTree::readFromStream and juce::var::readFromStream consume them,
// and accepts them only when every count and length fits in the bytes that
// are there. The framework's reader trusts its counts (it reserves room for
// as many children as a count says and recurses as deep as the data goes),
// so untrusted bytes are checked here first.
class TreeBytesCheck
{
public:
    TreeBytesCheck (const void* data, size_t size) : bytes (static_cast<const juce::uint8*> (data)), end (size) {}

    bool isSoundTree() { return tree (0); }

private:
    // Far deeper than any settings tree; bounds the framework's recursion.
    static constexpr int kMaxDepth = 256;

    // Smallest encodings: a child node is a one-letter type, its zero, no
    // properties and no children; a property is a one-letter name, its zero
    // and a void value; an array element is a void value.
    static constexpr size_t kMinNodeBytes = 4;
    static constexpr size_t kMinPropertyBytes = 3;
    static constexpr size_t kMinElementBytes = 1;

    enum Marker
    {
        kInt = 1,
        kBoolTrue = 2,
        kBoolFalse = 3,
        kDouble = 4,
        kString = 5,
        kInt64 = 6,
        kArray = 7,
        kBinary = 8
    };

    const juce::uint8* bytes;
    size_t end;
    size_t pos = 0;

    size_t remaining() const noexcept { return end - pos; }

    bool skip (size_t n) noexcept
    {
        if (n > remaining())
            return false;

        pos += n;
        return true;
    }

    // A zero-terminated string; false when the terminator is missing.
    bool string (bool& isEmpty) noexcept
    {
        if (remaining() == 0)
            return false;

        const auto* zero = static_cast<const juce::uint8*> (std::memchr (bytes + pos, 0, remaining()));

        if (zero == nullptr)
            return false;

        const auto length = (size_t) (zero - (bytes + pos));

        // The framework writes only UTF-8; what it would make of other
        // bytes is not what was stored (a name cut short, a tree read in
        // part).
        if (! isUtf8 (bytes + pos, length))
            return false;

        isEmpty = length == 0;
        pos += length + 1;
        return true;
    }

    // Well-formed UTF-8 only (no overlong forms, surrogates or code points
    // above U+10FFFF): the framework decodes an overlong form to fewer bytes
    // than it holds and then writes a tree it cannot read back.
    static bool isUtf8 (const juce::uint8* text, size_t length) noexcept
    {
        for (size_t i = 0; i < length;)
        {
            const auto lead = text[i];
            size_t extra = 0;
            juce::uint8 low = 0x80, high = 0xBF; // range of the first continuation byte

            if (lead < 0x80)
                extra = 0;
            else if (lead >= 0xC2 && lead <= 0xDF)
                extra = 1;
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                extra = 2;
                low = lead == 0xE0 ? 0xA0 : 0x80;
                high = lead == 0xED ? 0x9F : 0xBF;
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                extra = 3;
                low = lead == 0xF0 ? 0x90 : 0x80;
                high = lead == 0xF4 ? 0x8F : 0xBF;
            }
            else
                return false;

            if (extra > length - i - 1)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                const auto c = text[i + k];
                if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                    return false;
            }
            i += extra + 1;
        }
        return true;
    }

    bool compressedInt (int& value) noexcept
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = bytes[pos++];
        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4 || (size_t) numBytes > remaining())
            return false;

        juce::uint32 magnitude = 0;

        for (int i = numBytes; --i >= 0;)
            magnitude = (magnitude << 8) | bytes[pos + (size_t) i];

        pos += (size_t) numBytes;

        if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
            return false;

        value = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
        return true;
    }

    bool count (int& n, size_t minBytesEach) noexcept
    {
        return compressedInt (n) && n >= 0 && (size_t) n <= remaining() / minBytesEach;
    }

    bool value (int depth)
    {
        int numBytes = 0;

        if (! compressedInt (numBytes))
            return false;

        if (numBytes <= 0)
            return true; // void

        if (remaining() < 1)
            return false;

        const auto bodyBytes = (size_t) numBytes - 1;

        switch (bytes[pos++])
        {
        case kInt:
            return skip (4);
        case kInt64:
            return skip (8);
        case kDouble:
            return skip (8);
        case kBoolTrue:
        case kBoolFalse:
            return true;
        case kString:
            return bodyBytes <= remaining() && isUtf8 (bytes + pos, bodyBytes) && skip (bodyBytes);
        case kBinary:
            return skip (bodyBytes);

        case kArray:
        {
            int elements = 0;

            if (depth >= kMaxDepth || ! count (elements, kMinElementBytes))
                return false;

            for (int i = 0; i < elements; ++i)
                if (! value (depth + 1))
                    return false;

            return true;
        }

        default:
            return skip (bodyBytes);
        }
    }

    bool tree (int depth)
    {
        bool isEmpty = true;

        if (depth > kMaxDepth || ! string (isEmpty) || isEmpty)
            return false;

        int properties = 0;

        if (! count (properties, kMinPropertyBytes))
            return false;

        for (int i = 0; i < properties; ++i)
        {
            if (! string (isEmpty) || isEmpty || ! value (depth + 1))
                return false;
        }

        int children = 0;

        if (! count (children, kMinNodeBytes))
            return false;

        for (int i = 0; i < children; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }
};

// Reads at most limit + 1 bytes, so that a source above the limit shows.
juce::MemoryBlock readBounded (juce::InputStream& source, juce::int64 limit)
{
    juce::MemoryBlock block;
    source.readIntoMemoryBlock (block, (ssize_t) (limit + 1));
    return block;
}

bool renameOver (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

std::atomic<ValueTreeTools::ReplaceFunction> replaceFunction{&renameOver};
} // namespace

//==============================================================================
bool ValueTreeTools::valueTreeToStream (const juce::ValueTree& tree, juce::OutputStream& dest,
                                        const SerializeOption& opt)
{
    // Checked before anything is written: a header without the body it
    // announces would be a file that no reader can use.
    if (opt.encrypt && ! BlowFishHelper::canMakeCipher (opt.key, opt.keyBytes))
    {
        KZX_LOG_FAILED_CONDITION ("BlowFishHelper::canMakeCipher (opt.key, opt.keyBytes)");
        return false;
    }

    if (opt.encrypt || opt.compress)
    {
        if (! dest.write (kHeader, 4))
        {
            KZX_LOG_FAILED_CONDITION ("dest.write (kHeader, 4)");
            return false;
        }

        if (opt.encrypt && ! dest.write (kBFish, 4))
        {
            KZX_LOG_FAILED_CONDITION ("dest.write (kBFish, 4)");
            return false;
        }

        if (opt.compress && ! dest.write (kGZip, 4))
        {
            KZX_LOG_FAILED_CONDITION ("dest.write (kGZip, 4)");
            return false;
        }

        if (opt.encrypt && ! opt.compress && ! dest.write (kNon, 4))
        {
            KZX_LOG_FAILED_CONDITION ("dest.write (kNon, 4)");
            return false;
        }
    }

    WriteCheck toDest (dest);
    std::unique_ptr<juce::GZIPCompressorOutputStream> zip;
    std::unique_ptr<WriteCheck> toZip;
    std::unique_ptr<BlowFishOutputStream> fish;
    juce::OutputStream* front = &toDest;

    if (opt.compress)
    {
        zip = std::make_unique<juce::GZIPCompressorOutputStream> (toDest, 1, 0);
        toZip = std::make_unique<WriteCheck> (*zip);
        front = toZip.get();
    }

    if (opt.encrypt)
    {
        fish = std::make_unique<BlowFishOutputStream> (*front, opt.key, opt.keyBytes);
        front = fish.get();
    }

    WriteCheck toFront (*front);
    tree.writeToStream (toFront);

    // The cipher text is one unit made at the flush; the compressor finishes
    // the zlib stream when it goes.
    bool fishFailed = false;

    if (fish != nullptr)
    {
        fish->flush();
        fishFailed = fish->hasFailed() || ! fish->hasCipher();
        fish.reset();
    }

    const bool zipFailed = toZip != nullptr && toZip->failed;
    toZip.reset();
    zip.reset();

    if (toFront.failed || fishFailed || zipFailed || toDest.failed)
    {
        KZX_LOG_FAILED_CONDITION ("! (toFront.failed || fishFailed || zipFailed || toDest.failed)");
        return false;
    }

    return true;
}

juce::ValueTree ValueTreeTools::streamToValueTree (juce::InputStream& fin)
{
    char header[4] = {};

    if (fin.read (header, 4) != 4)
    {
        KZX_LOG_FAILED_CONDITION ("fin->read (header, 4)==4");
        return {};
    }

    bool enciphered = false;
    bool compressed = false;

    if (std::memcmp (header, kHeader, 4) != 0)
    {
        if (! fin.setPosition (0))
        {
            KZX_LOG_FAILED_CONDITION ("fin->setPosition (0)");
            return {};
        }
    }
    else
    {
        char type[4] = {};

        if (fin.read (type, 4) != 4)
        {
            KZX_LOG_FAILED_CONDITION ("fin->read (type, 4)==4");
            return {};
        }

        if (std::memcmp (type, kBFish, 4) == 0)
        {
            enciphered = true;

            if (fin.read (type, 4) != 4)
            {
                KZX_LOG_FAILED_CONDITION ("fin->read (type, 4)==4");
                return {};
            }
        }

        if (std::memcmp (type, kGZip, 4) == 0)
        {
            compressed = true;
        }
        else if (std::memcmp (type, kNon, 4) != 0)
        {
            KZX_LOG_UNREACHED();
            return {};
        }
    }

    auto body = readBounded (fin, kMaxStreamBytes);

    if (compressed && (juce::int64) body.getSize() <= kMaxStreamBytes)
    {
        juce::MemoryInputStream packed (body, false);
        juce::GZIPDecompressorInputStream unzip (&packed, false, juce::GZIPDecompressorInputStream::zlibFormat);
        body = readBounded (unzip, kMaxStreamBytes);
    }

    if (! ((juce::int64) body.getSize() <= kMaxStreamBytes))
    {
        KZX_LOG_FAILED_CONDITION ("body.getSize() <= kMaxStreamBytes");
        return {};
    }

    if (enciphered)
    {
        juce::MemoryInputStream cipherText (body, false);
        BlowFishInputStream plain (cipherText, nullptr, 0, kMaxStreamBytes);
        juce::MemoryBlock plainBytes;
        plain.readIntoMemoryBlock (plainBytes);
        body.swapWith (plainBytes);
    }

    juce::ValueTree tree;

    if (TreeBytesCheck (body.getData(), body.getSize()).isSoundTree())
    {
        juce::MemoryInputStream treeBytes (body, false);
        tree = juce::ValueTree::readFromStream (treeBytes);
    }

    if (! tree.isValid())
        KZX_LOG_FAILED_CONDITION ("tree.isValid()");

    return tree;
}

juce::ValueTree ValueTreeTools::fileToValueTree (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    // Read through one descriptor checked to be a regular file: a FIFO in
    // place of the settings file must not hold up the start. One byte past
    // the cap is read so that the reader still sees an oversized file as such.
    juce::MemoryBlock bytes;
    const auto result = FileTools::readRegularFile (file, 0, (size_t) kMaxStreamBytes + 1, bytes);

    if (result == FileTools::ReadResult::kNotRegular)
        return {};

    if (result != FileTools::ReadResult::kRead)
    {
        KZX_LOG_FAILED_CONDITION ("fin");
        return {};
    }

    juce::MemoryInputStream fin (bytes, false);
    return streamToValueTree (fin);
}

bool ValueTreeTools::valueTreeToFile (const juce::ValueTree& tree, const juce::File& file, const SerializeOption& opt)
{
    const bool replacing = file.exists();
    const auto dst_file = replacing ? file.getSiblingFile ("." + file.getFileName()) : file;

    if (! FileTools::createAnyhow (dst_file, false))
    {
        KZX_LOG_FAILED_CONDITION ("FileTools::createAnyhow (dst_file, false)");
        KzxLog::fprint ("Could not create " + dst_file.getFullPathName());
        return false;
    }

    bool ok = false;

    {
        auto fout = dst_file.createOutputStream (32768);

        if (! (fout && fout->setPosition (0) && fout->truncate().wasOk()))
        {
            KZX_LOG_FAILED_CONDITION ("fout && fout->setPosition (0) && fout->truncate()");
            KzxLog::fprint ("Could not write " + dst_file.getFullPathName() +
                            (fout ? ": " + fout->getStatus().getErrorMessage() : juce::String()));
            return false;
        }

        ok = valueTreeToStream (tree, *fout, opt);
        fout->flush(); // also puts the bytes on the disk before the rename

        if (fout->getStatus().failed())
        {
            KzxLog::fprint ("Could not write " + dst_file.getFullPathName() + ": " +
                            fout->getStatus().getErrorMessage());
            ok = false;
        }
    }

    if (! ok)
    {
        if (! dst_file.deleteFile())
            KZX_LOG_FAILED_CONDITION ("dst_file.deleteFile()");

        return false;
    }

    if (replacing)
    {
        // One step: at every moment either the old or the new file is there.
        if (! replaceFunction.load() (dst_file, file))
        {
            const int error = errno;
            KZX_LOG_FAILED_CONDITION ("dst_file.moveFileTo (file)");
            KzxLog::fprint ("Could not replace " + file.getFullPathName() + ": " + FileTools::describeError (error));

            // The old file is still in place, so the sibling is only clutter.
            if (! dst_file.deleteFile())
                KZX_LOG_FAILED_CONDITION ("dst_file.deleteFile()");

            return false;
        }
    }

    if (opt.sync)
        FileTools::sync();

    return true;
}

void ValueTreeTools::setReplaceFunctionForTesting (ReplaceFunction function)
{
    replaceFunction = function != nullptr ? function : &renameOver;
}

template <>
void ValueTreeTools::loadValueFrom<juce::String> (const juce::ValueTree& tree, juce::String& member,
                                                  const juce::Identifier& name, int)
{
    const auto& src = tree.getProperty (name);

    if (src.isVoid())
        return;

    VarUtility::fromVar (member, src);
}

} // namespace infra
