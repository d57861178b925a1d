// The run's only source of randomness: a 32-bit linear congruential
// generator whose whole state is RandomSeed. Nothing outside the run's
// arguments enters it, so the same arguments give the same draws everywhere.
#pragma once

#include <cstdint>

#include "platform/x87.h"

// The seed a run with `itemCount` items assigns: itemCount × 18238 + 82194
// in 32-bit arithmetic that wraps (-5 gives 4294958300).
inline constexpr std::uint32_t SeedForItemCount(std::int32_t itemCount) {
  return static_cast<std::uint32_t>(itemCount) * 18238u + 82194u;
}

class RandomSource {
 public:
  // The state; the run assigns it once. Every draw first steps it to
  // RandomSeed × 134775813 + 1 (mod 2^32), then uses the stepped value.
  std::uint32_t RandomSeed = 0;

  // Steps once; returns floor(R × RandomSeed / 2^32) as a signed 32-bit word,
  // where R is `range` read as unsigned. For 1 <= range < 2^31 the result lies
  // in [0, range - 1]; range 0 gives 0. Never fails.
  std::int32_t RandomBelow(std::int32_t range) {
    Step();
    const std::uint64_t product = std::uint64_t{static_cast<std::uint32_t>(range)} * RandomSeed;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(product >> 32));
  }

  // Steps once; returns exactly RandomSeed / 2^32, a value in [0, 1). Exact
  // in extended (and double) precision, so it raises no floating-point flag.
  Extended RandomFraction() {
    Step();
    return static_cast<Extended>(RandomSeed) * 0x1p-32L;
  }

 private:
  void Step() { RandomSeed = RandomSeed * 134775813u + 1u; }
};
