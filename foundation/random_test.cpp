/*
 * Pins RandomSource to fixed numbers: each test sets RandomSeed directly, draws, and compares both
 * the result and the state left behind. Checking the state catches a draw that steps twice or not
 * at all, which would shift every later draw. Seeds come either as literals or from
 * SeedForItemCount.
 */
#include "foundation/random.h"

#include <gtest/gtest.h>

#include <cstdint>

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
  // These continue from the state the fifth item draw left, so the order of the two loops matters.
  const std::uint32_t fractions[] = {2187412170u, 413562355u, 2544474560u, 932643009u, 6195142u, 772456159u};
  for (const std::uint32_t state : fractions) {
    const Extended got = random.RandomFraction();
    EXPECT_EQ(random.RandomSeed, state);
    // Dividing a 32-bit integer by 2^32 only changes the exponent, so equality needs no tolerance.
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
    // Two sources, because a draw changes the state and both kinds must start from the same one.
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
  // The zero range used up the first step, so this is the second item of the five-item run, not
  // 1558787.
  EXPECT_EQ(random.RandomBelow(2000000), 558774);

  random.RandomSeed = 173384;
  // -1 is read as 2^32 - 1, so the product's high word is the state less 1; as a signed word that
  // is 3347470952 - 2^32.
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
  // 2804087599 / 2^32 is about 0.653.
  EXPECT_GE(one.RandomFraction(), 0.5L);
  EXPECT_EQ(one.RandomSeed, 2804087599u);
}

}  // namespace
