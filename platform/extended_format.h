// The extended real's format, shared by every unit that computes with it:
// a sign bit, a 15-bit biased exponent and a 64-bit significand with an
// explicit leading bit, laid out in memory as the x87 stores it (the
// significand's 8 bytes, then the sign and exponent's 2).
#pragma once

#include <cstdint>

// An extended value's fields as numbers, independent of how a unit holds it.
struct ExtendedBits {
  std::uint16_t SignAndExponent = 0;  // the sign in bit 15, the biased exponent below it
  std::uint64_t Significand = 0;      // the leading bit is bit 63
  bool operator==(const ExtendedBits&) const = default;
};

// The exception flags every unit keeps, as bits of the x87 status word and
// of its control word's masks, so that a control word means the same to each.
struct FloatFlags {
  static constexpr std::uint16_t InvalidOperation = 0x01;
  static constexpr std::uint16_t Denormal = 0x02;
  static constexpr std::uint16_t ZeroDivide = 0x04;
  static constexpr std::uint16_t Overflow = 0x08;
  static constexpr std::uint16_t Underflow = 0x10;
  static constexpr std::uint16_t Inexact = 0x20;
};
