// The software unit held against the x87 and GNU MPFR, one operation or one
// text at a time: for the seeded tests and the fuzz target, on x86. The x87
// is the unit the software one stands in for, so the two must agree on every
// bit of the result and every flag; MPFR, a computation of another make,
// must agree with them on the value and on the invalid-operation, overflow
// and division-by-zero flags wherever the operands are numbers.
#pragma once

#include <string>
#include <string_view>

#include "platform/extended_format.h"
#include "tests/describe_bits.h"

// a × b, a + b or a / b (`operation` '*', '+' or '/') on both units under the
// conversion's control word, and in MPFR. Gives what differs, or nothing.
// Needs mpfr_reference::UseExtendedRange first; leaves the x87's control
// word and flags as it found them.
std::string CompareOperation(char operation, ExtendedBits a, ExtendedBits b);

// TextToRealOn the two units, and the MPFR model of it. Gives what differs
// (the acceptance or the bits), or nothing. Needs UseExtendedRange first.
std::string CompareText(std::string_view text, char mark);
