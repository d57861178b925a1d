// The decimal text of a 32-bit integer, as the output channel writes it.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The words below hold text in their bytes' memory order, as on x86.
static_assert(std::endian::native == std::endian::little, "DecimalText is written for a little-endian machine");

// The room DecimalText needs at its destination: the longest text,
// "-2147483648", and scratch beyond it.
inline constexpr std::size_t DecimalRoom = 12;

namespace decimal_detail {

// The eight decimal digits of `value` (below 10^8), leading zeros included,
// as one word whose bytes in memory are their characters, most significant
// first. One division by 10^4 splits the value into two halves; from there
// the work goes on in lanes of one word, by multiplying and shifting, each
// lane's products kept below its width so that no lane carries into the
// next. No table.
inline std::uint64_t EightDigits(std::uint32_t value) {
  // Two lanes of 32 bits: the high and the low four digits.
  const std::uint64_t quads = (value / 10000) | std::uint64_t{value % 10000} << 32;
  // x / 100 is (x × 5243) >> 19 for x < 10000, and x × 5243 < 2^27.
  const std::uint64_t hundreds = ((quads * 5243) >> 19) & 0x0000007F0000007Fu;
  // Four lanes of 16 bits, each a pair below 100: the hundreds first.
  const std::uint64_t pairs = hundreds | (quads - hundreds * 100) << 16;
  // x / 10 is (x × 103) >> 10 for x < 100, and x × 103 < 2^14.
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
  // Eight lanes of 8 bits: each pair's tens, then its ones.
  return (tens | (pairs - tens * 10) << 8) | 0x3030303030303030u;
}

// The three decimal digits of every value below 1000, leading zeros
// included, each in the low three bytes of a word in memory order.
inline constexpr auto ThreeDigits = [] {
  struct Table {
    std::uint32_t Words[1000];
  } table{};
  for (std::uint32_t value = 0; value < 1000; ++value) {
    table.Words[value] = (0x30u + value / 100) | (0x30u + value / 10 % 10) << 8 | (0x30u + value % 10) << 16;
  }
  return table;
}();

// The six decimal digits of `value` (below 10^6), leading zeros included,
// in the low six bytes of a word in memory order: two lookups in a table
// of 4 KiB, which stays in the first level of the cache.
inline std::uint64_t SixDigits(std::uint32_t value) {
  // x / 1000 is (x × 274877907) >> 38 for x < 2^32.
  const auto thousands = static_cast<std::uint32_t>((std::uint64_t{value} * 274877907u) >> 38);
  const std::uint32_t rest = value - thousands * 1000;
  return ThreeDigits.Words[thousands] | std::uint64_t{ThreeDigits.Words[rest]} << 24;
}

// The digits of every value from 1 to 999 without leading zeros, in the
// low bytes of a word in memory order, and their count in its top byte.
inline constexpr auto LeadingDigits = [] {
  struct Table {
    std::uint32_t Words[1000];
  } table{};
  for (std::uint32_t value = 1; value < 1000; ++value) {
    const std::uint32_t length = value < 10 ? 1 : value < 100 ? 2 : 3;
    const std::uint32_t zeros = 3 - length;
    table.Words[value] = ThreeDigits.Words[value] >> (8 * zeros) | length << 24;
  }
  return table;
}();

}  // namespace decimal_detail

// Writes the decimal text of `value` at `out`: a '-' for a negative value,
// then the digits from the most significant one, without leading zeros (0
// is "0"). Returns the end of the text. May store scratch bytes after the
// text, all within DecimalRoom bytes from `out`, which must be writable.
// No division per digit: below a million three digits at a time from a
// table; up to 10^8 one division by 10^4, then lanes of one word
// (EightDigits); nine and ten digits, rare in a test case, go the library's
// way.
inline char* DecimalText(char* out, std::int32_t value) {
  // The sign without a branch, which random signs would mispredict half
  // the time: a '-' always, kept only before a negative value's digits; the
  // magnitude in unsigned arithmetic (two's complement negation under the
  // sign's mask), so that -2147483648 has one too.
  const std::uint32_t sign = static_cast<std::uint32_t>(value) >> 31;
  const std::uint32_t magnitude = (static_cast<std::uint32_t>(value) ^ (0u - sign)) + sign;
  *out = '-';
  out += sign;
  // Every item but -1000000 has six digits or fewer: most texts come from
  // the table, the same way, without a branch on their length.
  if (magnitude < 1000000u) {
    const std::uint64_t text = decimal_detail::SixDigits(magnitude);
    // Its leading zeros are its low bytes equal to '0', shifted out; the
    // bytes above the six are zero and stay zero. A mark in the sixth digit's
    // place keeps that one even when all are zeros: 0 is "0".
    const std::uint64_t digitValues = (text ^ 0x303030303030u) | std::uint64_t{1} << 40;
    const int leadingZeros = std::countr_zero(digitValues) / 8;
    const std::uint64_t shifted = text >> (8 * leadingZeros);
    std::memcpy(out, &shifted, sizeof shifted);
    return out + (6 - leadingZeros);
  }
  // Nine and ten digits are rare in a test case: the library's way.
  if (magnitude >= 100000000u) return std::to_chars(out, out + 10, magnitude).ptr;
  // Below 10^8: eight digits, leading zeros included, in one word whose
  // bytes in memory are the text. The leading zeros are its low bytes equal
  // to '0'; shifted out, they leave the digits first and zero bytes after.
  const std::uint64_t text = decimal_detail::EightDigits(magnitude);
  const std::uint64_t digitValues = text ^ 0x3030303030303030u;
  // 0 has one digit, its only byte a '0'.
  const int leadingZeros = digitValues == 0 ? 7 : std::countr_zero(digitValues) / 8;
  const int length = 8 - leadingZeros;
  // Eight bytes at once: scratch after the text, within the sign and eight
  // digits' room.
  const std::uint64_t shifted = text >> (8 * leadingZeros);
  std::memcpy(out, &shifted, sizeof shifted);
  return out + length;
}

// Writes the decimal text of `value` at `out`, as DecimalText does, and a
// space after it. Returns the end of the space. May store scratch bytes
// after it, all within DecimalRoom bytes from `out`, which must be writable.
// The way of the run's elements: from 1000 to 999999 in magnitude, nearly
// every item, the text is two stores of four bytes, the leading one to
// three digits from a table, whose top byte the second store covers, then
// the last three digits and the space, without a count of leading zeros.
inline char* ElementText(char* out, std::int32_t value) {
  const std::uint32_t sign = static_cast<std::uint32_t>(value) >> 31;
  const std::uint32_t magnitude = (static_cast<std::uint32_t>(value) ^ (0u - sign)) + sign;
  if (magnitude - 1000u < 999000u) {
    *out = '-';
    out += sign;
    // x / 1000 is (x × 274877907) >> 38 for x < 2^32.
    const auto thousands = static_cast<std::uint32_t>((std::uint64_t{magnitude} * 274877907u) >> 38);
    const std::uint32_t lead = decimal_detail::LeadingDigits.Words[thousands];
    const std::uint32_t rest = decimal_detail::ThreeDigits.Words[magnitude - thousands * 1000] | 0x20000000u;
    const std::uint32_t leadLength = lead >> 24;
    std::memcpy(out, &lead, sizeof lead);
    std::memcpy(out + leadLength, &rest, sizeof rest);
    return out + leadLength + 4;
  }
  char* end = DecimalText(out, value);
  *end = ' ';
  return end + 1;
}
