#include "platform/softfloat.h"

#include <bit>
#include <utility>

namespace {

// The unit's state, one per thread as the x87's registers are.
struct UnitState {
  std::uint16_t ControlWord = 0x037F;
  std::uint16_t Flags = 0;
};
thread_local UnitState state;

constexpr std::uint16_t SignBit = 0x8000;
constexpr std::uint16_t LargestExponent = 0x7FFF;  // infinities and NaNs
constexpr int ExponentBias = 16383;
constexpr std::uint64_t LeadingBit = std::uint64_t{1} << 63;
constexpr std::uint64_t QuietBit = std::uint64_t{1} << 62;

// The NaN the x87 makes of an invalid operation.
constexpr SoftwareUnit::Extended Indefinite{0xC000000000000000u, 0xFFFF};

// A 128-bit unsigned number: the significands' products, sums and quotients
// are worked out in it before the one rounding. Written out, not taken from
// the compiler, which has no 128-bit type on 32-bit processors.
struct Wide {
  std::uint64_t High = 0;
  std::uint64_t Low = 0;
};

Wide ShiftLeft(Wide w, int n) {
  if (n == 0) return w;
  if (n >= 64) return {w.Low << (n - 64), 0};
  return {w.High << n | w.Low >> (64 - n), w.Low << n};
}

// w >> n; `lost` is set when a 1 bit falls off the end.
Wide ShiftRight(Wide w, int n, bool& lost) {
  if (n == 0) return w;
  if (n >= 128) {
    lost = lost || w.High != 0 || w.Low != 0;
    return {};
  }
  if (n >= 64) {
    lost = lost || w.Low != 0 || (n > 64 && (w.High << (128 - n)) != 0);
    return {0, n == 64 ? w.High : w.High >> (n - 64)};
  }
  lost = lost || (w.Low << (64 - n)) != 0;
  return {w.High >> n, w.Low >> n | w.High << (64 - n)};
}

Wide Sum(Wide a, Wide b) {
  const std::uint64_t low = a.Low + b.Low;
  return {a.High + b.High + (low < a.Low ? 1 : 0), low};
}

// a - b for a >= b.
Wide Difference(Wide a, Wide b) { return {a.High - b.High - (a.Low < b.Low ? 1 : 0), a.Low - b.Low}; }

int LeadingZeros(Wide w) { return w.High != 0 ? std::countl_zero(w.High) : 64 + std::countl_zero(w.Low); }

// The full product of two 64-bit numbers, from their 32-bit halves.
Wide Product(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t low = a0 * b0, middle1 = a1 * b0, middle2 = a0 * b1, high = a1 * b1;
  // The middle column: at most 3 × (2^32 - 1), so it fits with its carry.
  const std::uint64_t middle = (low >> 32) + (middle1 & 0xFFFFFFFFu) + (middle2 & 0xFFFFFFFFu);
  return {high + (middle1 >> 32) + (middle2 >> 32) + (middle >> 32), (middle << 32) | (low & 0xFFFFFFFFu)};
}

// An operand taken apart. A finite one is Significand × 2^(Exponent - 16383
// - 63) with the leading bit set: a denormal is brought to that form, its
// exponent then below 1.
struct Operand {
  ExtendedClass Kind = ExtendedClass::Zero;
  bool Negative = false;
  bool Denormal = false;  // exponent field 0 with a significand
  int Exponent = 0;
  std::uint64_t Significand = 0;
};

Operand Unpack(SoftwareUnit::Extended x) {
  Operand o;
  o.Kind = ClassOf(SoftwareUnit::BitsOf(x));
  o.Negative = (x.SignAndExponent & SignBit) != 0;
  o.Significand = x.Significand;
  if (o.Kind != ExtendedClass::Finite) return o;
  const int field = x.SignAndExponent & LargestExponent;
  if (field == 0) {
    // A denormal's scale is that of exponent 1; a pseudo-denormal, with the
    // leading bit, is read at that scale too.
    o.Denormal = true;
    const int shift = std::countl_zero(x.Significand);
    o.Significand <<= shift;
    o.Exponent = 1 - shift;
  } else {
    o.Exponent = field;
  }
  return o;
}

bool IsSignaling(const Operand& o) { return o.Kind == ExtendedClass::NaN && (o.Significand & QuietBit) == 0; }

SoftwareUnit::Extended Quieted(SoftwareUnit::Extended x) {
  x.Significand |= QuietBit;
  return x;
}

// The result of an operation with a NaN operand: a signaling NaN is an
// invalid operation; the result is the quiet NaN operand, or of two NaNs of
// one kind the one with the larger significand, the positive one on a tie,
// quieted.
SoftwareUnit::Extended NaNResult(SoftwareUnit::Extended a, const Operand& oa, SoftwareUnit::Extended b,
                                 const Operand& ob) {
  if (IsSignaling(oa) || IsSignaling(ob)) state.Flags |= FloatFlags::InvalidOperation;
  if (oa.Kind != ExtendedClass::NaN) return Quieted(b);
  if (ob.Kind != ExtendedClass::NaN) return Quieted(a);
  if (IsSignaling(oa) != IsSignaling(ob)) return IsSignaling(oa) ? b : a;
  if (a.Significand != b.Significand) return Quieted(a.Significand > b.Significand ? a : b);
  return Quieted(oa.Negative ? b : a);
}

SoftwareUnit::Extended Infinity(bool negative) {
  return {LeadingBit, static_cast<std::uint16_t>((negative ? SignBit : 0) | LargestExponent)};
}

SoftwareUnit::Extended Zero(bool negative) { return {0, negative ? SignBit : std::uint16_t{0}}; }

// The one rounding of every operation. The exact result is (w + t) ×
// 2^(exponent - 16383 - 127) with the top bit of w set and 0 <= t < 1, where
// t > 0 exactly when `inexact` is set. Rounds to nearest, ties to even, at
// bit 64 of w, or further up for a result below the normal range, which is
// then a denormal (or the smallest normal, or zero); beyond the largest
// exponent it is infinity. Raises the underflow flag for a tiny result
// that is inexact, and the overflow and inexact flags. Tiny is judged after
// rounding, as the x87 judges it: the result rounded to 64 bits with no
// lower bound on the exponent still lies below the smallest normal. Just
// below it, a result that this rounding carries up to the smallest normal
// is no underflow, though the denormal rounding gives the same value.
SoftwareUnit::Extended Round(bool negative, int exponent, Wide w, bool inexact) {
  bool tiny = false;
  if (exponent < 1) {
    // 64 one bits with the half bit set below them round up to 2^64, the
    // next exponent's leading bit (an all-ones significand is odd, so a tie
    // carries too).
    const bool carriesToNormal = exponent == 0 && w.High == ~std::uint64_t{0} && (w.Low & LeadingBit) != 0;
    tiny = !carriesToNormal;
    w = ShiftRight(w, 1 - exponent, inexact);
    exponent = 0;
  }
  std::uint64_t significand = w.High;
  const bool half = (w.Low & LeadingBit) != 0;
  const bool belowHalf = (w.Low & ~LeadingBit) != 0 || inexact;
  inexact = half || belowHalf;
  if (half && (belowHalf || (significand & 1) != 0)) {
    ++significand;
    if (significand == 0) {
      // Carried out of the top: 2^64, the next exponent's 2^63.
      significand = LeadingBit;
      ++exponent;
    }
  }
  // A denormal that rounds up to the leading bit is the smallest normal.
  if (exponent == 0 && (significand & LeadingBit) != 0) exponent = 1;
  if (exponent >= LargestExponent) {
    state.Flags |= FloatFlags::Overflow | FloatFlags::Inexact;
    return Infinity(negative);
  }
  if (inexact) state.Flags |= (tiny ? FloatFlags::Underflow : 0) | FloatFlags::Inexact;
  return {significand, static_cast<std::uint16_t>((negative ? SignBit : 0) | exponent)};
}

// The cases every operation sorts out first, in the x87's order: an
// operand of no format is invalid before anything else, then NaNs. Gives
// true when the result is set already. A denormal operand is flagged after
// it, by FlagDenormals, where each operation's order puts it (a division
// tests for a zero divisor first).
bool Special(SoftwareUnit::Extended a, const Operand& oa, SoftwareUnit::Extended b, const Operand& ob,
             SoftwareUnit::Extended& result) {
  if (oa.Kind == ExtendedClass::Unsupported || ob.Kind == ExtendedClass::Unsupported) {
    state.Flags |= FloatFlags::InvalidOperation;
    result = Indefinite;
    return true;
  }
  if (oa.Kind == ExtendedClass::NaN || ob.Kind == ExtendedClass::NaN) {
    result = NaNResult(a, oa, b, ob);
    return true;
  }
  return false;
}

// Raises the denormal flag when either operand is a denormal.
void FlagDenormals(const Operand& oa, const Operand& ob) {
  if (oa.Denormal || ob.Denormal) state.Flags |= FloatFlags::Denormal;
}

SoftwareUnit::Extended Invalid() {
  state.Flags |= FloatFlags::InvalidOperation;
  return Indefinite;
}

}  // namespace

