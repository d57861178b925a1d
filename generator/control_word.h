// The x87 control word the whole process runs under.
#pragma once

#include <cstdint>

// 64-bit significand, round to nearest even; the invalid-operation,
// division-by-zero and overflow exceptions unmasked, so that such a fault in
// the program traps instead of passing as a value; bit 12 set, as the
// processor ignores it. The start-up loads it after resetting the unit.
inline constexpr std::uint16_t StartupControlWord = 0x1332;
