// A slow reference of the test case the generator writes, made for the tests
// from the rules of the run and nothing of its code: the generator stepped
// one draw at a time from the seed, the keep test made in extended precision
// on the fraction itself, the text formatted by the C library.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

// The complete standard output of a run with `count` items and the keep
// chance `chance` (the extended value of the chance's text), or its first
// `atMost` bytes and a few more: a sequence stops growing once the text has
// that many. Takes one plain step per draw, so a count of 2^31 takes seconds.
inline std::string ReferenceCase(std::int32_t count, long double chance,
                                 std::size_t atMost = std::numeric_limits<std::size_t>::max()) {
  const auto step = [](std::uint32_t state) -> std::uint32_t { return state * 134775813u + 1u; };
  // state / 2^32, exact. (The state is converted as a signed word moved
  // down by 2^31 and moved back up: a 32-bit build converts that one fast.)
  const auto fraction = [](std::uint32_t state) {
    return (static_cast<long double>(static_cast<std::int32_t>(state - 2147483648u)) + 2147483648.0L) / 4294967296.0L;
  };
  const std::uint32_t seed = static_cast<std::uint32_t>(count) * 18238u + 82194u;
  const std::int64_t items = count > 0 ? count : 0;

  // The items' draws come first, then the fractions', then the order's.
  // (Counted in 32 bits, which a 32-bit build loops over quickly.)
  const auto steps = static_cast<std::uint32_t>(items);
  std::uint32_t afterItems = seed;
  for (std::uint32_t i = 0; i < steps; ++i) afterItems = step(afterItems);
  std::uint32_t state = afterItems;
  std::int64_t kept = 0;
  for (std::uint32_t i = 0; i < steps; ++i) {
    state = step(state);
    // Counted without a branch, which half the states would mispredict.
    kept += static_cast<int>(chance > fraction(state));
  }
  const bool fullFirst = fraction(step(state)) < 0.5L;

  // The full sequence's count is the count as given, negative or not.
  char number[48];
  std::snprintf(number, sizeof number, "%" PRId64 " %" PRId64 "\r\n", fullFirst ? std::int64_t{count} : kept,
                fullFirst ? kept : std::int64_t{count});
  std::string text = number;

  const auto sequence = [&](bool keptOnly) {
    std::uint32_t item = seed;
    std::uint32_t itsFraction = afterItems;
    for (std::int64_t i = 0; i < items && text.size() < atMost; ++i) {
      item = step(item);
      itsFraction = step(itsFraction);
      if (keptOnly && !(chance > fraction(itsFraction))) continue;
      // floor(2000000 × state / 2^32), less a million.
      const std::int64_t value = static_cast<std::int64_t>((std::uint64_t{item} * 2000000u) >> 32) - 1000000;
      std::snprintf(number, sizeof number, "%" PRId64 " ", value);
      text += number;
    }
    text += "\r\n";
  };
  sequence(!fullFirst);
  sequence(fullFirst);
  return text;
}