void SoftwareUnit::Reset() { state = UnitState(); }

std::uint16_t SoftwareUnit::ControlWord() { return state.ControlWord; }

// Bit 6 of the x87 control word is always read back set.
void SoftwareUnit::LoadControlWord(std::uint16_t word) { state.ControlWord = word | 0x0040; }

std::uint16_t SoftwareUnit::RaisedFlags() { return state.Flags; }

void SoftwareUnit::ClearFlags() { state.Flags = 0; }

SoftwareUnit::Extended SoftwareUnit::Multiply(Extended a, Extended b) {
  const Operand oa = Unpack(a), ob = Unpack(b);
  Extended result;
  if (Special(a, oa, b, ob, result)) return result;
  FlagDenormals(oa, ob);
  const bool negative = oa.Negative != ob.Negative;
  if (oa.Kind == ExtendedClass::Infinity || ob.Kind == ExtendedClass::Infinity) {
    return oa.Kind == ExtendedClass::Zero || ob.Kind == ExtendedClass::Zero ? Invalid() : Infinity(negative);
  }
  if (oa.Kind == ExtendedClass::Zero || ob.Kind == ExtendedClass::Zero) return Zero(negative);
  // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128).
  Wide product = Product(oa.Significand, ob.Significand);
  int exponent = oa.Exponent + ob.Exponent - ExponentBias + 1;
  if ((product.High & LeadingBit) == 0) {
    product = ShiftLeft(product, 1);
    --exponent;
  }
  return Round(negative, exponent, product, false);
}

