// A round's kept items gathered and its text laid eight elements at a time
// in AVX2 registers: the digits by multiplying and shifting, placed in
// slots of eight bytes by byte shuffles, each slot's leading zeros shifted
// out by a shift of its own, and the slots stored one after the other, each
// as long as its element's text. The kept items are packed by a permutation
// looked up by their mask, as AVX2 has no compression. For processors with
// AVX2 and BMI2; included only by the x86-64 build, whose caller must check
// for them.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "run/piece_lanes.h"

// Every function below is built for these units, each compiler its way.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi2")
#endif

namespace text_avx2 {

// For each mask of eight kept lanes, the lanes kept in their order, one in
// each four bits from the lowest (a lane's permutation reads only the low
// three bits of its index), in the low word; their count in the high one.
inline constexpr auto PackOrders = [] {
  struct Table {
    std::uint64_t Orders[256];
  } table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned kept = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((mask >> lane & 1) != 0) table.Orders[mask] |= std::uint64_t{lane} << (4 * kept++);
    }
    table.Orders[mask] |= std::uint64_t{kept} << 32;
  }
  return table;
}();

// The byte shuffles that fill two slots in each half of a register from
// the digits of its elements: slot j of a half takes element `first` + j
// of that half (of four). A slot's byte 0 is zero, bytes 1 to 6 the
// element's digits, byte 7 zero: the hundreds and tens of its thousands and
// of its rest come from `HundredsTens` (bytes 4e to 4e + 3 for element e),
// the ones from `Ones` (bytes 4e and 4e + 2). 0x80 stores a zero.
struct SlotShuffles {
  alignas(32) std::uint8_t HundredsTens[32];
  alignas(32) std::uint8_t Ones[32];
};
inline constexpr auto ShufflesFrom = [](int first) {
  SlotShuffles shuffles{};
  for (int half = 0; half < 2; ++half) {
    for (int j = 0; j < 2; ++j) {
      const auto e = static_cast<std::uint8_t>(4 * (first + j));  // the element's first byte
      std::uint8_t* hundredsTens = shuffles.HundredsTens + 16 * half + 8 * j;
      std::uint8_t* ones = shuffles.Ones + 16 * half + 8 * j;
      const std::uint8_t fromHundredsTens[8] = {0x80,
                                                e,
                                                static_cast<std::uint8_t>(e + 1),
                                                0x80,
                                                static_cast<std::uint8_t>(e + 2),
                                                static_cast<std::uint8_t>(e + 3),
                                                0x80,
                                                0x80};
      const std::uint8_t fromOnes[8] = {0x80, 0x80, 0x80, e, 0x80, 0x80, static_cast<std::uint8_t>(e + 2), 0x80};
      for (int k = 0; k < 8; ++k) {
        hundredsTens[k] = fromHundredsTens[k];
        ones[k] = fromOnes[k];
      }
    }
  }
  return shuffles;
};
// Slots of elements 0, 1 (low half) and 2, 3 (high half) of the order
// below; and of elements 4, 5 and 6, 7.
inline constexpr SlotShuffles LowSlots = ShufflesFrom(0);
inline constexpr SlotShuffles HighSlots = ShufflesFrom(2);

// Every constant of LayGroups, a whole vector each.
struct LayConstants {
  alignas(32) std::int32_t Million[8], Nine[8], NinetyNine[8],
      NineHundredNinetyNine[8], Ten4Less1[8], Ten5Less1[8], Six[8], Eight[8], RestFactor[8];
  alignas(32) std::int16_t Hundredth[16], Tenth[16], Ten[16];
  alignas(32) float Half[8], Thousandth[8];
  alignas(32) std::uint64_t SlotBase[4], Minus[4];
};
inline constexpr auto Constants = [] {
  LayConstants c{};
  for (int i = 0; i < 8; ++i) {
    c.Million[i] = 1000000;
    c.Nine[i] = 9;
    c.NinetyNine[i] = 99;
    c.NineHundredNinetyNine[i] = 999;
    c.Ten4Less1[i] = 9999;
    c.Ten5Less1[i] = 99999;
    c.Six[i] = 6;
    c.Eight[i] = 8;
    c.RestFactor[i] = 65535999;
    c.Half[i] = 0.5f;
    c.Thousandth[i] = 0.001f;
  }
  for (int i = 0; i < 16; ++i) {
    c.Hundredth[i] = 656;
    c.Tenth[i] = 6554;
    c.Ten[i] = 10;
  }
  for (int i = 0; i < 4; ++i) {
    // The text of a slot, its digits' values added: a '0' before six
    // digits' '0's, then a space.
    c.SlotBase[i] = 0x2030303030303030u;
    // '0' - 3 is '-'.
    c.Minus[i] = 3;
  }
  return c;
}();

