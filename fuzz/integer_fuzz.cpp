// TextToInteger against exact arithmetic on the whole digit string: the
// reference reads every digit without any cutoff and only then asks whether
// the value lies in range, so a wrong guard in the program shows as a
// difference.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/difference.h"
#include "runtime/conversion.h"
#include "runtime/failure.h"

namespace {

int DigitIn(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

// The value the accepted form gives, or nothing for a refused text.
std::optional<std::int32_t> ReferenceInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool minus = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
  int base = 10;
  const std::string_view rest = text.substr(i);
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    base = 16;
    i += 2;
  } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
    base = 16;
    i += 1;
  }
  if (i == text.size()) return std::nullopt;
  // Exact, saturated far above both limits so that no digit string wraps.
  const __int128 ceiling = static_cast<__int128>(1) << 100;
  __int128 value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitIn(text[i], base);
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    if (value > ceiling) value = ceiling;
  }
  if (base == 10) {
    if (value > (minus ? __int128{2147483648} : __int128{2147483647})) return std::nullopt;
    return static_cast<std::int32_t>(minus ? -value : value);
  }
  // Hexadecimal is a 32-bit pattern; '-' negates it modulo 2^32.
  if (value > 0xFFFFFFFF) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>(value);
  return static_cast<std::int32_t>(minus ? 0u - bits : bits);
}

std::string Describe(const std::optional<std::int32_t>& value, const std::string& message) {
  return value ? std::to_string(*value) : "refused: " + Printable(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<std::int32_t> got;
  std::string message;
  try {
    got = TextToInteger(text);
  } catch (const EConvertError& failure) {
    message = failure.Message();
  }
  const std::optional<std::int32_t> expected = ReferenceInteger(text);
  const std::string refusal = "'" + std::string(text) + "' is not a valid integer value";
  if (got != expected || (!got && message != refusal)) {
    Difference("TextToInteger", text, Describe(got, message), Describe(expected, refusal));
  }
  return 0;
}