SoftwareUnit::Extended SoftwareUnit::Add(Extended a, Extended b) {
  Operand oa = Unpack(a), ob = Unpack(b);
  Extended result;
  if (Special(a, oa, b, ob, result)) return result;
  FlagDenormals(oa, ob);
  if (oa.Kind == ExtendedClass::Infinity || ob.Kind == ExtendedClass::Infinity) {
    if (oa.Kind == ExtendedClass::Infinity && ob.Kind == ExtendedClass::Infinity && oa.Negative != ob.Negative)
      return Invalid();
    return Infinity(oa.Kind == ExtendedClass::Infinity ? oa.Negative : ob.Negative);
  }
  // Under rounding to nearest two zeros sum to -0 only when both are -0.
  if (oa.Kind == ExtendedClass::Zero && ob.Kind == ExtendedClass::Zero) return Zero(oa.Negative && ob.Negative);
  if (oa.Kind == ExtendedClass::Zero) oa = ob, ob = Operand();
  // The larger magnitude first; then the other is shifted to its scale.
  if (ob.Kind != ExtendedClass::Zero &&
      (ob.Exponent > oa.Exponent || (ob.Exponent == oa.Exponent && ob.Significand > oa.Significand))) {
    std::swap(oa, ob);
  }
  // Each significand at bits 63 to 126, so that the sum stays below 2^128.
  const Wide larger{oa.Significand >> 1, oa.Significand << 63};
  bool lost = false;
  const Wide smaller = ob.Kind == ExtendedClass::Zero
                           ? Wide()
                           : ShiftRight({ob.Significand >> 1, ob.Significand << 63}, oa.Exponent - ob.Exponent, lost);
  Wide sum;
  if (oa.Negative == ob.Negative || ob.Kind == ExtendedClass::Zero) {
    sum = Sum(larger, smaller);
  } else {
    sum = Difference(larger, smaller);
    // Bits of the smaller one lost to the shift: the exact difference lies
    // below this one by less than 1, so it is this one less 1, plus a part.
    if (lost) sum = Difference(sum, {0, 1});
    if (sum.High == 0 && sum.Low == 0) return Zero(false);  // x - x is +0 under rounding to nearest
  }
  // Cancellation may leave many leading zeros, but only when nothing was
  // lost; with a loss the shift is at most 2, and the part below the last
  // bit stays below the rounding position.
  const int shift = LeadingZeros(sum);
  return Round(oa.Negative, oa.Exponent + 1 - shift, ShiftLeft(sum, shift), lost);
}

SoftwareUnit::Extended SoftwareUnit::Divide(Extended a, Extended b) {
  const Operand oa = Unpack(a), ob = Unpack(b);
  Extended result;
  if (Special(a, oa, b, ob, result)) return result;
  const bool negative = oa.Negative != ob.Negative;
  if (ob.Kind == ExtendedClass::Zero) {
    if (oa.Kind == ExtendedClass::Zero) return Invalid();
    // A finite dividend over zero raises division by zero alone, even a
    // denormal one.
    if (oa.Kind == ExtendedClass::Finite) state.Flags |= FloatFlags::ZeroDivide;
    return Infinity(negative);
  }
  FlagDenormals(oa, ob);
  if (oa.Kind == ExtendedClass::Infinity) return ob.Kind == ExtendedClass::Infinity ? Invalid() : Infinity(negative);
  if (ob.Kind == ExtendedClass::Infinity || oa.Kind == ExtendedClass::Zero) return Zero(negative);
  // The quotient of the significands lies in (1/2, 2): its first bit is
  // worth 2^0 and goes to bit 127. A bit at a time down to bit 62 gives the
  // 64 bits of the result and the one below them, even after a shift by one;
  // what remains tells whether anything lies further below.
  std::uint64_t remainder = oa.Significand;
  Wide quotient;
  for (int bit = 127; bit >= 62; --bit) {
    bool subtract = remainder >= ob.Significand;
    if (bit != 127) {
      // The remainder doubled may need 65 bits; its 65th means it is larger.
      subtract = (remainder & LeadingBit) != 0;
      remainder <<= 1;
      subtract = subtract || remainder >= ob.Significand;
    }
    if (subtract) {
      remainder -= ob.Significand;
      if (bit >= 64) {
        quotient.High |= std::uint64_t{1} << (bit - 64);
      } else {
        quotient.Low |= std::uint64_t{1} << bit;
      }
    }
  }
  int exponent = oa.Exponent - ob.Exponent + ExponentBias;
  if ((quotient.High & LeadingBit) == 0) {
    quotient = ShiftLeft(quotient, 1);
    --exponent;
  }
  return Round(negative, exponent, quotient, remainder != 0);
}
