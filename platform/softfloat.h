// The extended real in software, for processors without the x87: the same
// format and the same results as the x87 gives under round to nearest with
// 64-bit precision and every exception masked, which is how the program
// computes with it. Each operation is rounded once to a 64-bit significand,
// ties to even, over the whole exponent range: a result below the normal
// range is rounded at its own position as a denormal, one beyond the largest
// finite value becomes infinity. The flags are sticky, as the x87's status
// word, and belong to the calling thread.
//
// The control word is kept so that a caller can save and restore it, as on
// the x87, but the unit has only the one mode: it never traps, and it takes
// no precision or rounding from the word. The program computes only with
// every exception masked and that mode (its conversion of reals), so the two
// units agree wherever it computes.
#pragma once

#include <cstdint>

#include "platform/extended_format.h"

struct SoftwareUnit : FloatFlags {
  // The x87's memory format: the same bytes, so that code that reads the
  // bits of a value reads them alike on every unit.
  struct Extended {
    std::uint64_t Significand = 0;
    std::uint16_t SignAndExponent = 0;
  };

  // The x87's power-on state: the control word 0x037F (everything masked),
  // no flag raised.
  static void Reset();

  static std::uint16_t ControlWord();
  static void LoadControlWord(std::uint16_t word);

  // The exception flags raised since they were last cleared.
  static std::uint16_t RaisedFlags();
  static void ClearFlags();

  // a × b, a + b and a / b, each rounded once, raising the flags the x87
  // raises with every exception masked. An invalid operation (0 × ∞, ∞ - ∞,
  // 0 / 0, ∞ / ∞, an operand of no format the x87 accepts) gives the x87's
  // indefinite NaN; a NaN operand goes through quieted, the x87's choice of
  // the two when both are NaNs.
  static Extended Multiply(Extended a, Extended b);
  static Extended Add(Extended a, Extended b);
  static Extended Divide(Extended a, Extended b);

  // -a: only the sign changes, and no flag is raised, a NaN's neither.
  static constexpr Extended Negate(Extended a) {
    a.SignAndExponent ^= 0x8000;
    return a;
  }

  static constexpr Extended FromBits(ExtendedBits bits) { return {bits.Significand, bits.SignAndExponent}; }
  static constexpr ExtendedBits BitsOf(Extended value) { return {value.SignAndExponent, value.Significand}; }
};
