// The run's only source of randomness: a 32-bit linear congruential
// generator whose whole state is RandomSeed. Nothing outside the run's
// arguments enters it, so the same arguments give the same draws everywhere.
//
// Every draw is a function of the seed and of its step number: k steps of
// the generator are again one multiply and one add (StepsOf), so a run can
// draw any of its values again, in any order, without keeping them.
#pragma once

#include <cstdint>

#include "platform/extended.h"

// The seed a run with `itemCount` items assigns: itemCount × 18238 + 82194
// in 32-bit arithmetic that wraps (-5 gives 4294958300).
inline constexpr std::uint32_t SeedForItemCount(std::int32_t itemCount) {
  return static_cast<std::uint32_t>(itemCount) * 18238u + 82194u;
}

// One step of the generator, the first action of every draw.
inline constexpr std::uint32_t Step(std::uint32_t state) { return state * 134775813u + 1u; }

// Some number of steps taken at once: state × Multiplier + Increment
// (mod 2^32).
struct StepJump {
  std::uint32_t Multiplier = 1;
  std::uint32_t Increment = 0;

  constexpr std::uint32_t From(std::uint32_t state) const { return state * Multiplier + Increment; }
};

// The jump of `steps` steps (any count; the period is 2^32), found by
// composing the jumps of the powers of two in it: O(log steps).
inline constexpr StepJump StepsOf(std::uint64_t steps) {
  StepJump total;                 // the identity: no step yet
  StepJump power{134775813u, 1};  // the jump of 2^i steps
  for (; steps != 0; steps >>= 1) {
    // Doing `power` after `total`: s × m + c, then × M + C.
    if ((steps & 1) != 0)
      total = {total.Multiplier * power.Multiplier, total.Increment * power.Multiplier + power.Increment};
    power = {power.Multiplier * power.Multiplier, power.Increment * power.Multiplier + power.Increment};
  }
  return total;
}

// The jumps of 1 to N steps, multipliers and increments apart, so that
// StartLanes reads each as a whole vector.
template <int N>
inline constexpr auto LaneJumps = [] {
  struct Jumps {
    std::uint32_t Multipliers[N];
    std::uint32_t Increments[N];
  } jumps{};
  for (int j = 0; j < N; ++j) {
    const StepJump jump = StepsOf(static_cast<std::uint64_t>(j) + 1);
    jumps.Multipliers[j] = jump.Multiplier;
    jumps.Increments[j] = jump.Increment;
  }
  return jumps;
}();

// The start of N chains that step side by side, N steps a round: lane j of
// `lanes` is the state of step j + 1 from `state`. Each lane is one jump
// from `state`, none waiting on another, so a short stretch starts at once.
template <int N>
[[gnu::always_inline]] inline void StartLanes(std::uint32_t state, std::uint32_t (&lanes)[N]) {
  for (int j = 0; j < N; ++j) lanes[j] = state * LaneJumps<N>.Multipliers[j] + LaneJumps<N>.Increments[j];
}

// floor(R × state / 2^32) as a signed 32-bit word, where R is `range` read
// as unsigned: the draw RandomBelow makes of a stepped state. For
// 1 <= range < 2^31 it lies in [0, range - 1]; range 0 gives 0.
inline constexpr std::int32_t BelowOf(std::uint32_t state, std::int32_t range) {
  const std::uint64_t product = std::uint64_t{static_cast<std::uint32_t>(range)} * state;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(product >> 32));
}

// The item a stepped state draws: RandomBelow(2000000) of it, less a
// million, so -1000000 to 999999.
inline constexpr std::int32_t ItemOf(std::uint32_t state) { return BelowOf(state, 2000000) - 1000000; }

// Exactly state / 2^32, a value in [0, 1): the draw RandomFraction makes of
// a stepped state. Made from its bits, so it is the same on every unit and
// raises no floating-point flag.
inline Extended FractionOf(std::uint32_t state) { return ExactExtended(state, -32); }

// The number of states s whose fraction s / 2^32 lies below `chance`, so
// that "chance > FractionOf(s)" holds exactly when s < StatesBelow(chance):
// ceil(chance × 2^32), clamped to 0 .. 2^32. Read from the bits of the
// extended value, so it is exact and raises no flag: a NaN (or an operand
// the x87 unit refuses) keeps nothing, as its comparisons are false; -0 and
// every negative value nothing; a chance above 1 - 2^-32, +infinity
// included, every state.
std::uint64_t StatesBelow(Extended chance);

// The keep test "chance > fraction" as a bound on the fraction's state:
// made from StatesBelow(chance), 0 (nothing kept) to 2^32 (everything).
class KeepBound {
 public:
  // A number of states converts: the bound is that many states.
  constexpr KeepBound(std::uint64_t statesBelow) : below_(statesBelow) {}

  // Whether the item whose fraction has the stepped state `state` is kept.
  constexpr bool Keeps(std::uint32_t state) const { return state < below_; }
  // Whether every state is kept.
  constexpr bool KeepsEvery() const { return below_ > UINT32_MAX; }
  // Where KeepsEvery is false, the bound as a word: Keeps(s) is s < Word().
  constexpr std::uint32_t Word() const { return static_cast<std::uint32_t>(below_); }
  // The number of states kept, 0 to 2^32: Keeps(s) is s < States().
  constexpr std::uint64_t States() const { return below_; }

 private:
  std::uint64_t below_;
};

// States below this are the fractions below 0.5: the order draw puts the
// full sequence first exactly when its state is below it.
inline constexpr std::uint32_t HalfOfTheStates = 0x80000000u;

class RandomSource {
 public:
  // The state; the run assigns it once. Every draw first steps it to
  // RandomSeed × 134775813 + 1 (mod 2^32), then uses the stepped value.
  std::uint32_t RandomSeed = 0;

  // Steps once; returns the stepped state itself.
  std::uint32_t NextState() { return RandomSeed = Step(RandomSeed); }

  // Steps once; returns BelowOf the stepped state. Never fails.
  std::int32_t RandomBelow(std::int32_t range) { return BelowOf(NextState(), range); }

  // Steps once; returns FractionOf the stepped state.
  Extended RandomFraction() { return FractionOf(NextState()); }
};
