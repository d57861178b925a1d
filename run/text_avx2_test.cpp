#include "run/text_avx2.h"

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
bool PackedTextRuns() {
  const auto levels = VectorLevels();
  return std::any_of(levels.begin(), levels.end(),
                     [](const VectorLevel& level) { return std::string_view(level.name) == "avx2" && level.runs; });
}

// The elements' text by std::to_string: each value's and a space.
std::string ToStringText(const std::vector<std::int32_t>& values) {
  std::string text;
  for (const std::int32_t value : values) text += std::to_string(value) + ' ';
  return text;
}

// The edges of the texts' lengths, of both signs, and of the thousands
// (a multiple of 1000 and the number below it).
constexpr std::int32_t Edges[] = {0,      1,     -1,     9,       -9,      10,     -10,     99,     -99,
                                  100,    -100,  999,    -999,    1000,    -1000,  9999,    -9999,  10000,
                                  -10000, 99999, -99999, 100000,  -100000, 999999, -999999, 123456, -654321,
                                  1999,   -2000, 500999, -501000, 999000,  -998999};

// Every count from one to three vectors of eight and a half, each of the
// lengths' edges in every lane (the table's values turned through every
// start), and -1000000, the only seven digits, at every place of each
// count: the text as std::to_string writes it, and nothing stored beyond 8
// bytes from the last element's start (beyond the scalar way's scratch
// where -1000000 is among the eight).
TEST(PackedText, LaysEveryLengthInEveryLane) {
  if (!PackedTextRuns()) GTEST_SKIP() << "this processor has no AVX2";
  constexpr std::size_t Count = std::size(Edges);
  constexpr char Mark = 0x5A;
  for (std::size_t count = 1; count <= 28; ++count) {
    std::vector<std::vector<std::int32_t>> cases;
    for (std::size_t start = 0; start < Count; ++start) {
      std::vector<std::int32_t> values(count);
      for (std::size_t i = 0; i < count; ++i) values[i] = Edges[(start + i) % Count];
      cases.push_back(values);
    }
    for (std::size_t at = 0; at < count; ++at) {
      std::vector<std::int32_t> values = cases[at % Count];
      values[at] = -1000000;
      cases.push_back(values);
    }
    for (const std::vector<std::int32_t>& values : cases) {
      const std::string expected = ToStringText(values);
      std::vector<char> text(count * ElementRoom + DecimalRoom, Mark);
      char* end = text_avx2::PackedText::Lay(values.data(), count, text.data());
      EXPECT_EQ(std::string(text.data(), end), expected) << count << " elements";
      const bool seven = std::find(values.begin(), values.end(), -1000000) != values.end();
      const std::size_t last = expected.size() - std::to_string(values.back()).size() - 1;
      char* untouched = text.data() + last + (seven ? DecimalRoom : 8);
      EXPECT_TRUE(
          std::all_of(std::max(untouched, end), text.data() + text.size(), [](char byte) { return byte == Mark; }))
          << expected << "and bytes stored beyond it";
    }
  }
}

// Every item the run draws, from -1000000 to 999999, in one call: the text
// as std::to_string writes it.
TEST(PackedText, LaysEveryItem) {
  if (!PackedTextRuns()) GTEST_SKIP() << "this processor has no AVX2";
  std::vector<std::int32_t> values;
  for (std::int32_t value = -1000000; value < 1000000; ++value) values.push_back(value);
  std::vector<char> text(values.size() * ElementRoom + DecimalRoom);
  char* end = text_avx2::PackedText::Lay(values.data(), values.size(), text.data());
  EXPECT_TRUE(std::string(text.data(), end) == ToStringText(values));
}

// The items of every mask of eight lanes, at every count of a round of
// sixteen and beyond, each kept when its fraction lies below the bound
// (fractions at the bound's edges and at the top bit's, where an unsigned
// order differs from a signed one): those kept, in their order.
TEST(PackedText, GathersTheKeptItemsOfEveryMask) {
  if (!PackedTextRuns()) GTEST_SKIP() << "this processor has no AVX2";
  constexpr std::uint32_t Bound = 0x80000001u;
  const std::uint32_t below[] = {0, 1, 0x7FFFFFFFu, 0x80000000u};
  const std::uint32_t notBelow[] = {Bound, Bound + 1, 0xFFFFFFFFu};
  constexpr std::size_t Room = 3 * piece_lanes::Lanes;
  for (const std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{15},
                              std::size_t{16}, std::size_t{17}, std::size_t{24}, std::size_t{33}, Room}) {
    for (unsigned mask = 0; mask < 256; ++mask) {
      std::vector<std::int32_t> items(Room);
      std::vector<std::uint32_t> fractions(Room);
      std::vector<std::int32_t> expected;
      for (std::size_t i = 0; i < Room; ++i) {
        items[i] = static_cast<std::int32_t>(1000 * i + mask) - 500000;
        // The mask repeats every eight lanes, shifted by each eight's index
        // so that the lanes' patterns differ between vectors.
        const bool keep = (mask >> ((i + i / 8) % 8) & 1) != 0;
        fractions[i] = keep ? below[(i + mask) % std::size(below)] : notBelow[(i + mask) % std::size(notBelow)];
        if (keep && i < n) expected.push_back(items[i]);
      }
      std::vector<std::int32_t> gathered(Room, -7);
      const std::size_t kept = text_avx2::PackedText::Gather(items.data(), fractions.data(), n, Bound, gathered.data());
      ASSERT_EQ(std::vector<std::int32_t>(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(kept)),
                expected)
          << n << " items, mask " << mask;
    }
  }
}

}  // namespace
