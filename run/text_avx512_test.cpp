#include "run/text_avx512.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "generator/decimal.h"
#include "run/piece_text.h"

namespace {

// Whether this processor runs the level that lays its text this way.
bool VectorTextRuns() {
  const auto levels = VectorLevels();
  return std::any_of(levels.begin(), levels.end(), [](const VectorLevel& level) {
    return std::string_view(level.name) == "avx512vbmi2" && level.runs;
  });
}

// The elements' text by std::to_string: each value's and a space.
std::string ToStringText(const std::vector<std::int32_t>& values) {
  std::string text;
  for (const std::int32_t value : values) text += std::to_string(value) + ' ';
  return text;
}

// Every count from one to three vectors of sixteen and a half, each of the
// lengths' edges in every lane (the table's values turned through every
// start), and -1000000, the only seven digits, at every place of each
// count: the text as std::to_string writes it, and nothing stored beyond it
// (beyond the scalar way's scratch where -1000000 is among the sixteen).
TEST(VectorText, LaysEveryLengthInEveryLane) {
  if (!VectorTextRuns()) GTEST_SKIP() << "this processor has no AVX-512 VBMI2";
  const std::int32_t edges[] = {0,      1,     -1,     9,      -9,      10,     -10,     99,     -99,
                                100,    -100,  999,    -999,   1000,    -1000,  9999,    -9999,  10000,
                                -10000, 99999, -99999, 100000, -100000, 999999, -999999, 123456, -654321};
  constexpr std::size_t Edges = std::size(edges);
  constexpr char Mark = 0x5A;
  for (std::size_t count = 1; count <= 56; ++count) {
    std::vector<std::vector<std::int32_t>> cases;
    for (std::size_t start = 0; start < Edges; ++start) {
      std::vector<std::int32_t> values(count);
      for (std::size_t i = 0; i < count; ++i) values[i] = edges[(start + i) % Edges];
      cases.push_back(values);
    }
    for (std::size_t at = 0; at < count; ++at) {
      std::vector<std::int32_t> values = cases[at % Edges];
      values[at] = -1000000;
      cases.push_back(values);
    }
    for (const std::vector<std::int32_t>& values : cases) {
      const std::string expected = ToStringText(values);
      std::vector<char> text(count * ElementRoom + DecimalRoom, Mark);
      char* end = text_avx512::CompressedText::Lay(values.data(), count, text.data());
      EXPECT_EQ(std::string(text.data(), end), expected) << count << " elements";
      const bool seven = std::find(values.begin(), values.end(), -1000000) != values.end();
      char* untouched = end + (seven ? DecimalRoom : 0);
      EXPECT_TRUE(std::all_of(untouched, text.data() + text.size(), [](char byte) { return byte == Mark; }))
          << expected << "and bytes stored beyond it";
    }
  }
}

}  // namespace
