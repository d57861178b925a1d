#include "runtime/conversion.h"

#include <string>

#include "platform/process.h"
#include "runtime/failure.h"
#include "runtime/format.h"
#include "runtime/messages.h"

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

void RaiseInvalidReal(std::string_view text) { RaiseConvertError(InvalidRealMessage, text); }

template Extended TextToRealOn<FloatUnit>(std::string_view text, char mark);
template Extended ScaleByPowerOfTenOn<FloatUnit>(Extended value, std::int32_t exponent);

Extended TextToReal(std::string_view text, char mark) { return TextToRealOn<FloatUnit>(text, mark); }

Extended ScaleByPowerOfTen(Extended value, std::int32_t exponent) {
  return ScaleByPowerOfTenOn<FloatUnit>(value, exponent);
}
