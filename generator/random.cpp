#include "generator/random.h"

std::uint64_t StatesBelow(Extended chance) {
  constexpr std::uint64_t AllStates = std::uint64_t{1} << 32;
  const ExtendedBits bits = FloatUnit::BitsOf(chance);
  const bool negative = (bits.SignAndExponent & 0x8000) != 0;
  switch (ClassOf(bits)) {
    // Only +infinity compares above the fractions.
    case ExtendedClass::Infinity: return negative ? 0 : AllStates;
    // A NaN, and an operand the unit refuses, compare with nothing; no
    // fraction lies below zero.
    case ExtendedClass::NaN:
    case ExtendedClass::Unsupported:
    case ExtendedClass::Zero: return 0;
    case ExtendedClass::Finite: break;
  }
  if (negative) return 0;
  const int exponent = bits.SignAndExponent & 0x7FFF;
  const std::uint64_t significand = bits.Significand;

  // chance × 2^32 = significand × 2^shift; a denormal's exponent counts as 1.
  const int shift = (exponent == 0 ? 1 : exponent) - 16383 - 63 + 32;
  // shift >= 0 leaves a normal significand of at least 2^63 as it is or larger.
  if (shift >= 0) return AllStates;
  const int drop = -shift;
  if (drop >= 64) return 1;  // a positive value below 2^-32: only state 0 lies under it
  const std::uint64_t whole = significand >> drop;
  const bool rest = (significand & ((std::uint64_t{1} << drop) - 1)) != 0;
  const std::uint64_t ceiling = whole + (rest ? 1 : 0);
  return ceiling < AllStates ? ceiling : AllStates;
}
