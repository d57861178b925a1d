// A round's kept items gathered and its text laid sixteen elements at a
// time in AVX-512 registers: the digits by multiplying and shifting, placed
// in fixed slots by one byte permutation, and the slots squeezed into the
// text by a byte compression. For processors with AVX-512 VBMI2; included
// only by the x86-64 build, whose caller must check for every unit named
// in the target below.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "run/piece_lanes.h"

// Every function below is built for these units, each compiler its way.
#if defined(__clang__)
#pragma clang attribute push(                                                                              \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,avx512vbmi2,avx2,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,avx512vbmi2,avx2,bmi2,popcnt")
#endif

namespace text_avx512 {

// Sixteen lanes of 32 bits, thirty-two of 16 and eight of 64, worked by
// the language's operators.
using Int32s = std::int32_t __attribute__((vector_size(64)));
using UInt32s = std::uint32_t __attribute__((vector_size(64)));
using UInt16s = std::uint16_t __attribute__((vector_size(64)));
using UInt64s = std::uint64_t __attribute__((vector_size(64)));

// The sign, six digits and space of element 8 × half + j of sixteen, in
// bytes 8j to 8j + 7: which byte of the hundreds and tens (0 to 63) or of
// the ones (64 to 127) of the two halves of its magnitude goes where. Byte
// 65, the high byte of a word of ones, is always zero: the sign's and the
// space's place, whose characters the slot's base adds.
inline constexpr auto SlotIndexes = [] {
  struct Table {
    alignas(64) std::uint8_t Bytes[2][64];
  } table{};
  for (int half = 0; half < 2; ++half) {
    for (int j = 0; j < 8; ++j) {
      const auto pair = static_cast<std::uint8_t>(4 * (8 * half + j));
      std::uint8_t* slot = table.Bytes[half] + 8 * j;
      const std::uint8_t bytes[8] = {65,
                                     pair,
                                     static_cast<std::uint8_t>(pair + 1),
                                     static_cast<std::uint8_t>(64 + pair),
                                     static_cast<std::uint8_t>(pair + 2),
                                     static_cast<std::uint8_t>(pair + 3),
                                     static_cast<std::uint8_t>(64 + pair + 2),
                                     65};
      for (int k = 0; k < 8; ++k) slot[k] = bytes[k];
    }
  }
  return table;
}();

// In a mask of a vector's bytes, eight bits for each slot: bit 0 of every
// slot, its sign's.
inline constexpr std::uint64_t SignBits = 0x0101010101010101u;

// Bits 6 and 7 of every slot, its last digit's and its space's, which are
// always kept.
inline constexpr std::uint64_t AlwaysKept = 0xC0C0C0C0C0C0C0C0u;

// The text of `count` (1 to 8) elements at `text` from their slots:
// `digits` holds in each slot of eight bytes the values of its six digits
// in bytes 1 to 6 and zeros around them, `negative` a bit for each negative
// element. Returns the end of the text; stores no byte beyond it.
[[gnu::always_inline]] inline char* LaySlots(__m512i digits, std::uint32_t negative, std::size_t count, char* text) {
  // The digits kept are those from the first that is not zero, and the
  // last one always: in each slot's eight bits of the mask of the digits
  // that are not zero, with the last digit's and the space's set, every bit
  // from the lowest set one up. Those are the eight bits or'ed with their
  // negation, which for all slots at once is their complement plus one in
  // each slot: no carry crosses into the next, as the top two bits of
  // every complement are zero.
  const std::uint64_t digitBits = _mm512_test_epi8_mask(digits, digits) | AlwaysKept;
  std::uint64_t keep = digitBits | (~digitBits + SignBits) | _pdep_u64(negative, SignBits);
  if (count < 8) keep &= (std::uint64_t{1} << (8 * count)) - 1;
  // "-000000 " in every slot: the characters of the digits, and the sign and
  // space.
  const __m512i text64 = _mm512_add_epi8(digits, _mm512_set1_epi64(0x203030303030302D));
  const __m512i packed = _mm512_maskz_compress_epi8(keep, text64);
  const auto length = static_cast<unsigned>(std::popcount(keep));
  _mm512_mask_storeu_epi8(text, _bzhi_u64(~std::uint64_t{0}, length), packed);
  return text + length;
}

// The text of the `count` (1 to 16) elements of `values` at `text`: each
// the way ElementText writes it. Returns its end; stores no byte beyond it
// unless an element is -1000000, whose text goes the scalar way.
[[gnu::always_inline]] inline char* LaySixteen(const std::int32_t* values, std::size_t count, char* text) {
  const Int32s items = count == 16 ? Int32s(_mm512_loadu_si512(values))
                                   : Int32s(_mm512_maskz_loadu_epi32(_bzhi_u32(0xFFFF, count), values));
  // The magnitudes by the sign's mask, as ElementText finds them.
  const Int32s signs = items >> 31;
  const auto magnitudes = UInt32s((items ^ signs) - signs);
  // Every item but -1000000 has six digits or fewer; that one, drawn once
  // in two million, goes the scalar way with the fifteen beside it.
  if (_mm512_cmpeq_epi32_mask(__m512i(magnitudes), _mm512_set1_epi32(1000000)) != 0) [[unlikely]]
    return piece_lanes::PlainText::Lay(values, count, text);
  // x / 1000 is (x × 274877907) >> 38 for x < 2^32: the even lanes' and the
  // odd lanes' products as 64-bit words, the odd lanes' quotients shifted
  // back into their high halves.
  const auto pairs = UInt64s(magnitudes);
  const UInt64s evenThousands = ((pairs & 0xFFFFFFFFu) * 274877907u) >> 38;
  const UInt64s oddThousands = ((pairs >> 32) * 274877907u) >> 38;
  const auto thousands = UInt32s(evenThousands | oddThousands << 32);
  // Two words of 16 bits in each lane, both below 1000: the thousands, then
  // the rest, which is x × 2^16 - thousands × (1000 × 2^16 - 1) in
  // arithmetic that wraps.
  const auto halves = UInt16s((magnitudes << 16) - thousands * 65535999u);
  // x / 100 is (x × 656) >> 16 for x < 1000, and x / 10 is (x × 6554) >> 16
  // for x < 100.
  const auto hundreds = UInt16s(_mm512_mulhi_epu16(__m512i(halves), _mm512_set1_epi16(656)));
  const UInt16s belowHundred = halves - hundreds * 100;
  const auto tens = UInt16s(_mm512_mulhi_epu16(__m512i(belowHundred), _mm512_set1_epi16(6554)));
  const auto ones = __m512i(belowHundred - tens * 10);
  const auto hundredsTens = __m512i(hundreds | tens << 8);
  const auto negative = static_cast<std::uint32_t>(_mm512_movepi32_mask(__m512i(items)));
  const __m512i low = _mm512_permutex2var_epi8(hundredsTens, _mm512_load_si512(SlotIndexes.Bytes[0]), ones);
  text = LaySlots(low, negative & 0xFF, count < 8 ? count : 8, text);
  if (count <= 8) return text;
  const __m512i high = _mm512_permutex2var_epi8(hundredsTens, _mm512_load_si512(SlotIndexes.Bytes[1]), ones);
  return LaySlots(high, negative >> 8, count - 8, text);
}

// PlainText's members, sixteen items at a time: the kept ones compressed
// into place by their mask, and the text laid by LaySixteen.
struct CompressedText {
  // As PlainText::Gather. Never fails.
  static std::size_t Gather(const std::int32_t* items, const std::uint32_t* fractions, std::size_t n,
                            std::uint32_t bound, std::int32_t* gathered) {
    const __m512i bounds = _mm512_set1_epi32(static_cast<int>(bound));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; i += piece_lanes::Lanes) {
      __mmask16 keep = _mm512_cmplt_epu32_mask(_mm512_loadu_si512(fractions + i), bounds);
      if (n - i < piece_lanes::Lanes) keep &= static_cast<__mmask16>(_bzhi_u32(0xFFFF, n - i));
      // A whole vector stored: the room of the round's items, of which
      // `kept` is at most `i`.
      _mm512_storeu_si512(gathered + kept, _mm512_maskz_compress_epi32(keep, _mm512_loadu_si512(items + i)));
      kept += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(keep)));
    }
    return kept;
  }

  // As PlainText::Lay, but stores no scratch (but for -1000000's). Never
  // fails.
  static char* Lay(const std::int32_t* values, std::size_t count, char* text) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) text = LaySixteen(values + i, 16, text);
    if (i < count) text = LaySixteen(values + i, count - i, text);
    return text;
  }
};

}  // namespace text_avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
