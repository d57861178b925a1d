// Strict conversion of argument texts into numbers. A text either matches the
// accepted form completely and lies in range, or the conversion raises
// EConvertError whose message quotes the whole text, untrimmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/extended.h"

// The user's decimal separator, which start-up reads once and hands to
// TextToReal: the locale's when that is one character, else '.'. Never fails.
char ReadDecimalMark();

// Decimal or hexadecimal text to a 32-bit signed integer.
// Form: spaces, at most one sign, then either decimal digits or a hexadecimal
// prefix ('$', 'x', 'X', "0x", "0X") and hexadecimal digits, and nothing after.
// Decimal must lie in [-2147483648, 2147483647]; hexadecimal takes at most
// eight significant digits read as two's complement, negated modulo 2^32 after
// '-'. Fails on an empty text, blanks only, a lone sign or prefix, a second
// sign, any other character (tabs and trailing blanks included), or a value
// out of range.
std::int32_t TextToInteger(std::string_view text);

// The parts of a real's text, as RealForm found them: what the arithmetic
// needs, with nothing left to check.
struct RealDigits {
  bool Negative = false;
  std::string_view IntegerDigits;   // '0' to '9' only, possibly empty
  std::string_view FractionDigits;  // '0' to '9' only, possibly empty
  // The exponent as written, sign applied: -4999 to 4999.
  std::int32_t WrittenExponent = 0;
};

// Scans `text` against the accepted form of a real with `mark` as the only
// mark of a fraction: spaces, at most one sign, integer digits, optionally
// `mark` and fraction digits (at least one digit or the mark in all), an
// optional exponent ('E' or 'e', a sign, digits: reading stops at the digit
// that takes it to 500 or more, so any further digit is left over), spaces,
// and the end. Gives the parts, or false on any other text. Does no
// arithmetic and reads no state.
bool RealForm(std::string_view text, char mark, RealDigits& digits);

// Decimal text to an extended real: RealForm with `mark`, then the digits
// accumulated (V × 10 + d for every digit, no cap on their number) and
// scaled by ScaleByPowerOfTen(V, written exponent - fraction digits), each
// step rounded to nearest in extended precision under a control word of its
// own; the caller's control word and clear flags are back on return.
// Raises EConvertError on a form error, or when an operation overflows or is
// invalid; a value below the range becomes a denormal or zero. Never gives
// an infinity or a NaN; gives -0 for a negative zero. Reads no state of the
// process but the floating-point unit it restores.
Extended TextToReal(std::string_view text, char mark);

// V × 10^E, from at most three table powers, each product (or quotient, for a
// negative E) rounded under the control word in force. |E| of 5120 or more
// gives +infinity (E > 0) or 0 without looking at V.
Extended ScaleByPowerOfTen(Extended value, std::int32_t exponent);

// The power tables, as the fields of each entry: its power of ten rounded
// to the nearest extended value (worked out in exact integer arithmetic).
// ScaleByPowerOfTen takes E mod 32, (E div 32) mod 16 and E div 512.
// clang-format off
inline constexpr ExtendedBits SmallPowerBits[32] = {  // 10^i, i = 0..31
    {0x3FFF, 0x8000000000000000u}, {0x4002, 0xA000000000000000u}, {0x4005, 0xC800000000000000u},
    {0x4008, 0xFA00000000000000u}, {0x400C, 0x9C40000000000000u}, {0x400F, 0xC350000000000000u},
    {0x4012, 0xF424000000000000u}, {0x4016, 0x9896800000000000u}, {0x4019, 0xBEBC200000000000u},
    {0x401C, 0xEE6B280000000000u}, {0x4020, 0x9502F90000000000u}, {0x4023, 0xBA43B74000000000u},
    {0x4026, 0xE8D4A51000000000u}, {0x402A, 0x9184E72A00000000u}, {0x402D, 0xB5E620F480000000u},
    {0x4030, 0xE35FA931A0000000u}, {0x4034, 0x8E1BC9BF04000000u}, {0x4037, 0xB1A2BC2EC5000000u},
    {0x403A, 0xDE0B6B3A76400000u}, {0x403E, 0x8AC7230489E80000u}, {0x4041, 0xAD78EBC5AC620000u},
    {0x4044, 0xD8D726B7177A8000u}, {0x4048, 0x878678326EAC9000u}, {0x404B, 0xA968163F0A57B400u},
    {0x404E, 0xD3C21BCECCEDA100u}, {0x4052, 0x84595161401484A0u}, {0x4055, 0xA56FA5B99019A5C8u},
    {0x4058, 0xCECB8F27F4200F3Au}, {0x405C, 0x813F3978F8940984u}, {0x405F, 0xA18F07D736B90BE5u},
    {0x4062, 0xC9F2C9CD04674EDFu}, {0x4065, 0xFC6F7C4045812296u},
};
inline constexpr ExtendedBits MediumPowerBits[16] = {  // 10^(32k), k = 1..15; entry 0 unused
    {},                            {0x4069, 0x9DC5ADA82B70B59Eu}, {0x40D3, 0xC2781F49FFCFA6D5u},
    {0x413D, 0xEFB3AB16C59B14A3u}, {0x41A8, 0x93BA47C980E98CE0u}, {0x4212, 0xB616A12B7FE617AAu},
    {0x427C, 0xE070F78D3927556Bu}, {0x42E7, 0x8A5296FFE33CC930u}, {0x4351, 0xAA7EEBFB9DF9DE8Eu},
    {0x43BB, 0xD226FC195C6A2F8Cu}, {0x4426, 0x81842F29F2CCE376u}, {0x4490, 0x9FA42700DB900AD2u},
    {0x44FA, 0xC4C5E310AEF8AA17u}, {0x4564, 0xF28A9C07E9B09C59u}, {0x45CF, 0x957A4AE1EBF7F3D4u},
    {0x4639, 0xB83ED8DC0795A262u},
};
inline constexpr ExtendedBits LargePowerBits[10] = {  // 10^(512j), j = 1..9; entry 0 unused
    {},                            {0x46A3, 0xE319A0AEA60E91C7u}, {0x4D48, 0xC976758681750C17u},
    {0x53ED, 0xB2B8353B3993A7E4u}, {0x5A92, 0x9E8B3B5DC53D5DE5u}, {0x6137, 0x8CA554C020A1F0A6u},
    {0x67DB, 0xF9895D25D88B5A8Bu}, {0x6E80, 0xDD5DC8A2BF27F3F8u}, {0x7525, 0xC46052028A20979Bu},
    {0x7BCA, 0xAE3511626ED559F0u},
};
// clang-format on

