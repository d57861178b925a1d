#include "foundation/conversion.h"

#include <limits>
#include <string>

#include "foundation/failure.h"
#include "foundation/format.h"
#include "foundation/messages.h"
#include "platform/platform.h"

char ReadDecimalMark() { return platform::LocaleDecimalMark(); }

namespace {

// Both conversions raise from here, so both failures carry one address.
[[noreturn, gnu::noinline]] void RaiseConvertError(const char* pattern, std::string_view text) {
  Raise(EConvertError(FormatMessage(pattern, {text})), CurrentCodeAddress());
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexadecimalDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// All six exceptions masked, 64-bit significand, round to nearest even.
constexpr std::uint16_t ConversionControlWord = 0x133F;

}  // namespace

std::int32_t TextToInteger(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hexadecimal = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hexadecimal = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexadecimal = true;
    i += 2;
  }
  if (i == n) RaiseConvertError(InvalidIntegerMessage, text);

  std::uint32_t value = 0;
  if (hexadecimal) {
    for (; i < n; ++i) {
      const int digit = HexadecimalDigit(text[i]);
      // 0x0FFFFFFF is the largest value that one more digit cannot carry past 32 bits.
      if (digit < 0 || value > 0x0FFFFFFFu) RaiseConvertError(InvalidIntegerMessage, text);
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // Hexadecimal is a bit pattern: two's complement, no range failure.
    return static_cast<std::int32_t>(negative ? 0u - value : value);
  }
  for (; i < n; ++i) {
    // Past 214748364 one more digit gives at least 2147483650, beyond every
    // signed 32-bit value; up to it, value × 10 + 9 (at most 2147483649)
    // still fits the unsigned word, and the range test below decides.
    if (!IsDigit(text[i]) || value > 214748364u) RaiseConvertError(InvalidIntegerMessage, text);
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (value > (negative ? 2147483648u : 2147483647u)) RaiseConvertError(InvalidIntegerMessage, text);
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

bool RealForm(std::string_view text, char mark, RealDigits& digits) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  const auto digitsFrom = [&](std::size_t start) {
    while (i < n && IsDigit(text[i])) ++i;
    return text.substr(start, i - start);
  };
  digits = RealDigits();
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) digits.Negative = text[i++] == '-';
  digits.IntegerDigits = digitsFrom(i);
  bool marked = false;
  if (i < n && text[i] == mark) {
    marked = true;
    digits.FractionDigits = digitsFrom(++i);
  }
  // The mantissa needs a digit or the mark: "." is 0, "" and "e5" are nothing.
  if (digits.IntegerDigits.empty() && digits.FractionDigits.empty() && !marked) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    // Invariant: written < 500 before each digit, so it stays below 5000.
    std::int32_t written = 0;
    while (i < n && IsDigit(text[i]) && written < 500) written = written * 10 + (text[i++] - '0');
    digits.WrittenExponent = negativeExponent ? -written : written;
  }
  while (i < n && text[i] == ' ') ++i;
  return i == n;
}

namespace {

// V × 10 + d for every digit, each operation rounded under the control word
// in force: exact while V stays below 2^64, rounded beyond.
Extended Accumulate(Extended value, std::string_view digits) {
  for (const char digit : digits) value = x87::Add(x87::Multiply(value, 10), static_cast<Extended>(digit - '0'));
  return value;
}

}  // namespace

Extended TextToReal(std::string_view text, char mark) {
  const std::uint16_t callerControlWord = x87::ControlWord();
  x87::ClearFlags();
  x87::LoadControlWord(ConversionControlWord);

  RealDigits digits;
  bool valid = RealForm(text, mark, digits);
  Extended value = 0;
  if (valid) {
    value = Accumulate(Accumulate(value, digits.IntegerDigits), digits.FractionDigits);
    // A text may hold more fraction digits than a 32-bit count: the exponent
    // is found in 64 bits and clamped, which ScaleByPowerOfTen takes as 0.
    std::int64_t exponent =
        std::int64_t{digits.WrittenExponent} - static_cast<std::int64_t>(digits.FractionDigits.size());
    if (exponent < std::numeric_limits<std::int32_t>::min()) exponent = std::numeric_limits<std::int32_t>::min();
    value = ScaleByPowerOfTen(value, static_cast<std::int32_t>(exponent));
    if (digits.Negative) value = -value;
    valid = (x87::RaisedFlags() & (x87::InvalidOperation | x87::Overflow)) == 0;
  }
  x87::ClearFlags();
  x87::LoadControlWord(callerControlWord);
  if (!valid) RaiseConvertError(InvalidRealMessage, text);
  return value;
}

Extended ScaleByPowerOfTen(Extended value, std::int32_t exponent) {
  if (exponent == 0) return value;
  const bool divide = exponent < 0;
  // The magnitude in 32 bits unsigned, so that -2147483648 has one too.
  const std::uint32_t n = divide ? 0u - static_cast<std::uint32_t>(exponent) : static_cast<std::uint32_t>(exponent);
  if (n >= 5120) return divide ? Extended(0) : std::numeric_limits<Extended>::infinity();
  const auto apply = [&](Extended power) { value = divide ? x87::Divide(value, power) : x87::Multiply(value, power); };
  apply(SmallPowersOfTen[n % 32]);
  if (const std::uint32_t k = (n / 32) % 16; k != 0) apply(MediumPowersOfTen[k]);
  if (const std::uint32_t j = n / 512; j != 0) apply(LargePowersOfTen[j]);
  return value;
}

// GCC rounds long double literals correctly, so each entry is the nearest
// extended value of its power (a test checks some entries' bits).
const Extended SmallPowersOfTen[32] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L,
                                       1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L,
                                       1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L};

const Extended MediumPowersOfTen[16] = {0,      1e32L,  1e64L,  1e96L,  1e128L, 1e160L, 1e192L, 1e224L,
                                        1e256L, 1e288L, 1e320L, 1e352L, 1e384L, 1e416L, 1e448L, 1e480L};

const Extended LargePowersOfTen[10] = {0,       1e512L,  1e1024L, 1e1536L, 1e2048L,
                                       1e2560L, 1e3072L, 1e3584L, 1e4096L, 1e4608L};
