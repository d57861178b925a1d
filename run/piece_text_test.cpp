#include "run/piece_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "generator/decimal.h"
#include "generator/random.h"
#include "tests/reference_case.h"

// A level by its name in the messages of failed expectations.
void PrintTo(const FormatLevel& level, std::ostream* out) { *out << level.name; }

namespace {

// The two sequences of the slow reference's case, the full one and the
// kept one, each without its line end.
struct Sequences {
  std::string full;
  std::string kept;
};

// The reference's sequences for `count` items and a chance of exactly
// keepBelow / 2^32, which keeps an item exactly when its fraction's state
// lies below keepBelow.
Sequences ReferenceSequences(std::int32_t count, std::uint64_t keepBelow) {
  const std::string text = ReferenceCase(count, static_cast<long double>(keepBelow) / 4294967296.0L);
  const std::size_t first = text.find("\r\n");
  const std::size_t second = text.find("\r\n", first + 2);
  const std::string one = text.substr(first + 2, second - first - 2);
  const std::string two = text.substr(second + 2, text.size() - second - 4);
  // The full sequence comes first when the first line starts with the item
  // count; where every item is kept both are the same.
  const bool fullFirst = text.compare(0, std::to_string(count).size() + 1, std::to_string(count) + " ") == 0;
  return fullFirst ? Sequences{one, two} : Sequences{two, one};
}

// A sequence as the run makes it: stretches of `stretch` items one after
// the other, each from where the last one left off.
std::string Made(FormatItemsWay format, bool kept, std::int32_t count, std::uint64_t keepBelow, std::uint64_t stretch) {
  const std::uint32_t seed = SeedForItemCount(count);
  Stretch at{seed, StepsOf(static_cast<std::uint64_t>(count)).From(seed)};
  std::vector<char> text(static_cast<std::size_t>(count) * ElementRoom + DecimalRoom);
  char* end = text.data();
  std::uint64_t elements = 0;
  for (std::uint64_t done = 0; done < static_cast<std::uint64_t>(count); done += stretch) {
    const std::uint64_t items = count - done < stretch ? count - done : stretch;
    end = format(kept, at, keepBelow, items, end, elements);
  }
  // Every element ends with its space.
  EXPECT_EQ(elements, static_cast<std::uint64_t>(std::count(text.data(), end, ' ')));
  return std::string(text.data(), end);
}

class FormatLevelTest : public ::testing::TestWithParam<FormatLevel> {};

// Each way of making the text against the reference: counts at the edges of
// the lanes (16), of the rounds (256), of the run's blocks (512) and pieces
// (8192); bounds at none, the edges of one eighth, one half and all; the
// stretches as the blocks and pieces cut them and cut oddly.
TEST_P(FormatLevelTest, GivesTheReferenceSequences) {
  const FormatLevel& level = GetParam();
  if (!level.runs) GTEST_SKIP() << "this processor has no " << level.name;
  constexpr std::uint64_t Eighth = std::uint64_t{1} << 29;
  constexpr std::uint64_t All = std::uint64_t{1} << 32;
  for (const std::int32_t count :
       {1, 2, 15, 16, 17, 31, 32, 33, 255, 256, 257, 511, 512, 513, 8191, 8192, 8193, 20000}) {
    for (const std::uint64_t keepBelow : {std::uint64_t{0}, std::uint64_t{1}, Eighth - 1, Eighth, All / 2, All - Eighth,
                                          All - Eighth + 1, All - 1, All, All + 1}) {
      const Sequences expected = ReferenceSequences(count, keepBelow);
      for (const std::uint64_t stretch : {std::uint64_t{7}, std::uint64_t{512}, std::uint64_t{8192}}) {
        const std::string where = std::to_string(count) + " items, keep below " + std::to_string(keepBelow) +
                                  ", stretches of " + std::to_string(stretch);
        EXPECT_EQ(Made(level.format, false, count, keepBelow, stretch), expected.full) << where;
        EXPECT_EQ(Made(level.format, true, count, keepBelow, stretch), expected.kept) << where;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, FormatLevelTest, ::testing::ValuesIn(FormatLevels().begin(), FormatLevels().end()),
                         [](const ::testing::TestParamInfo<FormatLevel>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
