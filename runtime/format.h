// The one formatter of the program's fixed message texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// One value for a placeholder: a text for %s, a number for %d, %p and %x.
struct FormatArgument {
  FormatArgument(std::string_view value) : text(value) {}
  FormatArgument(const std::string& value) : text(value) {}
  FormatArgument(const char* value) : text(value) {}
  FormatArgument(std::int64_t value) : number(value) {}
  FormatArgument(std::int32_t value) : number(value) {}
  FormatArgument(std::uint32_t value) : number(value) {}
  FormatArgument(const void* value) : number(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(value))) {}

  std::string_view text;
  std::int64_t number = 0;
};

// Fills `pattern`'s placeholders with `arguments`, in order: %s a text, %d a
// signed decimal, %p upper-case hexadecimal zero-filled to eight digits (a
// 64-bit address may need more), %x upper-case hexadecimal without zero-fill;
// %% is one %. A placeholder without an argument left, or an unknown one,
// stays as it is.
std::string FormatMessage(std::string_view pattern, std::initializer_list<FormatArgument> arguments);

// The same into `buffer` of `size` bytes (at least 1): at most size - 1
// characters, the rest dropped, then a terminating zero. Returns the number
// of characters stored. Allocates nothing, so a fault handler may call it.
std::size_t FormatInto(char* buffer, std::size_t size, std::string_view pattern,
                       std::initializer_list<FormatArgument> arguments);
