// The unit that computes the program's extended reals, the one this
// processor has: the x87 on x86, the software unit elsewhere. CMake names it
// (SUBSEQGEN_EXTENDED_X87 or SUBSEQGEN_EXTENDED_SOFTWARE). Both give the
// same results bit for bit in the one mode the program computes in (round to
// nearest, 64-bit precision, every exception masked), and both keep the same
// control word and flags, so the code above them is the same for both.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/extended_format.h"

#if defined(SUBSEQGEN_EXTENDED_X87)
#include "platform/x87.h"
using FloatUnit = X87Unit;
#elif defined(SUBSEQGEN_EXTENDED_SOFTWARE)
#include "platform/softfloat.h"
using FloatUnit = SoftwareUnit;
#else
#error "the build names no unit for the extended reals"
#endif

// Sign bit, 15-bit biased exponent, 64-bit significand with explicit leading bit.
using Extended = FloatUnit::Extended;

// n × 2^scale, exactly, made from its bits, so that it needs no arithmetic
// and raises no flag on any unit: a digit, the ten the digits are scaled by,
// a state of the random source over 2^32. The result must be a normal value
// (the uses are far inside the range).
template <class Unit = FloatUnit>
constexpr typename Unit::Extended ExactExtended(std::uint32_t n, int scale = 0) {
  if (n == 0) return Unit::FromBits({});
  const int top = 31 - std::countl_zero(n);  // the position of the leading bit
  const auto exponent = static_cast<std::uint16_t>(16383 + top + scale);
  return Unit::FromBits({exponent, std::uint64_t{n} << (63 - top)});
}
