#pragma once

namespace ombrix
{
namespace DeviceDefs
{
// USB ids the library matches. The vendor id is the maker's; the product id
// is the VELIO's. scripts/udev rule files carry the same two values.
constexpr long kMavlekVID = 0x2F7E;
constexpr long kMavlekPID_QK3 = 0x25;
} // namespace DeviceDefs
} // namespace ombrix
