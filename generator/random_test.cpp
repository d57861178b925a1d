#include "generator/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The draws of a run with 5 items: five items, five keep fractions, the order draw.
TEST(RandomSource, DrawsOfFiveItemRunInOrder) {
  RandomSource random;
  random.RandomSeed = 173384;
  struct Below {
    std::uint32_t state;
    std::int32_t result;
  };
  const Below items[] = {
      {3347470953u, 1558787}, {1199958030u, 558774}, {565493831u, 263328}, {367287652u, 171031}, {951935733u, 443279}};
  for (const Below& want : items) {
    const std::int32_t got = random.RandomBelow(2000000);
    EXPECT_EQ(random.RandomSeed, want.state);
    EXPECT_EQ(got, want.result) << "state " << want.state;
  }
  const std::uint32_t fractions[] = {2187412170u, 413562355u, 2544474560u, 932643009u, 6195142u, 772456159u};
  for (const std::uint32_t state : fractions) {
    const Extended got = random.RandomFraction();
    EXPECT_EQ(random.RandomSeed, state);
    EXPECT_EQ(got, static_cast<Extended>(state) / 4294967296.0L) << "state " << state;
  }
}

// Single draws from a given state, at the edges of both scales.
TEST(RandomSource, EdgeStates) {
  struct Case {
    std::uint32_t before, after;
    std::int32_t below;  // RandomBelow(2000000)
    Extended fraction;   // exact
  };
  const Case cases[] = {
      {649090867u, 0u, 0, 0.0L},
      {1298181734u, 4294967295u, 1999999, 1.0L - 0x1p-32L},
      {2796574515u, 2147483648u, 1000000, 0.5L},
      {3445665382u, 2147483647u, 999999, 0.49999999976716935634613037109375L},
      {0u, 1u, 0, 0x1p-32L},
  };
  for (const Case& c : cases) {
    RandomSource below, fraction;
    below.RandomSeed = fraction.RandomSeed = c.before;
    EXPECT_EQ(below.RandomBelow(2000000), c.below) << "from " << c.before;
    EXPECT_EQ(below.RandomSeed, c.after) << "from " << c.before;
    EXPECT_EQ(fraction.RandomFraction(), c.fraction) << "from " << c.before;
  }
}

TEST(RandomSource, OddRangesStillStepOnce) {
  RandomSource random;
  random.RandomSeed = 173384;
  EXPECT_EQ(random.RandomBelow(0), 0);
  EXPECT_EQ(random.RandomSeed, 3347470953u);
  EXPECT_EQ(random.RandomBelow(2000000), 558774);

  random.RandomSeed = 173384;
  EXPECT_EQ(random.RandomBelow(-1), -947496344);  // the word 3347470952
}

// The seed a run assigns, including the wrap of a negative count, and the
// order draw that follows it.
TEST(RandomSource, SeedsOfOtherCounts) {
  struct Case {
    std::int32_t count;
    std::uint32_t seed, orderState;
  };
  const Case cases[] = {{5, 173384u, 3347470953u}, {0, 82194u, 1042517339u}, {-5, 4294958300u, 3032531021u}};
  for (const Case& c : cases) {
    RandomSource random;
    random.RandomSeed = SeedForItemCount(c.count);
    EXPECT_EQ(random.RandomSeed, c.seed) << "count " << c.count;
    random.RandomFraction();
    EXPECT_EQ(random.RandomSeed, c.orderState) << "count " << c.count;
  }
  RandomSource one;
  one.RandomSeed = SeedForItemCount(1);
  EXPECT_EQ(one.RandomSeed, 100432u);
  EXPECT_EQ(one.RandomBelow(2000000), 1100125);
  EXPECT_EQ(one.RandomSeed, 2362501521u);
  one.RandomFraction();
  EXPECT_EQ(one.RandomSeed, 1292587990u);
  EXPECT_GE(one.RandomFraction(), 0.5L);
  EXPECT_EQ(one.RandomSeed, 2804087599u);
}

}  // namespace

// Jumps against plain stepping, one pass from one state through every count
// of the table up to 2^31; beyond it, the period: 2^32 steps come back.
TEST(StepsOf, AgreesWithPlainStepping) {
  const std::uint64_t counts[] = {0, 1, 2, 3, 8, 1000, 65537, 123456789, 1u << 31};
  for (const std::uint32_t start : {0u, 173384u, 4294958300u}) {
    std::uint32_t state = start;
    std::uint64_t stepped = 0;
    for (const std::uint64_t count : counts) {
      // The longest stretch once: it takes seconds.
      if (count > 65537 && start != 173384u) break;
      // A 32-bit count of steps, which a 32-bit build loops over quickly.
      for (auto left = static_cast<std::uint32_t>(count - stepped); left != 0; --left) state = state * 134775813u + 1u;
      stepped = count;
      EXPECT_EQ(StepsOf(count).From(start), state) << count << " steps from " << start;
    }
    // One more step after 2^32 - 1 comes back to the start, and 2^32 is none.
    const std::uint32_t before = StepsOf((std::uint64_t{1} << 32) - 1).From(start);
    EXPECT_EQ(before * 134775813u + 1u, start) << "from " << start;
    EXPECT_EQ(StepsOf(std::uint64_t{1} << 32).From(start), start);
    EXPECT_EQ(StepsOf((std::uint64_t{1} << 33) + 5).From(start), StepsOf(5).From(start));
  }
}

