/*
 * Walks the items of a HID report descriptor to find the longest input and output report. Global
 * items change a running state, and each Input or Output item adds its size times count, in bits,
 * to the total of the current report id. The totals become bytes and the result is marked valid
 * only when the walk reaches the end; every early return leaves it invalid with sizes of zero.
 */
#include "platform/hid/HidReportDescriptor.h"

#include <map>
#include <vector>

namespace platform
{

namespace
{
// Item types and tags of the short items that decide report lengths.
constexpr int kTypeMain = 0;
constexpr int kTypeGlobal = 1;
constexpr int kTagInput = 0x8;
constexpr int kTagOutput = 0x9;
constexpr int kTagReportSize = 0x7;
constexpr int kTagReportId = 0x8;
constexpr int kTagReportCount = 0x9;
constexpr int kTagPush = 0xA;
constexpr int kTagPop = 0xB;
constexpr uint8_t kLongItemPrefix = 0xFE;

struct GlobalState
{
    uint32_t reportSize = 0;  // bits per field
    uint32_t reportCount = 0; // fields
    uint32_t reportId = 0;
};

long bytesOf(const std::map<uint32_t, uint64_t>& bitsPerId, bool numbered)
{
    uint64_t best = 0;
    for (const auto& [id, bits] : bitsPerId)
    {
        (void)id;
        // Bits round up to whole bytes, then the id byte is added: 12 bits in a numbered report
        // give (12 + 7) / 8 = 2, so 3 bytes.
        const uint64_t bytes = (bits + 7) / 8 + (numbered ? 1 : 0);
        if (bytes > best)
            best = bytes;
    }
    return static_cast<long>(best);
}
} // namespace

HidReportSizes parseHidReportDescriptor(const uint8_t* descriptor, size_t length)
{
    HidReportSizes result;
    if (descriptor == nullptr && length > 0)
        return result;

    GlobalState global;
    std::vector<GlobalState> stack;
    std::map<uint32_t, uint64_t> inputBits, outputBits;
    bool numbered = false;

    size_t pos = 0;
    while (pos < length)
    {
        const uint8_t prefix = descriptor[pos];
        if (prefix == kLongItemPrefix)
        {
            // A long item has its data length in the second byte and its tag in the third, so the
            // data starts after three bytes; the item is skipped whole.
            if (pos + 3 > length)
                return result;
            const size_t dataSize = descriptor[pos + 1];
            if (pos + 3 + dataSize > length)
                return result;
            pos += 3 + dataSize;
            continue;
        }

        const size_t sizeCode = prefix & 0x3u;
        // Size code 3 means four data bytes. Prefix 0x95 splits into code 1, type 1 and tag 9: a
        // report count with one data byte.
        const size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        const int type = (prefix >> 2) & 0x3;
        const int tag = (prefix >> 4) & 0xF;
        if (pos + 1 + dataSize > length)
            return result;
        uint32_t value = 0;
        for (size_t i = 0; i < dataSize; ++i)
            value |= static_cast<uint32_t>(descriptor[pos + 1 + i]) << (8 * i);
        pos += 1 + dataSize;

        if (type == kTypeGlobal)
        {
            switch (tag)
            {
            case kTagReportSize:
                global.reportSize = value;
                break;
            case kTagReportCount:
                global.reportCount = value;
                break;
            case kTagReportId:
                global.reportId = value;
                numbered = true;
                break;
            case kTagPush:
                stack.push_back(global);
                break;
            case kTagPop:
                // A pop without a matching push makes the descriptor malformed.
                if (stack.empty())
                    return result;
                global = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        }
        else if (type == kTypeMain && (tag == kTagInput || tag == kTagOutput))
        {
            auto& bits = tag == kTagInput ? inputBits : outputBits;
            // Widened before multiplying, as both factors can be full 32-bit values. Size 8 and
            // count 64 add 512 bits, 64 bytes.
            bits[global.reportId] += static_cast<uint64_t>(global.reportSize) * global.reportCount;
        }
    }

    result.maxInputReportSize = bytesOf(inputBits, numbered);
    result.maxOutputReportSize = bytesOf(outputBits, numbered);
    result.valid = true;
    return result;
}

} // namespace platform
