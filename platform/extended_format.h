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

// What an extended value is to the x87, told from its fields.
enum class ExtendedClass {
  Zero,
  // A normal number, a denormal (exponent field 0), or a pseudo-denormal
  // (exponent field 0 with the leading bit), read at the denormals' scale.
  Finite,
  Infinity,
  NaN,
  // No format the x87 accepts: a pseudo-infinity or pseudo-NaN (the largest
  // exponent without the leading bit) or an unnormal (another nonzero
  // exponent without it). An operation refuses it as invalid, and it
  // compares with nothing.
  Unsupported,
};

// The class of the value with the fields `bits`; either sign.
constexpr ExtendedClass ClassOf(ExtendedBits bits) {
  constexpr std::uint64_t LeadingBit = std::uint64_t{1} << 63;
  const int exponent = bits.SignAndExponent & 0x7FFF;
  const bool leading = (bits.Significand & LeadingBit) != 0;
  if (exponent == 0) return bits.Significand == 0 ? ExtendedClass::Zero : ExtendedClass::Finite;
  if (!leading) return ExtendedClass::Unsupported;
  if (exponent != 0x7FFF) return ExtendedClass::Finite;
  return bits.Significand == LeadingBit ? ExtendedClass::Infinity : ExtendedClass::NaN;
}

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
