// TextToReal against a model of the same steps in GNU MPFR: digits
// accumulated one by one, each × 10 and + d rounded to a 64-bit significand;
// the exponent read up to the digit that reaches 500; the scaling by at most
// three table powers, which the model computes itself as the nearest 64-bit
// values of 10^n; negation; overflow anywhere refuses. MPFR runs with the
// extended format's exponent range and its denormals, so every rounding,
// overflow included, is the one the x87 unit should make, and the results
// must agree bit for bit, the sign of zero too.
//
// The first input byte picks the decimal mark: ',' for a comma, anything
// else for a point. The rest is the text.
#include <mpfr.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/control_word.h"
#include "foundation/conversion.h"
#include "foundation/failure.h"
#include "fuzz/difference.h"
#include "platform/extended.h"

namespace {

// The extended format in MPFR's terms, where a value is m × 2^e with m in
// [1/2, 1): finite values lie below 2^16384, and the smallest denormal,
// 2^-16445, is 1/2 × 2^-16444.
constexpr mpfr_prec_t SignificandBits = 64;
constexpr mpfr_exp_t LargestExponent = 16384;
constexpr mpfr_exp_t SmallestExponent = -16444;

// An MPFR number at the extended format's precision.
struct Real {
  Real() { mpfr_init2(value, SignificandBits); }
  ~Real() { mpfr_clear(value); }
  Real(const Real&) = delete;
  Real& operator=(const Real&) = delete;
  mpfr_t value;
};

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

// Whether the text is accepted, and its value in `v` when it is.
bool ModelTextToReal(std::string_view text, char mark, mpfr_t v) {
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

// The 80-bit pattern: sign and biased exponent, and the significand with its
// explicit leading bit.
struct ExtendedBits {
  std::uint16_t signAndExponent = 0;
  std::uint64_t significand = 0;
  bool operator==(const ExtendedBits&) const = default;
};

ExtendedBits BitsOf(Extended value) {
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  ExtendedBits bits;
  std::memcpy(&bits.significand, bytes, 8);
  std::memcpy(&bits.signAndExponent, bytes + 8, 2);
  return bits;
}

ExtendedBits BitsOf(const mpfr_t v) {
  ExtendedBits bits;
  const std::uint16_t sign = mpfr_signbit(v) ? 0x8000 : 0;
  if (mpfr_zero_p(v)) {
    bits.signAndExponent = sign;
  } else if (mpfr_inf_p(v)) {
    bits = {static_cast<std::uint16_t>(sign | 0x7FFF), 0x8000000000000000u};
  } else if (mpfr_nan_p(v)) {
    bits = {0x7FFF, 0xC000000000000000u};
  } else {
    mpz_t m;
    mpz_init(m);
    // v = m × 2^e with |m| of exactly 64 bits, its top bit set.
    const mpfr_exp_t e = mpfr_get_z_2exp(m, v);
    mpz_abs(m, m);
    std::uint64_t significand = mpz_get_ui(m);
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

std::string Describe(bool accepted, const ExtendedBits& bits, const std::string& message) {
  if (!accepted) return "refused: " + Printable(message);
  char text[64];
  std::snprintf(text, sizeof text, "%04X %016llX", bits.signAndExponent,
                static_cast<unsigned long long>(bits.significand));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mpfr_set_emax(LargestExponent);
  mpfr_set_emin(SmallestExponent);
  Powers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char mark = data[0] == ',' ? ',' : '.';
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string what = std::string("TextToReal with the mark '") + mark + "'";

  // Called as the run calls it: under the process's own control word, with
  // the overflow and invalid-operation traps armed, so that a flag it left
  // behind would also trap at the next x87 operation.
  const std::uint16_t outside = FloatUnit::ControlWord();
  FloatUnit::LoadControlWord(StartupControlWord);
  const std::uint16_t loaded = FloatUnit::ControlWord();
  bool accepted = false;
  Extended value = 0;
  std::string message;
  try {
    value = TextToReal(text, mark);
    accepted = true;
  } catch (const EConvertError& failure) {
    message = failure.Message();
  }
  const std::uint16_t after = FloatUnit::ControlWord();
  const std::uint16_t flags = FloatUnit::RaisedFlags();
  FloatUnit::ClearFlags();
  FloatUnit::LoadControlWord(outside);
  if (after != loaded || flags != 0) {
    char got[64], expected[64];
    std::snprintf(got, sizeof got, "control word %04X, flags %02X", after, flags);
    std::snprintf(expected, sizeof expected, "control word %04X, flags 00", loaded);
    Difference("The x87 state after " + what, input, got, expected);
  }

  Real model;
  const bool modelAccepts = ModelTextToReal(text, mark, model.value);
  const ExtendedBits gotBits = accepted ? BitsOf(value) : ExtendedBits{};
  const ExtendedBits expectedBits = modelAccepts ? BitsOf(model.value) : ExtendedBits{};
  const std::string refusal = "'" + std::string(text) + "' is not a valid floating point value";
  if (accepted != modelAccepts || gotBits != expectedBits || (!accepted && message != refusal)) {
    Difference(what, input, Describe(accepted, gotBits, message), Describe(modelAccepts, expectedBits, refusal));
  }
  return 0;
}