// The vector of one of LayConstants' members.
template <typename Lane>
[[gnu::always_inline]] inline __m256i Vector(const Lane* lanes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}
[[gnu::always_inline]] inline __m256 Vector(const float* lanes) { return _mm256_load_ps(lanes); }

// The slots that `shuffles` fill from the digits `hundredsTens` and `ones`.
[[gnu::always_inline]] inline __m256i Slots(__m256i hundredsTens, __m256i ones, const SlotShuffles& shuffles) {
  return _mm256_or_si256(_mm256_shuffle_epi8(hundredsTens, Vector(shuffles.HundredsTens)),
                         _mm256_shuffle_epi8(ones, Vector(shuffles.Ones)));
}

// The slot's eight bytes shifted so that its text starts at byte 0: the
// digits from the first that is not zero (the last one always), and for a
// negative element a '0' before them made a '-'. `shifts` holds each slot's
// shift in bits, `negative` all ones in the slots of negative elements, `k`
// the constants.
[[gnu::always_inline]] inline __m256i Shifted(__m256i slots, __m256i shifts, __m256i negative, const LayConstants& k) {
  const __m256i text = _mm256_srlv_epi64(_mm256_add_epi64(slots, Vector(k.SlotBase)), shifts);
  // The byte never borrows.
  return _mm256_sub_epi64(text, _mm256_and_si256(negative, Vector(k.Minus)));
}

// The text of the `count` (1 to 8 × Groups) elements of `values` at
// `text`: each the way ElementText writes it. Returns its end; stores
// scratch within 8 bytes of the last element's start (ElementText's within
// DecimalRoom where an element is -1000000, whose text goes the scalar way).
// Each step is taken for every group of eight before the next, so that the
// processor works on the groups' independent chains side by side. `k` holds
// the constants.
template <int Groups>
[[gnu::always_inline]] inline char* LayGroups(const std::int32_t* values, std::size_t count, char* text,
                                              const LayConstants& k) {
  __m256i items[Groups], signs[Groups], magnitudes[Groups], found = _mm256_setzero_si256();
  for (int g = 0; g < Groups; ++g) {
    const std::size_t first = 8 * static_cast<std::size_t>(g);
    const std::int32_t* at = values + first;
    const __m256i loaded =
        count >= first + 8
            ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
            : _mm256_maskload_epi32(at, _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - first)),
                                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    // Elements 0, 1, 4, 5 in the low half and 2, 3, 6, 7 in the high one:
    // the byte shuffles, which stay within a half, then make slots of 0 to
    // 3 in one register and of 4 to 7 in the other.
    items[g] = _mm256_permutevar8x32_epi32(loaded, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    signs[g] = _mm256_srai_epi32(items[g], 31);
    magnitudes[g] = _mm256_abs_epi32(items[g]);
    found = _mm256_or_si256(found, _mm256_cmpeq_epi32(magnitudes[g], Vector(k.Million)));
  }
  // Every item but -1000000 has six digits or fewer; that one, drawn once
  // in two million, goes the scalar way with those beside it.
  if (_mm256_movemask_epi8(found) != 0) [[unlikely]]
    return piece_lanes::PlainText::Lay(values, count, text);
  __m256i hundredsTens[Groups], ones[Groups], dropped[Groups];
  for (int g = 0; g < Groups; ++g) {
    // x / 1000 for x below 10^6 is (x + 0.5) × 0.001 rounded down in
    // single precision: the quotient's fraction is at least 0.0005 from a
    // whole number, the product's error below 0.0002. Fewer instructions
    // than the integer way, whose 64-bit products take the even and the
    // odd lanes apart.
    const __m256i thousands = _mm256_cvttps_epi32(
        _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(magnitudes[g]), Vector(k.Half)), Vector(k.Thousandth)));
    // Two words of 16 bits in each lane, both below 1000: the thousands,
    // then the rest, which is x × 2^16 - thousands × (1000 × 2^16 - 1) in
    // arithmetic that wraps.
    const __m256i halves =
        _mm256_sub_epi32(_mm256_slli_epi32(magnitudes[g], 16), _mm256_mullo_epi32(thousands, Vector(k.RestFactor)));
    // x / 100 is (x × 656) >> 16 and x / 10 is (x × 6554) >> 16 for
    // x < 1000: both from the word, side by side.
    const __m256i hundreds = _mm256_mulhi_epu16(halves, Vector(k.Hundredth));
    const __m256i tenths = _mm256_mulhi_epu16(halves, Vector(k.Tenth));
    const __m256i ten = Vector(k.Ten);
    const __m256i tens = _mm256_sub_epi16(tenths, _mm256_mullo_epi16(hundreds, ten));
    ones[g] = _mm256_sub_epi16(halves, _mm256_mullo_epi16(tenths, ten));
    hundredsTens[g] = _mm256_or_si256(hundreds, _mm256_slli_epi16(tens, 8));
    // The bytes each slot drops: its leading zeros (five less one for each
    // power of ten from 10 to 10^5 the magnitude reaches, each comparison
    // all ones) and the '0' before them unless the element is negative.
    const __m256i x = magnitudes[g];
    const __m256i reached = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_cmpgt_epi32(x, Vector(k.Nine)), _mm256_cmpgt_epi32(x, Vector(k.NinetyNine))),
        _mm256_add_epi32(_mm256_add_epi32(_mm256_cmpgt_epi32(x, Vector(k.NineHundredNinetyNine)),
                                          _mm256_cmpgt_epi32(x, Vector(k.Ten4Less1))),
                         _mm256_cmpgt_epi32(x, Vector(k.Ten5Less1))));
    dropped[g] = _mm256_add_epi32(_mm256_add_epi32(reached, signs[g]), Vector(k.Six));
  }
  alignas(32) std::uint64_t slots[8 * Groups];
  alignas(32) std::int32_t lengths[8 * Groups];
  for (int g = 0; g < Groups; ++g) {
    // Each half's first two lanes as 64-bit words are elements 0 to 3, its
    // last two elements 4 to 7: the order of the slots.
    const __m256i shifts = _mm256_slli_epi32(dropped[g], 3);
    const __m256i zero = _mm256_setzero_si256();
    _mm256_store_si256(reinterpret_cast<__m256i*>(slots + 8 * g),
                       Shifted(Slots(hundredsTens[g], ones[g], LowSlots), _mm256_unpacklo_epi32(shifts, zero),
                               _mm256_unpacklo_epi32(signs[g], signs[g]), k));
    _mm256_store_si256(reinterpret_cast<__m256i*>(slots + 8 * g + 4),
                       Shifted(Slots(hundredsTens[g], ones[g], HighSlots), _mm256_unpackhi_epi32(shifts, zero),
                               _mm256_unpackhi_epi32(signs[g], signs[g]), k));
    // The lengths in the order of the lanes: 0, 1, 4, 5, 2, 3, 6, 7.
    _mm256_store_si256(reinterpret_cast<__m256i*>(lengths + 8 * g), _mm256_sub_epi32(Vector(k.Eight), dropped[g]));
  }
  constexpr int Lane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(text, &slots[i], sizeof slots[i]);
    text += lengths[i / 8 * 8 + Lane[i % 8]];
  }
  return text;
}