// The tables as values of a unit.
template <class Unit, std::size_t N>
struct PowerTable {
  constexpr explicit PowerTable(const ExtendedBits (&bits)[N]) {
    for (std::size_t i = 0; i < N; ++i) Entry[i] = Unit::FromBits(bits[i]);
  }
  constexpr const typename Unit::Extended& operator[](std::size_t i) const { return Entry[i]; }
  typename Unit::Extended Entry[N]{};
};
template <class Unit>
inline constexpr PowerTable<Unit, 32> SmallPowersOfTenOn(SmallPowerBits);
template <class Unit>
inline constexpr PowerTable<Unit, 16> MediumPowersOfTenOn(MediumPowerBits);
template <class Unit>
inline constexpr PowerTable<Unit, 10> LargePowersOfTenOn(LargePowerBits);

inline constexpr const auto& SmallPowersOfTen = SmallPowersOfTenOn<FloatUnit>;
inline constexpr const auto& MediumPowersOfTen = MediumPowersOfTenOn<FloatUnit>;
inline constexpr const auto& LargePowersOfTen = LargePowersOfTenOn<FloatUnit>;

// Raises the EConvertError of a refused real text. The one raise point of
// every TextToRealOn, shared with TextToInteger's.
[[noreturn]] void RaiseInvalidReal(std::string_view text);

// ScaleByPowerOfTen on a given unit (FloatUnit, X87Unit or SoftwareUnit),
// so that a test can scale on two units.
template <class Unit>
typename Unit::Extended ScaleByPowerOfTenOn(typename Unit::Extended value, std::int32_t exponent) {
  if (exponent == 0) return value;
  const bool divide = exponent < 0;
  // The magnitude in 32 bits unsigned, so that -2147483648 has one too.
  const std::uint32_t n = divide ? 0u - static_cast<std::uint32_t>(exponent) : static_cast<std::uint32_t>(exponent);
  if (n >= 5120) return divide ? Unit::FromBits({}) : Unit::FromBits({0x7FFF, 0x8000000000000000u});
  const auto apply = [&](const typename Unit::Extended& power) {
    value = divide ? Unit::Divide(value, power) : Unit::Multiply(value, power);
  };
  apply(SmallPowersOfTenOn<Unit>[n % 32]);
  if (const std::uint32_t k = (n / 32) % 16; k != 0) apply(MediumPowersOfTenOn<Unit>[k]);
  if (const std::uint32_t j = n / 512; j != 0) apply(LargePowersOfTenOn<Unit>[j]);
  return value;
}

// TextToReal on a given unit, so that a test can convert one text on two.
template <class Unit>
typename Unit::Extended TextToRealOn(std::string_view text, char mark) {
  // All six exceptions masked, 64-bit significand, round to nearest even.
  constexpr std::uint16_t ConversionControlWord = 0x133F;
  const std::uint16_t callerControlWord = Unit::ControlWord();
  Unit::ClearFlags();
  Unit::LoadControlWord(ConversionControlWord);

  RealDigits digits;
  bool valid = RealForm(text, mark, digits);
  auto value = Unit::FromBits({});
  if (valid) {
    // V × 10 + d for every digit, each operation rounded under the control
    // word in force: exact while V stays below 2^64, rounded beyond.
    const auto ten = ExactExtended<Unit>(10);
    for (const std::string_view part : {digits.IntegerDigits, digits.FractionDigits}) {
      for (const char digit : part) {
        value = Unit::Add(Unit::Multiply(value, ten), ExactExtended<Unit>(static_cast<std::uint32_t>(digit - '0')));
      }
    }
    // A text may hold more fraction digits than a 32-bit count: the exponent
    // is found in 64 bits and clamped, which ScaleByPowerOfTen takes as 0.
    std::int64_t exponent =
        std::int64_t{digits.WrittenExponent} - static_cast<std::int64_t>(digits.FractionDigits.size());
    if (exponent < std::numeric_limits<std::int32_t>::min()) exponent = std::numeric_limits<std::int32_t>::min();
    value = ScaleByPowerOfTenOn<Unit>(value, static_cast<std::int32_t>(exponent));
    if (digits.Negative) value = Unit::Negate(value);
    valid = (Unit::RaisedFlags() & (Unit::InvalidOperation | Unit::Overflow)) == 0;
  }
  Unit::ClearFlags();
  Unit::LoadControlWord(callerControlWord);
  if (!valid) RaiseInvalidReal(text);
  return value;
}

// The program's own conversion is made once, in conversion.cpp.
extern template Extended TextToRealOn<FloatUnit>(std::string_view text, char mark);
extern template Extended ScaleByPowerOfTenOn<FloatUnit>(Extended value, std::int32_t exponent);
