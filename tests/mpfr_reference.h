// GNU MPFR as a reference for the extended reals: MPFR numbers with the
// extended format's precision, exponent range and denormals, so that each
// rounded operation is the one the x87 should make; and a model of the real
// conversion's steps on them. For the tests and fuzz targets that hold the
// program's units against a computation of a different make.
#pragma once

#include <mpfr.h>

#include <string_view>

#include "platform/extended_format.h"

namespace mpfr_reference {

// Sets MPFR's exponent range to the extended format's; once, before any
// other call.
void UseExtendedRange();

// An MPFR number at the extended format's precision, +0 at first.
struct Real {
  Real();
  ~Real();
  Real(const Real&) = delete;
  Real& operator=(const Real&) = delete;
  mpfr_t value;
};

// The value with these fields, exactly: a zero, a denormal, a normal value
// or an infinity. A NaN or a pattern the x87 refuses has no value: false.
bool FromBits(ExtendedBits bits, mpfr_t x);

// The fields of a value; a NaN gives the x87's indefinite pattern.
ExtendedBits BitsOf(const mpfr_t x);

// What an operation gave and the flags the conversion reads.
struct Outcome {
  ExtendedBits result;
  bool invalid = false;
  bool overflow = false;
  bool divisionByZero = false;
};

// a × b, a + b or a / b (`operation` '*', '+' or '/'), rounded once to
// nearest into the extended format; both operands must have values.
Outcome Operate(char operation, ExtendedBits a, ExtendedBits b);

// The real conversion's steps on MPFR: digits accumulated one by one, each
// × 10 and + d rounded; the exponent read up to the digit that reaches 500;
// the scaling by at most three table powers, each the nearest extended value
// of its 10^n as MPFR works it out; negation. Gives whether the text is
// accepted (its form, and no overflow or invalid operation anywhere), and its
// value in `v` when it is.
bool TextToReal(std::string_view text, char mark, mpfr_t v);

}  // namespace mpfr_reference
