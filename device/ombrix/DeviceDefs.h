#pragma once

namespace ombrix
{
namespace DeviceDefs
{
// USB ids the library matches. The vendor id is the maker's; the product id
// is the VELIO's. platform/udev/70-velio.rules carries the same two values.
constexpr long kMavlekVID = 0x2F7E;
constexpr long kMavlekPID_QK3 = 0x25;
} // namespace DeviceDefs
} // namespace ombrix
