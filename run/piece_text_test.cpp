#include "run/piece_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "generator/decimal.h"
#include "generator/kept_count.h"
#include "generator/random.h"
#include "run/piece_lanes.h"
#include "tests/reference_case.h"

// A level by its name in the messages of failed expectations.
void PrintTo(const VectorLevel& level, std::ostream* out) { *out << level.name; }

namespace {

// The two sequences of the slow reference's case, the full one and the
// kept one, each without its line end.
struct Sequences {
  std::string full;
  std::string kept;
};

// The reference's sequences for `count` items and the keep chance `chance`.
Sequences ReferenceSequences(std::int32_t count, long double chance) {
  const std::string text = ReferenceCase(count, chance);
  const std::size_t first = text.find("\r\n");
  const std::size_t second = text.find("\r\n", first + 2);
  const std::string one = text.substr(first + 2, second - first - 2);
  const std::string two = text.substr(second + 2, text.size() - second - 4);
  // The full sequence comes first when the first line starts with the item
  // count; where every item is kept both are the same.
  const bool fullFirst = text.compare(0, std::to_string(count).size() + 1, std::to_string(count) + " ") == 0;
  return fullFirst ? Sequences{one, two} : Sequences{two, one};
}

// The reference's sequences for a chance of exactly keepBelow / 2^32, which
// keeps an item exactly when its fraction's state lies below keepBelow.
Sequences ReferenceSequences(std::int32_t count, std::uint64_t keepBelow) {
  return ReferenceSequences(count, static_cast<long double>(keepBelow) / 4294967296.0L);
}

// A sequence as the run makes it: stretches of `stretch` items one after
// the other, each from where the last one left off; the first one `first`
// items long when that is not 0.
std::string Made(FormatItemsWay format, bool kept, std::int32_t count, std::uint64_t keepBelow, std::uint64_t stretch,
                 std::uint64_t first = 0) {
  const std::uint32_t seed = SeedForItemCount(count);
  NextStates at{seed, StepsOf(static_cast<std::uint64_t>(count)).From(seed)};
  std::vector<char> text(static_cast<std::size_t>(count) * ElementRoom + DecimalRoom);
  char* end = text.data();
  std::uint64_t elements = 0;
  for (std::uint64_t done = 0; done < static_cast<std::uint64_t>(count);) {
    const std::uint64_t length = done == 0 && first != 0 ? first : stretch;
    const std::uint64_t items = count - done < length ? count - done : length;
    end = format(kept, at, keepBelow, items, end, elements);
    done += items;
  }
  // Every element ends with its space.
  EXPECT_EQ(elements, static_cast<std::uint64_t>(std::count(text.data(), end, ' ')));
  return std::string(text.data(), end);
}

class VectorLevelTest : public ::testing::TestWithParam<VectorLevel> {};

// Each way of making the text against the reference: counts at the edges of
// the lanes (16), of the rounds (256), of the run's blocks (512) and pieces
// (8192); bounds at none, either side of where few are kept, the edges of
// one eighth, one half and all; the
// stretches as the blocks and pieces cut them and cut oddly.
TEST_P(VectorLevelTest, GivesTheReferenceSequences) {
  const VectorLevel& level = GetParam();
  if (!level.runs) GTEST_SKIP() << "this processor has no " << level.name;
  constexpr std::uint64_t Eighth = std::uint64_t{1} << 29;
  constexpr std::uint64_t All = std::uint64_t{1} << 32;
  for (const std::int32_t count :
       {1, 2, 15, 16, 17, 31, 32, 33, 255, 256, 257, 511, 512, 513, 8191, 8192, 8193, 20000}) {
    for (const std::uint64_t keepBelow :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{piece_lanes::FewKeptBelow} - 1,
          std::uint64_t{piece_lanes::FewKeptBelow}, Eighth - 1, Eighth, All / 2, All - Eighth, All - Eighth + 1,
          All - 1, All, All + 1}) {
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

// The kept sequence of `count` items from `at` for a bound, drawn step by
// step: each item's state and its fraction's stepped, the item written as
// to_string does where the fraction's state lies below the bound.
std::string KeptBySteppingFrom(NextStates at, std::uint64_t count, std::uint64_t keepBelow) {
  std::string text;
  for (std::uint64_t i = 0; i < count; ++i) {
    at.item = at.item * 134775813u + 1u;
    at.fraction = at.fraction * 134775813u + 1u;
    const auto item = static_cast<std::int64_t>((std::uint64_t{at.item} * 2000000) >> 32) - 1000000;
    if (at.fraction < keepBelow) text += std::to_string(item) + " ";
  }
  return text;
}

// The stretch whose fraction's state after step `steps` + 1 is 0: the
// period is 2^32 steps, so 2^32 - steps - 1 steps from 0 lead there.
NextStates StateZeroAfter(std::uint64_t steps) {
  return {2463534242u, StepsOf((std::uint64_t{1} << 32) - steps - 1).From(0)};
}

// A kept sequence that keeps few: the items left out are passed in lanes
// of the kept count, and the kept ones drawn alone. The only state below 1
// (0, whose next state is 1, the only other below 2) put at each edge of
// those lanes and of the text's rounds, in stretches as the run cuts them
// and cut oddly; and more kept items in one stretch than a round holds.
TEST_P(VectorLevelTest, KeepsTheFewKeptItemsWhereverTheyLie) {
  const VectorLevel& level = GetParam();
  if (!level.runs) GTEST_SKIP() << "this processor has no " << level.name;
  const std::uint64_t lanes = kept_count::Lanes;
  for (const std::uint64_t where : {std::uint64_t{0}, std::uint64_t{1}, lanes - 1, lanes, lanes + 1, 2 * lanes - 1,
                                    std::uint64_t{255}, std::uint64_t{256}, std::uint64_t{511}, std::uint64_t{8190}}) {
    for (const std::uint64_t count : {where + 1, where + 2, where + lanes, std::uint64_t{8192}}) {
      for (const std::uint64_t keepBelow : {std::uint64_t{1}, std::uint64_t{2}}) {
        const std::string expected = KeptBySteppingFrom(StateZeroAfter(where), count, keepBelow);
        for (const std::uint64_t stretch : {std::uint64_t{7}, std::uint64_t{512}, count}) {
          NextStates at = StateZeroAfter(where);
          std::vector<char> text(count * ElementRoom + DecimalRoom);
          char* end = text.data();
          std::uint64_t elements = 0;
          for (std::uint64_t done = 0; done < count; done += stretch)
            end = level.format(true, at, keepBelow, count - done < stretch ? count - done : stretch, end, elements);
          const std::string what = "state 0 after " + std::to_string(where) + " steps, " + std::to_string(count) +
                                   " items, keep below " + std::to_string(keepBelow) + ", stretches of " +
                                   std::to_string(stretch);
          EXPECT_EQ(std::string(text.data(), end), expected) << what;
          EXPECT_EQ(elements, static_cast<std::uint64_t>(std::count(expected.begin(), expected.end(), ' '))) << what;
          // The stretch moved past its items, as a step at a time moves it.
          EXPECT_EQ(at.fraction, StepsOf(count).From(StateZeroAfter(where).fraction)) << what;
          EXPECT_EQ(at.item, StepsOf(count).From(StateZeroAfter(where).item)) << what;
        }
      }
    }
  }
  constexpr std::uint64_t Many = 300000;
  const std::uint64_t keepBelow = piece_lanes::FewKeptBelow - 1;
  const std::string expected = KeptBySteppingFrom(StateZeroAfter(0), Many, keepBelow);
  ASSERT_GT(std::count(expected.begin(), expected.end(), ' '), static_cast<std::ptrdiff_t>(piece_lanes::RoundItems));
  NextStates at = StateZeroAfter(0);
  std::vector<char> text(Many * ElementRoom + DecimalRoom);
  std::uint64_t elements = 0;
  char* end = level.format(true, at, keepBelow, Many, text.data(), elements);
  EXPECT_EQ(std::string(text.data(), end), expected);
  EXPECT_EQ(elements, static_cast<std::uint64_t>(std::count(expected.begin(), expected.end(), ' ')));
}

// The keep bound's bit edges: chances as exact extended values (the
// reference compares with the same value as long double), the bound a
// level is given made from them by StatesBelow.
struct EdgeChance {
  const char* what;
  // The chance is halves × 2^-33.
  std::uint64_t halves;
};

// halves × 2^-33 (1 to 2^34 - 1), exactly, from its bits.
Extended HalvesOfAState(std::uint64_t halves) {
  const int top = 63 - std::countl_zero(halves);
  return FloatUnit::FromBits({static_cast<std::uint16_t>(16383 + top - 33), halves << (63 - top)});
}
long double HalvesAsLongDouble(std::uint64_t halves) { return static_cast<long double>(halves) * 0x1p-33L; }

constexpr std::uint64_t AllHalves = std::uint64_t{1} << 33;
const EdgeChance EdgeChances[] = {
    // A bound of 2^32 - 1 keeps every state but 0xFFFFFFFF.
    {"(2^32 - 1) / 2^32", AllHalves - 2},
    // Half a state's bits below the state: StatesBelow rounds them up.
    {"(2^32 - 1/2) / 2^32", AllHalves - 1},
    {"(2^32 - 3/2) / 2^32", AllHalves - 3},
    {"3 / 2^33", 3},
    {"1 / 2^33", 1},
};

// Where the states at the edges are drawn as fractions: item 29706 of the
// 47865-item run draws 0xFFFFFFFF (its fraction's stretch starts at the
// state before it), items 23058 and 23059 of the 88552-item run draw 0 and
// 1.
struct EdgeRun {
  std::int32_t count;
  std::uint64_t edgeItem;  // from 0: the first item whose fraction draws an edge state
  std::uint32_t edgeState;
};
constexpr EdgeRun EdgeRuns[] = {{47865, 29705, 0xFFFFFFFFu}, {88552, 23057, 0}};

// The fraction state of item `item` (from 0) of a run of `count` items.
std::uint32_t FractionStateOf(std::int32_t count, std::uint64_t item) {
  return StepsOf(static_cast<std::uint64_t>(count) + item + 1).From(SeedForItemCount(count));
}

// The runs that draw the edge states, each chance at the edges through
// StatesBelow, against the reference comparing with the chance itself: the
// sequences made whole, in the run's stretches, and with a stretch that
// starts at the state before the edge state, so that it is the first state
// of the stretch's lanes.
TEST_P(VectorLevelTest, GivesTheReferenceSequencesAtTheBoundsBitEdges) {
  const VectorLevel& level = GetParam();
  if (!level.runs) GTEST_SKIP() << "this processor has no " << level.name;
  for (const EdgeRun& run : EdgeRuns) {
    ASSERT_EQ(FractionStateOf(run.count, run.edgeItem), run.edgeState) << run.count << " items";
    for (const EdgeChance& chance : EdgeChances) {
      const std::uint64_t keepBelow = StatesBelow(HalvesOfAState(chance.halves));
      const Sequences expected = ReferenceSequences(run.count, HalvesAsLongDouble(chance.halves));
      struct Cut {
        std::uint64_t stretch;
        std::uint64_t first;
      };
      const Cut cuts[] = {{static_cast<std::uint64_t>(run.count), 0},
                          {512, 0},
                          {8192, 0},
                          {1, run.edgeItem},
                          {16, run.edgeItem},
                          {8192, run.edgeItem}};
      for (const Cut& cut : cuts) {
        const std::string where = std::to_string(run.count) + " items, chance " + chance.what + ", stretches of " +
                                  std::to_string(cut.stretch) + " after " + std::to_string(cut.first);
        // Compared whole, not printed: each is hundreds of kilobytes.
        EXPECT_TRUE(Made(level.format, false, run.count, keepBelow, cut.stretch, cut.first) == expected.full) << where;
        EXPECT_TRUE(Made(level.format, true, run.count, keepBelow, cut.stretch, cut.first) == expected.kept) << where;
      }
    }
  }
}

// A level's test name: its unit's.
std::string LevelName(const ::testing::TestParamInfo<VectorLevel>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryLevel, VectorLevelTest, ::testing::ValuesIn(VectorLevels().begin(), VectorLevels().end()),
                         LevelName);

// The text and the count are made by the widest level that runs here: of
// the levels, which go from the portable one, which runs everywhere, to the
// widest, the last whose unit this processor has.
TEST(VectorLevels, TheWidestThatRunsIsTheOneUsed) {
  ASSERT_FALSE(VectorLevels().empty());
  EXPECT_STREQ(VectorLevels().front().name, "portable");
  EXPECT_TRUE(VectorLevels().front().runs);
  const VectorLevel* widest = nullptr;
  for (const VectorLevel& level : VectorLevels()) {
    if (level.runs) widest = &level;
  }
  EXPECT_EQ(&ChosenLevel(), widest) << "chosen: " << ChosenLevel().name << ", widest: " << widest->name;
}

// The slow way: step after step, each state compared with the bound.
std::uint64_t StatesBelowByStepping(std::uint32_t state, std::uint64_t count, std::uint64_t keepBelow) {
  std::uint64_t below = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    state = state * 134775813u + 1u;
    below += state < keepBelow ? 1 : 0;
  }
  return below;
}

// The looks a count has made: the look it is given counts them.
int looks = 0;
void CountLook() { ++looks; }

// Each level's way of counting the kept states.
class CountLevelTest : public ::testing::TestWithParam<VectorLevel> {};

// The lanes of every level's count, which all build the same body.
constexpr std::uint64_t Lanes = kept_count::Lanes;

// Every count of the lanes' first two rounds and one more, from states whose
// next step is an edge state (0 and 2^32 - 1) and from the 5-item run's
// seed, against every edge of the bound.
TEST_P(CountLevelTest, AgreesWithPlainSteppingAroundTheLanes) {
  const VectorLevel& level = GetParam();
  if (!level.runs) GTEST_SKIP() << "this processor has no " << level.name;
  const std::uint64_t bounds[] = {0,
                                  1,
                                  12345,
                                  std::uint64_t{1} << 31,
                                  (std::uint64_t{1} << 32) - 1,
                                  std::uint64_t{1} << 32,
                                  std::uint64_t{1} << 40};
  // Before state 0, before state 2^32 - 1, the 5-item run's seed.
  for (const std::uint32_t start : {649090867u, 1298181734u, 173384u}) {
    for (std::uint64_t count = 0; count <= 2 * Lanes + 1; ++count) {
      for (const std::uint64_t bound : bounds) {
        EXPECT_EQ(level.count(start, count, bound, CountLook), StatesBelowByStepping(start, count, bound))
            << count << " states from " << start << ", bound " << bound;
      }
    }
  }
  // The edge states themselves: state 0 alone lies below 1, and all but
  // 2^32 - 1 below 2^32 - 1.
  EXPECT_EQ(level.count(649090867u, 1, 1, CountLook), 1u);
  EXPECT_EQ(level.count(1298181734u, 1, (std::uint64_t{1} << 32) - 1, CountLook), 0u);
  EXPECT_EQ(level.count(1298181734u, 1, std::uint64_t{1} << 32, CountLook), 1u);
  // The 5-item run: its fractions after the items' state, 3 of 5 below 0.5.
  EXPECT_EQ(level.count(951935733u, 5, std::uint64_t{1} << 31, CountLook), 3u);
}

// Counts at the edges of the stretches between two looks: whole stretches,
// one state and one round of the lanes either side, and a tail after
// several. A look after every stretch that holds a whole round.
TEST_P(CountLevelTest, AgreesAtTheStretchEdgesAndLooksAfterEachStretch) {
  const VectorLevel& level = GetParam();
  if (!level.runs) GTEST_SKIP() << "this processor has no " << level.name;
  struct Case {
    std::uint64_t count;
    int stretches;
  };
  constexpr std::uint64_t Stretch = StatesBetweenLooks;
  const Case cases[] = {
      {Lanes - 1, 0},       {Lanes, 1},           {Stretch - 1, 1},
      {Stretch, 1},         {Stretch + 1, 1},     {Stretch + Lanes - 1, 1},
      {Stretch + Lanes, 2}, {2 * Stretch - 1, 2}, {2 * Stretch + Lanes + 13, 3},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t bound : {std::uint64_t{1} << 31, std::uint64_t{3000000000u}}) {
      looks = 0;
      EXPECT_EQ(level.count(173384u, c.count, bound, CountLook), StatesBelowByStepping(173384u, c.count, bound))
          << c.count << " states, bound " << bound;
      EXPECT_EQ(looks, c.stretches) << c.count << " states";
    }
  }
}

// A look that raises ends the count there: a control-C need not wait for it.
TEST_P(CountLevelTest, ALookThatRaisesEndsTheCount) {
  const VectorLevel& level = GetParam();
  if (!level.runs) GTEST_SKIP() << "this processor has no " << level.name;
  looks = 0;
  const auto raise = [] {
    ++looks;
    throw 1;
  };
  EXPECT_THROW(level.count(173384u, 4 * StatesBetweenLooks, std::uint64_t{1} << 31, raise), int);
  EXPECT_EQ(looks, 1);
}

// The kept count at the bound's bit edges: from the states before
// 0xFFFFFFFF and before 0 (then 1), counts around the lanes, and the whole
// fractions of the runs that draw them; each chance through StatesBelow,
// against plain steps compared with the chance itself.
TEST_P(CountLevelTest, AgreesWithTheChanceAtTheBoundsBitEdges) {
  const VectorLevel& level = GetParam();
  if (!level.runs) GTEST_SKIP() << "this processor has no " << level.name;
  const auto byStepping = [](std::uint32_t state, std::uint64_t count, long double chance) {
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      state = state * 134775813u + 1u;
      kept += chance > static_cast<long double>(state) * 0x1p-32L ? 1 : 0;
    }
    return kept;
  };
  for (const EdgeChance& chance : EdgeChances) {
    const KeepBound keep(StatesBelow(HalvesOfAState(chance.halves)));
    const long double exact = HalvesAsLongDouble(chance.halves);
    for (const std::uint32_t start : {1298181734u, 649090867u}) {
      for (const std::uint64_t count :
           {std::uint64_t{1}, std::uint64_t{2}, Lanes - 1, Lanes, Lanes + 1, 2 * Lanes + 1}) {
        EXPECT_EQ(level.count(start, count, keep, CountLook), byStepping(start, count, exact))
            << count << " states from " << start << ", chance " << chance.what;
      }
    }
    for (const EdgeRun& run : EdgeRuns) {
      const std::uint32_t afterItems = StepsOf(static_cast<std::uint64_t>(run.count)).From(SeedForItemCount(run.count));
      const auto count = static_cast<std::uint64_t>(run.count);
      EXPECT_EQ(level.count(afterItems, count, keep, CountLook), byStepping(afterItems, count, exact))
          << run.count << " items, chance " << chance.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, CountLevelTest, ::testing::ValuesIn(VectorLevels().begin(), VectorLevels().end()),
                         LevelName);

}  // namespace
