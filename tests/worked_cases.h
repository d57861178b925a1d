// Test cases worked out from the generator's rules, with the exact bytes a
// run writes for them: one table for the end-to-end tests of every build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One pair of arguments and the complete standard output of its run.
struct WorkedCase {
  std::vector<std::string> arguments;
  std::string output;
};

inline const WorkedCase WorkedCases[] = {
    {{"5", "0.5"}, "5 3\r\n558787 -441226 -736672 -828969 -556721 \r\n-441226 -828969 -556721 \r\n"},
    {{"2", "0.5"}, "1 2\r\n591124 \r\n714791 591124 \r\n"},
    {{"0", "0.5"}, "0 0\r\n\r\n\r\n"},
    {{"0", "1"}, "0 0\r\n\r\n\r\n"},
    {{"-5", "0.3"}, "0 -5\r\n\r\n\r\n"},
    {{"1", "0.5"}, "1 1\r\n100125 \r\n100125 \r\n"},
    {{"1", "0.3"}, "0 1\r\n\r\n100125 \r\n"},  // the fraction 0.3009... is not below 0.3
    {{"5", "0"}, "5 0\r\n558787 -441226 -736672 -828969 -556721 \r\n\r\n"},
    {{"5", "1"},
     "5 5\r\n558787 -441226 -736672 -828969 -556721 \r\n"
     "558787 -441226 -736672 -828969 -556721 \r\n"},
    {{"$5", " 5e-1 "}, "5 3\r\n558787 -441226 -736672 -828969 -556721 \r\n-441226 -828969 -556721 \r\n"},
    {{"5", "-7", "extra"}, "5 0\r\n558787 -441226 -736672 -828969 -556721 \r\n\r\n"},
};

// The test case of `count` items, computed by a plain model of the whole
// run, for counts and chances no table lists. The keep test
// "chance > state / 2^32" is made in integers: a state is kept when it is
// below `keepBelow`, the number of states whose fraction is below the chance.
inline std::string ModelOutput(std::int32_t count, std::uint64_t keepBelow) {
  std::uint32_t state = static_cast<std::uint32_t>(count) * 18238u + 82194u;
  const auto step = [&] { return state = state * 134775813u + 1u; };
  std::vector<std::int32_t> items, kept;
  for (std::int32_t i = 0; i < count; ++i) {
    items.push_back(static_cast<std::int32_t>((std::uint64_t{step()} * 2000000u) >> 32) - 1000000);
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (step() < keepBelow) kept.push_back(items[static_cast<std::size_t>(i)]);
  }
  const bool fullFirst = step() < 0x80000000u;
  const auto& first = fullFirst ? items : kept;
  const auto& second = fullFirst ? kept : items;
  std::string text = std::to_string(fullFirst ? count : static_cast<std::int32_t>(kept.size())) + ' ' +
                     std::to_string(fullFirst ? static_cast<std::int32_t>(kept.size()) : count) + "\r\n";
  for (const auto* sequence : {&first, &second}) {
    for (const std::int32_t item : *sequence) text += std::to_string(item) + ' ';
    text += "\r\n";
  }
  return text;
}

// Counts around and far beyond 200, each with a chance whose keep bound is
// exact, for comparison with ModelOutput.
struct ModelCase {
  std::int32_t count;
  const char* chance;
  std::uint64_t keepBelow;
};

inline const ModelCase ModelCases[] = {
    {199, "0.5", 0x80000000u}, {200, "0.5", 0x80000000u},    {201, "0.25", 0x40000000u},
    {1000, "1", 0x100000000u}, {65536, "0.75", 0xC0000000u}, {300000, "0", 0},
};