// The keep bound at the edges of the extended range and right at, and one
// unit either side of, multiples of 2^-32.
TEST(StatesBelow, CountsTheFractionsBelowTheChance) {
  constexpr std::uint64_t All = std::uint64_t{1} << 32;
  const auto up = [](long double x) { return std::nextafter(x, 2.0L); };
  const auto down = [](long double x) { return std::nextafter(x, -2.0L); };
  const long double k = 12345.0L / 4294967296.0L;
  struct Case {
    const char* what;
    long double chance;
    std::uint64_t below;
  };
  const Case cases[] = {
      {"0", 0.0L, 0},
      {"-0", -0.0L, 0},
      {"-0.5", -0.5L, 0},
      {"the smallest subnormal", std::numeric_limits<long double>::denorm_min(), 1},
      {"the smallest normal", std::numeric_limits<long double>::min(), 1},
      {"2^-32", 0x1p-32L, 1},
      {"just above 2^-32", up(0x1p-32L), 2},
      {"12345 / 2^32", k, 12345},
      {"just below 12345 / 2^32", down(k), 12345},
      {"just above 12345 / 2^32", up(k), 12346},
      {"half a state above 12345 / 2^32", k + 0x1p-33L, 12346},
      {"3 / 2^33, half a state above 2^-32", 0x3p-33L, 2},
      {"0.3", 0.3L, 1288490189},  // 0.3 × 2^32 = 1288490188.8
      {"0.5", 0.5L, 1u << 31},
      {"just above 0.5", up(0.5L), (1u << 31) + 1},
      {"1 - 2^-32", 1.0L - 0x1p-32L, All - 1},
      {"just above 1 - 2^-32", up(1.0L - 0x1p-32L), All},
      {"1 - 2^-33, half a state above 1 - 2^-32", 1.0L - 0x1p-33L, All},
      {"1 - 2^-64", 1.0L - 0x1p-64L, All},
      {"1", 1.0L, All},
      {"2", 2.0L, All},
      {"the largest finite value", std::numeric_limits<long double>::max(), All},
      {"+infinity", std::numeric_limits<long double>::infinity(), All},
      {"-infinity", -std::numeric_limits<long double>::infinity(), 0},
      {"NaN", std::numeric_limits<long double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StatesBelow(c.chance), c.below) << c.what;
  // Encodings no arithmetic makes: the x87 compares those it refuses with
  // nothing, and reads a pseudo-denormal as the smallest normal's scale.
  struct Encoding {
    const char* what;
    ExtendedBits bits;
    std::uint64_t below;
  };
  const Encoding encodings[] = {
      {"an unnormal of 0.375", {0x3FFE, 0x6000000000000000u}, 0},
      {"an unnormal above 1", {0x4000, 0x4000000000000000u}, 0},
      {"a pseudo-infinity", {0x7FFF, 0x0000000000000000u}, 0},
      {"a pseudo-NaN", {0x7FFF, 0x4000000000000000u}, 0},
      {"a pseudo-denormal, 2^-16382", {0x0000, 0x8000000000000000u}, 1},
  };
  for (const Encoding& e : encodings) EXPECT_EQ(StatesBelow(FloatUnit::FromBits(e.bits)), e.below) << e.what;
}

// The keep test of a chance against the fraction of each edge state, as
// the unit compares them ("chance > state / 2^32"), for chances at the
// edges of the bound: the bound keeps exactly those states.
TEST(KeepBound, KeepsTheStatesWhoseFractionTheChanceExceeds) {
  const long double chances[] = {-1.0L,           0.0L, 0x1p-33L, 0x1p-32L, 0.5L, 0.5L + 0x1p-40L, 1.0L - 0x1p-32L,
                                 1.0L - 0x1p-40L, 1.0L, 7.0L};
  const std::uint32_t states[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (const long double chance : chances) {
    const KeepBound keep(StatesBelow(chance));
    for (const std::uint32_t state : states) {
      EXPECT_EQ(keep.Keeps(state), chance > static_cast<long double>(state) / 4294967296.0L)
          << "chance " << chance << ", state " << state;
    }
    EXPECT_EQ(keep.KeepsEvery(), chance > 4294967295.0L / 4294967296.0L) << "chance " << chance;
  }
}

// The item of a state at the edges of the range, and the 5-item run's first.
TEST(RandomSource, ItemOfAStateAtTheEdges) {
  EXPECT_EQ(ItemOf(0), -1000000);
  EXPECT_EQ(ItemOf(4294967295u), 999999);
  EXPECT_EQ(ItemOf(2147483648u), 0);
  EXPECT_EQ(ItemOf(2147483647u), -1);
  EXPECT_EQ(ItemOf(3347470953u), 558787);
}
