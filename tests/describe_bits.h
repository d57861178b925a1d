// How the tests and fuzz targets write an extended value's fields.
#pragma once

#include <cstdio>
#include <string>

#include "platform/extended_format.h"

// "3FFF 8000000000000000": the sign and exponent, then the significand, in
// hexadecimal, as the tables of worked cases write them.
inline std::string Describe(ExtendedBits bits) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X %016llX", bits.SignAndExponent,
                static_cast<unsigned long long>(bits.Significand));
  return text;
}
