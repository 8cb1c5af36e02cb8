/*
 * Feeds a table of descriptor bytes to the report-descriptor parser and compares the validity flag
 * and the longest input and output report with each row. The table is instantiated as one test per
 * row, and the row also supplies the test's name.
 */
#include "platform/hid/HidReportDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct DescriptorCase
{
    // Becomes part of the googletest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
    // Both lengths are in bytes. With numbered reports the id byte counts too: 0x3F fields of 8
    // bits plus the id give 64.
    long maxInput;
    long maxOutput;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type.
void PrintTo(const DescriptorCase& c, std::ostream* os)
{
    *os << c.name;
}

// Short items: 0x75 report size, 0x95 report count, 0x85 report id,
// 0x81 input, 0x91 output, 0xA4 push, 0xB4 pop, 0xA1/0xC0 collection.
const DescriptorCase kCases[] = {
    {"VendorDefinedSixtyFourBytesEachWay",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
      0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0},
     true,
     64,
     64},
    {"NumberedReportsCountTheIdByte",
     {0x75, 0x08, 0x85, 0x01, 0x95, 0x3F, 0x81, 0x02, 0x85, 0x02, 0x95, 0x07, 0x81, 0x02, 0x91, 0x02},
     true,
     64,
     8},
    {"PushAndPopRestoreTheGlobals",
     {0x75, 0x08, 0x95, 0x10, 0xA4, 0x95, 0x20, 0x81, 0x02, 0xB4, 0x81, 0x02},
     true,
     48,
     0},
    {"BitFieldsRoundUpToBytes", {0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x75, 0x05, 0x95, 0x01, 0x81, 0x03}, true, 1, 0},
    {"LongItemsAreSkipped", {0xFE, 0x02, 0x00, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02}, true, 4, 0},
    {"EmptyDescriptorHasNoReports", {}, true, 0, 0},
    {"TruncatedItemIsRefused", {0x75, 0x08, 0x26, 0xFF}, false, 0, 0},
    {"TruncatedLongItemIsRefused", {0xFE, 0x05, 0x00, 0x01}, false, 0, 0},
    {"PopWithoutPushIsRefused", {0xB4}, false, 0, 0},
};

class HidReportDescriptorTest : public ::testing::TestWithParam<DescriptorCase>
{
};
} // namespace

TEST_P(HidReportDescriptorTest, GivesTheLongestInputAndOutputReport)
{
    const auto& c = GetParam();
    const auto sizes = platform::parseHidReportDescriptor(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(sizes.valid, c.valid);
    // For a refused descriptor the sizes are left unchecked.
    if (c.valid)
    {
        EXPECT_EQ(sizes.maxInputReportSize, c.maxInput);
        EXPECT_EQ(sizes.maxOutputReportSize, c.maxOutput);
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, HidReportDescriptorTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
