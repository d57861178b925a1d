/*
 * Expands message patterns in one pass, handing each piece of output to a sink as soon as it is
 * ready. FormatMessage's sink appends to a string, while FormatInto's fills the caller's buffer
 * and allocates nothing.
 */
#include "runtime/format.h"

namespace {

// Formats through `sink(const char*, size_t)`, so that a growing text and a
// fixed buffer share one set of rules.
template <class Sink>
void Format(Sink&& sink, std::string_view pattern, std::initializer_list<FormatArgument> arguments) {
  const FormatArgument* next = arguments.begin();
  const auto number = [&](std::uint64_t value, unsigned base, int minimumDigits) {
    char digits[24];
    int count = 0;
    do {
      // Digits come out lowest first, so the array is filled from its end. Twenty-four places hold
      // the longest case, the 20 decimal digits of a 64-bit value.
      digits[sizeof digits - ++count] = "0123456789ABCDEF"[value % base];
      value /= base;
    } while (value != 0);
    while (count < minimumDigits) digits[sizeof digits - ++count] = '0';
    sink(digits + sizeof digits - count, static_cast<std::size_t>(count));
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char kind = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    const bool known = kind == 's' || kind == 'd' || kind == 'p' || kind == 'x';
    // Only the percent sign is copied here; the letter after it follows as ordinary text on the
    // next pass, and no argument is used up.
    if (pattern[i] != '%' || (kind != '%' && (!known || next == arguments.end()))) {
      sink(&pattern[i], 1);
      continue;
    }
    ++i;
    if (kind == '%') {
      sink("%", 1);
      continue;
    }
    const FormatArgument& argument = *next++;
    switch (kind) {
      case 's': sink(argument.text.data(), argument.text.size()); break;
      case 'd':
        if (argument.number < 0) sink("-", 1);
        // Negating as unsigned keeps the most negative value defined, whose magnitude does not fit
        // the signed type.
        number(argument.number < 0 ? 0 - static_cast<std::uint64_t>(argument.number)
                                   : static_cast<std::uint64_t>(argument.number),
               10, 1);
        break;
      case 'p': number(static_cast<std::uint64_t>(argument.number), 16, 8); break;
      default: number(static_cast<std::uint64_t>(argument.number), 16, 1); break;
    }
  }
}

}  // namespace

std::string FormatMessage(std::string_view pattern, std::initializer_list<FormatArgument> arguments) {
  std::string out;
  Format([&](const char* bytes, std::size_t count) { out.append(bytes, count); }, pattern, arguments);
  return out;
}

std::size_t FormatInto(char* buffer, std::size_t size, std::string_view pattern,
                       std::initializer_list<FormatArgument> arguments) {
  std::size_t length = 0;
  Format(
      [&](const char* bytes, std::size_t count) {
        // Stopping at size - 1 leaves room for the terminating zero.
        for (std::size_t i = 0; i < count && length + 1 < size; ++i) buffer[length++] = bytes[i];
      },
      pattern, arguments);
  buffer[length] = '\0';
  return length;
}