// PlainText's members, eight items at a time: the kept ones packed by the
// permutation of their mask, and the text laid by LayGroups.
struct PackedText {
  // As PlainText::Gather. Never fails.
  static std::size_t Gather(const std::int32_t* items, const std::uint32_t* fractions, std::size_t n,
                            std::uint32_t bound, std::int32_t* gathered) {
    // Unsigned order as signed order of both sides with their top bits
    // flipped.
    const __m256i flip = _mm256_set1_epi32(INT32_MIN);
    const __m256i bounds = _mm256_xor_si256(_mm256_set1_epi32(static_cast<int>(bound)), flip);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; i += 8) {
      const __m256i below = _mm256_cmpgt_epi32(
          bounds, _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(fractions + i)), flip));
      auto keep = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(below)));
      if (n - i < 8) keep = _bzhi_u32(keep, static_cast<unsigned>(n - i));
      const std::uint64_t packing = PackOrders.Orders[keep];
      const __m256i order = _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(packing & 0xFFFFFFFFu)),
                                              _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28));
      // A whole vector stored: the room of the round's items, of which
      // `kept` is at most `i`.
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(gathered + kept),
          _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(items + i)), order));
      kept += static_cast<std::size_t>(packing >> 32);
    }
    return kept;
  }

  // As PlainText::Lay, its scratch within 8 bytes of the last element's
  // start (but for -1000000's). Never fails.
  static char* Lay(const std::int32_t* values, std::size_t count, char* text) {
    // The constants through a pointer whose target the compiler cannot
    // see: it then reads them from memory in the instructions that use them,
    // where otherwise, with too few vector registers to keep them all, it
    // builds each again in every round from a general register.
    const LayConstants* constants = &Constants;
    asm("" : "+r"(constants));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) text = LayGroups<2>(values + i, 16, text, *constants);
    if (count - i > 8) return LayGroups<2>(values + i, count - i, text, *constants);
    if (i < count) text = LayGroups<1>(values + i, count - i, text, *constants);
    return text;
  }
};

}  // namespace text_avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
