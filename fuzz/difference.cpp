/*
 * Makes raw bytes readable and ends a fuzz run at the first disagreement.
 */
#include "fuzz/difference.h"

#include <cstdio>
#include <cstdlib>

std::string Printable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    // Escaping the backslash too, as \x5C, keeps a literal "\x41" in the input distinct from an
    // escaped byte.
    if (code >= 0x20 && code < 0x7F && c != '\\') {
      text += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
      text += escaped;
    }
  }
  return text;
}

void Difference(std::string_view what, std::string_view input, std::string_view got, std::string_view expected) {
  // Views need not end in a zero byte, hence the explicit lengths; Printable has already escaped
  // any zero in the input.
  std::fprintf(stderr, "\n%.*s differs from the reference\n  input:    [%s]\n  program:  %.*s\n  expected: %.*s\n",
               static_cast<int>(what.size()), what.data(), Printable(input).c_str(), static_cast<int>(got.size()),
               got.data(), static_cast<int>(expected.size()), expected.data());
  std::abort();
}
