#include "tests/mpfr_reference.h"

#include <cstddef>
#include <cstdint>

namespace mpfr_reference {

namespace {

// The extended format in MPFR's terms, where a value is m × 2^e with m in
// [1/2, 1): finite values lie below 2^16384, and the smallest denormal,
// 2^-16445, is 1/2 × 2^-16444.
constexpr mpfr_prec_t SignificandBits = 64;
constexpr mpfr_exp_t LargestExponent = 16384;
constexpr mpfr_exp_t SmallestExponent = -16444;

// The result of a rounded operation, made what the extended format holds:
// an exact result below the normal range loses the bits a denormal lacks,
// rounded once to nearest.
void Fit(mpfr_t x, int ternary) { mpfr_subnormalize(x, ternary, MPFR_RNDN); }

// 10^n rounded to the nearest 64-bit significand, for the entries a scaling uses.
class PowerTable {
 public:
  PowerTable() {
    for (unsigned i = 0; i < 32; ++i) Set(small_[i], i);
    for (unsigned k = 1; k < 16; ++k) Set(medium_[k], 32 * k);
    for (unsigned j = 1; j < 10; ++j) Set(large_[j], 512 * j);
  }
  const mpfr_t& Small(unsigned i) const { return small_[i].value; }
  const mpfr_t& Medium(unsigned k) const { return medium_[k].value; }
  const mpfr_t& Large(unsigned j) const { return large_[j].value; }

 private:
  static void Set(Real& entry, unsigned n) { Fit(entry.value, mpfr_ui_pow_ui(entry.value, 10, n, MPFR_RNDN)); }
  Real small_[32], medium_[16], large_[10];
};

const PowerTable& Powers() {
  static const PowerTable table;
  return table;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void Accumulate(mpfr_t v, char digit) {
  Fit(v, mpfr_mul_ui(v, v, 10, MPFR_RNDN));
  Fit(v, mpfr_add_ui(v, v, static_cast<unsigned long>(digit - '0'), MPFR_RNDN));
}

// v × 10^e through the table entries of e mod 32, (e div 32) mod 16 and
// e div 512, each product or quotient rounded; |e| of 5120 or more gives
// +infinity or +0 outright.
void Scale(mpfr_t v, long long e) {
  if (e == 0) return;
  const unsigned long long n = e < 0 ? 0ull - static_cast<unsigned long long>(e) : static_cast<unsigned long long>(e);
  if (n >= 5120) {
    if (e > 0) {
      mpfr_set_inf(v, 1);
    } else {
      mpfr_set_zero(v, 1);
    }
    return;
  }
  const auto apply = [&](const mpfr_t& power) {
    Fit(v, e < 0 ? mpfr_div(v, v, power, MPFR_RNDN) : mpfr_mul(v, v, power, MPFR_RNDN));
  };
  const PowerTable& powers = Powers();
  apply(powers.Small(static_cast<unsigned>(n % 32)));
  if ((n / 32) % 16 != 0) apply(powers.Medium(static_cast<unsigned>((n / 32) % 16)));
  if (n / 512 != 0) apply(powers.Large(static_cast<unsigned>(n / 512)));
}

}  // namespace

void UseExtendedRange() {
  mpfr_set_emax(LargestExponent);
  mpfr_set_emin(SmallestExponent);
  Powers();
}

Real::Real() { mpfr_init2(value, SignificandBits); }
Real::~Real() { mpfr_clear(value); }

bool FromBits(ExtendedBits bits, mpfr_t x) {
  const bool negative = (bits.SignAndExponent & 0x8000) != 0;
  const int field = bits.SignAndExponent & 0x7FFF;
  const bool leading = (bits.Significand >> 63) != 0;
  if (field == 0x7FFF) {
    if (bits.Significand != std::uint64_t{1} << 63) return false;
    mpfr_set_inf(x, negative ? -1 : 1);
    return true;
  }
  if (field != 0 && !leading) return false;
  // Significand × 2^(exponent - 16383 - 63), a denormal's exponent counting as 1.
  mpz_t m;
  mpz_init(m);
  mpz_import(m, 1, 1, sizeof bits.Significand, 0, 0, &bits.Significand);
  mpfr_set_z_2exp(x, m, (field == 0 ? 1 : field) - 16383 - 63, MPFR_RNDN);
  mpz_clear(m);
  if (bits.Significand == 0) mpfr_set_zero(x, 1);
  if (negative) mpfr_neg(x, x, MPFR_RNDN);
  return true;
}

ExtendedBits BitsOf(const mpfr_t v) {
  ExtendedBits bits;
  const std::uint16_t sign = mpfr_signbit(v) ? 0x8000 : 0;
  if (mpfr_zero_p(v)) {
    bits.SignAndExponent = sign;
  } else if (mpfr_inf_p(v)) {
    bits = {static_cast<std::uint16_t>(sign | 0x7FFF), 0x8000000000000000u};
  } else if (mpfr_nan_p(v)) {
    bits = {0xFFFF, 0xC000000000000000u};
  } else {
    mpz_t m;
    mpz_init(m);
    // v = m × 2^e with |m| of exactly 64 bits, its top bit set.
    const mpfr_exp_t e = mpfr_get_z_2exp(m, v);
    mpz_abs(m, m);
    std::uint64_t significand = 0;
    mpz_export(&significand, nullptr, 1, sizeof significand, 0, 0, m);
    mpz_clear(m);
    long biased = static_cast<long>(e) + 63 + 16383;
    if (biased <= 0) {
      // A denormal: exponent field 0, the significand shifted to scale 2^-16445.
      significand >>= 1 - biased;
      biased = 0;
    }
    bits = {static_cast<std::uint16_t>(sign | biased), significand};
  }
  return bits;
}

Outcome Operate(char operation, ExtendedBits a, ExtendedBits b) {
  Real x, y, z;
  FromBits(a, x.value);
  FromBits(b, y.value);
  mpfr_clear_flags();
  const int ternary = operation == '*'   ? mpfr_mul(z.value, x.value, y.value, MPFR_RNDN)
                      : operation == '+' ? mpfr_add(z.value, x.value, y.value, MPFR_RNDN)
                                         : mpfr_div(z.value, x.value, y.value, MPFR_RNDN);
  Fit(z.value, ternary);
  Outcome outcome;
  outcome.result = BitsOf(z.value);
  outcome.invalid = mpfr_nanflag_p() != 0;
  outcome.overflow = mpfr_overflow_p() != 0;
  outcome.divisionByZero = mpfr_divby0_p() != 0;
  return outcome;
}

bool TextToReal(std::string_view text, char mark, mpfr_t v) {
  mpfr_clear_flags();
  mpfr_set_zero(v, 1);
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool minus = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
  bool mantissa = false;
  long long exponent = 0;
  for (; i < n && IsDigit(text[i]); ++i, mantissa = true) Accumulate(v, text[i]);
  if (i < n && text[i] == mark) {
    mantissa = true;
    for (++i; i < n && IsDigit(text[i]); ++i, --exponent) Accumulate(v, text[i]);
  }
  if (!mantissa) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long written = 0;
    while (i < n && IsDigit(text[i]) && written < 500) written = written * 10 + (text[i++] - '0');
    exponent += negative ? -written : written;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return false;
  Scale(v, exponent);
  if (minus) mpfr_neg(v, v, MPFR_RNDN);
  return !mpfr_overflow_p() && !mpfr_nanflag_p();
}

}  // namespace mpfr_reference
