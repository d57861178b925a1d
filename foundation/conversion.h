// Strict conversion of argument texts into numbers. A text either matches the
// accepted form completely and lies in range, or the conversion raises
// EConvertError whose message quotes the whole text, untrimmed.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/x87.h"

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

// The power tables: each entry is its power of ten rounded to the nearest
// extended value; ScaleByPowerOfTen takes E mod 32, (E div 32) mod 16 and E div 512.
extern const Extended SmallPowersOfTen[32];   // 10^i, i = 0..31
extern const Extended MediumPowersOfTen[16];  // 10^(32k), k = 1..15; entry 0 unused
extern const Extended LargePowersOfTen[10];   // 10^(512j), j = 1..9; entry 0 unused
